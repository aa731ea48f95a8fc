// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one JSON document of a command run with --json. Whatever happens (a usage error, no SDK, no
// camera, a refused file, a signal) standard output carries exactly one document, and every
// document has the command's name, its exitCode and an error object: null on success, otherwise
// the error's code (named after the exit code) and the first line that said what went wrong.
// docs/vozavi-cli.schema.json describes every document.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Called once the command line shows --json (even before the rest of it is checked): from then
// on nothing but the one document goes to standard output.
void beginJsonOutput(const QString& command);
bool jsonOutput();
// Help and the version: text on standard output, no document.
void endJsonOutput();
// The command's name once it is known.
void setJsonCommand(const QString& command);

// Notes an error line; the first one becomes the document's error message.
void noteErrorLine(const QString& text);
// The document's error message whatever lines came before (the line that says what the camera
// boots after an update that stopped).
void setErrorMessage(const QString& text);

// The error code of an exit code: "failed", "usage", "no-camera", "sdk-unavailable",
// "protection-warning", "invalidated", "needs-attention" or "signal".
QString errorCodeName(int exitCode);
// Null for 0; otherwise {code, message}.
QJsonValue errorJson(int exitCode);

// Writes `document` with command, exitCode and error added, unless a document was written
// already. Returns exitCode.
int writeJsonDocument(QJsonObject document, int exitCode);
// The end of a run with --json: a command that wrote no document (it failed before it had
// anything to say) gets the failure document. Returns exitCode.
int finishJsonOutput(int exitCode);
