// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a run did, for support: with --log FILE a timestamped line for each of the program's steps
// and for the calls it makes to the camera SDK (whose own logging is then switched on through
// IDebugControl); with --verbose the same steps on standard error. Nothing secret is logged: the
// program never hands the Wi-Fi passphrase to it, and the camera texts are escaped.

#include <QString>

// Opens `path` for the log (appended to, so that several runs can share one file); false with the
// reason when it cannot be.
bool openRunLog(const QString& path, QString* problem);
void setVerboseSteps(bool verbose);
// True when the run is logged anywhere (the SDK is then asked to log too).
bool runLogging();

// One step of the program: the log, and standard error with --verbose.
void logStep(const QString& text);
// One call to the camera SDK, as "object call(arguments) -> outcome": the log only.
void logSdkCall(const QString& call);
// A line the program wrote to standard error (its messages, errors and progress steps): the log
// only, so that the log holds the whole run.
void logMessage(const QString& text);

void closeRunLog();
