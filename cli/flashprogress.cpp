// SPDX-License-Identifier: GPL-3.0-or-later
#include "flashprogress.h"

#include "firmwaresession.h"
#include "terminal.h"

namespace {

// Back to the start of the line and clear it.
const QString ClearLine = QStringLiteral("\r\x1b[K");

} // namespace

FlashProgress::FlashProgress(FirmwareSession& session, std::FILE* stream, bool terminal,
                             QObject* parent)
    : QObject(parent), session(session), stream(stream), terminal(terminal)
{
    connect(&session, &FirmwareSession::message, this, &FlashProgress::onMessage);
    connect(&session, &FirmwareSession::progressed, this, &FlashProgress::onProgress);
}

FlashProgress::~FlashProgress()
{
    finish();
}

void FlashProgress::finish()
{
    if (lineShown)
        writeText(stream, QStringLiteral("\n"));
    lineShown = false;
}

void FlashProgress::onProgress(const UpdateProgress& progress)
{
    // Every percentage redraws the line, so that the times stay current while a figure holds.
    if (terminal && progress.percent) {
        percent = *progress.percent;
        showLine();
    }
}

void FlashProgress::onMessage(const QString& text, bool percentage)
{
    if (!terminal) {
        writeLine(stream, text);
        return;
    }
    // A percentage's text: the line drawn from its figure shows it.
    if (percentage)
        return;
    // A step or an error: a line of its own above the progress line, which comes back with
    // the next percentage.
    if (lineShown)
        writeText(stream, ClearLine);
    lineShown = false;
    writeLine(stream, text);
}

void FlashProgress::showLine()
{
    const UpdateProgressClock& clock = session.clock();
    QString line = QStringLiteral("%1 %2%").arg(clock.phase()).arg(percent);
    line += QStringLiteral(" - ") + UpdateProgressClock::formatDuration(clock.elapsedMs())
        + QStringLiteral(" elapsed");
    if (const std::optional<std::int64_t> left = clock.remainingMs()) {
        line += clock.remainingIsLowerBound() ? QStringLiteral(", at least ")
                                              : QStringLiteral(", about ");
        line += UpdateProgressClock::formatDuration(*left) + QStringLiteral(" left");
    }
    writeText(stream, ClearLine + line);
    lineShown = true;
}
