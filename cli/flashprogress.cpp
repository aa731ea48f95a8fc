// SPDX-License-Identifier: GPL-3.0-or-later
#include "flashprogress.h"

#include "firmwaresession.h"
#include "terminal.h"

#include <QElapsedTimer>

#include <memory>

namespace {

// Back to the start of the line and clear it.
const QString ClearLine = QStringLiteral("\r\x1b[K");

} // namespace

ProgressLine::Mode ProgressLine::modeFor(std::FILE* stream, bool quiet)
{
    if (quiet)
        return Mode::Quiet;
    return takesEscapes(stream) ? Mode::Redraw : Mode::Lines;
}

ProgressLine::ProgressLine(std::FILE* stream, Mode mode) : stream(stream), mode_(mode)
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    clockMs = [timer] { return timer->elapsed(); };
}

ProgressLine::~ProgressLine()
{
    finish();
}

void ProgressLine::show(const QString& phase, int percent, const QString& detail)
{
    if (mode_ == Mode::Quiet)
        return;
    if (mode_ == Mode::Lines) {
        // One line as a phase begins and one per tenth of it.
        const int tenth = percent / 10;
        if (phase != loggedPhase) {
            loggedPhase = phase;
            loggedTenth = -1;
        }
        if (tenth <= loggedTenth)
            return;
        loggedTenth = tenth;
        writeLine(stream, QStringLiteral("%1 %2%").arg(phase).arg(percent));
        return;
    }
    const QString text = QStringLiteral("%1 %2%").arg(phase).arg(percent) + detail;
    if (text == shownText && lineShown)
        return;
    const std::int64_t now = clockMs();
    if (lastDraw >= 0 && now - lastDraw < RedrawIntervalMs)
        return;
    lastDraw = now;
    shownText = text;
    writeText(stream, ClearLine + text);
    lineShown = true;
}

void ProgressLine::line(const QString& text)
{
    if (lineShown)
        writeText(stream, ClearLine);
    lineShown = false;
    writeLine(stream, text);
}

void ProgressLine::finish()
{
    if (lineShown)
        writeText(stream, QStringLiteral("\n"));
    lineShown = false;
}

FlashProgress::FlashProgress(FirmwareSession& session, ProgressLine& line, QObject* parent)
    : QObject(parent), session(session), progressLine(line)
{
    connect(&session, &FirmwareSession::message, this, &FlashProgress::onMessage);
    connect(&session, &FirmwareSession::progressed, this, &FlashProgress::onProgress);
}

void FlashProgress::finish(bool succeeded)
{
    if (progressLine.mode() == ProgressLine::Mode::Quiet) {
        if (succeeded && !all.isEmpty())
            progressLine.line(all.last());
        else if (!succeeded && kept.isEmpty() && !all.isEmpty())
            progressLine.line(all.last());   // a refusal before any phase: the only message
        else if (!succeeded)
            for (const QString& text : qAsConst(kept))
                progressLine.line(text);
    }
    progressLine.finish();
}

void FlashProgress::onProgress(const UpdateProgress& progress)
{
    if (!progress.percent) {
        // A phase begins: the message that follows announces it. Restoring the protection has
        // no announcement of its own: what follows it is the run's end or its warning.
        announcement = progress.phase != UpdatePhase::Relocking;
        return;
    }
    const UpdateProgressClock& clock = session.clock();
    QString detail = QStringLiteral(" - ") + UpdateProgressClock::formatDuration(progress.elapsedMs)
        + QStringLiteral(" elapsed");
    if (progress.remainingMs) {
        detail += progress.remainingIsLowerBound ? QStringLiteral(", at least ")
                                                 : QStringLiteral(", about ");
        detail += UpdateProgressClock::formatDuration(*progress.remainingMs)
            + QStringLiteral(" left");
    }
    progressLine.show(clock.phase(), *progress.percent, detail);
}

void FlashProgress::onMessage(const QString& text, bool percentage)
{
    // A percentage's text: the line drawn from its figure shows it.
    if (percentage)
        return;
    all.append(printableNaming(text, fileName));
    const bool announces = announcement;
    announcement = false;
    if (progressLine.mode() == ProgressLine::Mode::Quiet) {
        if (!announces)
            kept.append(printableNaming(text, fileName));
        return;
    }
    // A message may name the file: its control characters are escaped.
    progressLine.line(printableNaming(text, fileName));
}
