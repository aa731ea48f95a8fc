// SPDX-License-Identifier: GPL-3.0-or-later
#include "runlog.h"

#include "terminal.h"

#include <QDateTime>
#include <QFile>

#include <memory>

namespace {

// Null until openRunLog succeeds; append writes nothing while it is null.
std::unique_ptr<QFile> logFile;
bool verboseSteps = false;

void append(const QString& kind, const QString& text)
{
    if (!logFile)
        return;
    // Each line is the local time in ISO form with milliseconds, the kind and the text after
    // printable, which escapes a newline in the text so that one entry stays on one line.
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
                       + QLatin1Char(' ') + kind + QStringLiteral(": ") + printable(text) + QLatin1Char('\n');
    logFile->write(line.toUtf8());
    // Flushed line by line so that the file already holds every line written if the process ends
    // abruptly.
    logFile->flush();
}

}   // namespace

bool openRunLog(const QString& path, QString* problem)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        if (problem)
            *problem = QStringLiteral("Could not open the log %1: %2").arg(path, file->errorString());
        return false;
    }
    // Only a file that opened replaces the current log; a failed open leaves any log already open
    // in place.
    logFile = std::move(file);
    return true;
}

void setVerboseSteps(bool verbose)
{
    verboseSteps = verbose;
}

bool runLogging()
{
    // Either output counts: a run with only --verbose still reports itself as logged.
    return logFile || verboseSteps;
}

void logStep(const QString& text)
{
    append(QStringLiteral("step"), text);
    if (verboseSteps)
        writeLine(stderr, printable(text));
}

void logSdkCall(const QString& call)
{
    append(QStringLiteral("sdk"), call);
}

void logMessage(const QString& text)
{
    append(QStringLiteral("message"), text);
}

void closeRunLog()
{
    logFile.reset();
}
