// SPDX-License-Identifier: GPL-3.0-or-later
#include "jsonoutput.h"

#include "exitcode.h"
#include "terminal.h"

#include <QJsonDocument>

#include <csignal>

namespace {

// Set by beginJsonOutput and cleared by endJsonOutput; finishJsonOutput writes a document only
// while it is true.
bool enabled = false;
// Makes writeJsonDocument one-shot: the first call writes, and later calls only hand their exit
// code back.
bool written = false;
QString commandName;
QString firstError;
// While it is set, errorJson keeps firstError even for a signal exit instead of building the
// "Stopped by" text.
bool overridden = false;   // firstError set by setErrorMessage

QString signalName(int number)
{
    switch (number) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
#ifdef SIGHUP
    case SIGHUP: return QStringLiteral("SIGHUP");
#endif
    // Any other number is shown by value: 10 becomes "signal 10".
    default: return QStringLiteral("signal %1").arg(number);
    }
}

}   // namespace

void beginJsonOutput(const QString& command)
{
    enabled = true;
    written = false;
    commandName = command;
    // A new run starts with no error line noted, so the next noteErrorLine call sets the message.
    firstError.clear();
}

bool jsonOutput()
{
    return enabled;
}

void endJsonOutput()
{
    enabled = false;
}

void setJsonCommand(const QString& command)
{
    commandName = command;
}

void noteErrorLine(const QString& text)
{
    // Later lines are dropped while one is kept, so the message is the earliest failure reported.
    if (firstError.isEmpty())
        firstError = text;
}

void setErrorMessage(const QString& text)
{
    // Replaces whatever noteErrorLine kept, and later noteErrorLine calls leave it, since it is no
    // longer empty.
    firstError = text;
    overridden = true;
}

QString errorCodeName(int exitCode)
{
    switch (exitCode) {
    case ExitSuccess: return QString();
    case ExitUsage: return QStringLiteral("usage");
    case ExitNoCamera: return QStringLiteral("no-camera");
    case ExitSdkUnavailable: return QStringLiteral("sdk-unavailable");
    case ExitProtectionWarning: return QStringLiteral("protection-warning");
    case ExitInvalidated: return QStringLiteral("invalidated");
    case ExitNeedsAttention: return QStringLiteral("needs-attention");
    // Codes above 128 are the 128-plus-signal codes of InterruptGuard::exitCode; any other code
    // not named above is "failed".
    default: return exitCode > 128 ? QStringLiteral("signal") : QStringLiteral("failed");
    }
}

QJsonValue errorJson(int exitCode)
{
    if (exitCode == ExitSuccess)
        return QJsonValue();
    QString message = firstError;
    // A signal exit derives its message from the code: 130 is 128 + SIGINT (2) and gives "Stopped
    // by SIGINT.", unless setErrorMessage chose the text.
    if (exitCode > 128 && !overridden)
        message = QStringLiteral("Stopped by %1.").arg(signalName(exitCode - 128));
    else if (message.isEmpty())
        message = exitCode == ExitNeedsAttention
                    ? QStringLiteral("The camera needs attention: see its status.")
                    : QStringLiteral("The command failed.");
    return QJsonObject{{QStringLiteral("code"), errorCodeName(exitCode)},
                       {QStringLiteral("message"), message}};
}

int writeJsonDocument(QJsonObject document, int exitCode)
{
    if (written)
        return exitCode;
    written = true;
    // An empty command name is written as JSON null rather than as an empty string.
    document.insert(QStringLiteral("command"),
                    commandName.isEmpty() ? QJsonValue() : QJsonValue(commandName));
    // These three keys are inserted after the caller's content, so they replace any keys of the
    // same name already in the document.
    document.insert(QStringLiteral("exitCode"), exitCode);
    document.insert(QStringLiteral("error"), errorJson(exitCode));
    writeText(stdout, QString::fromUtf8(QJsonDocument(document).toJson()));
    return exitCode;
}

int finishJsonOutput(int exitCode)
{
    // A run that already wrote its document keeps it; otherwise the document holds only command,
    // exitCode and error.
    if (enabled && !written)
        writeJsonDocument(QJsonObject(), exitCode);
    return exitCode;
}
