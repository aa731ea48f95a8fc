// SPDX-License-Identifier: GPL-3.0-or-later
#include "flashprogress.h"

#include "firmware/firmwaresession.h"
#include "runlog.h"
#include "terminal.h"

#include <QElapsedTimer>

#include <algorithm>
#include <csignal>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// Back to the start of the line and clear it.
const QString ClearLine = QStringLiteral("\r\x1b[K");

#ifndef Q_OS_WIN
volatile std::sig_atomic_t resized = 0;

extern "C" void onResize(int)
{
    resized = 1;
}
#endif

}   // namespace

int terminalColumns(std::FILE* stream)
{
#ifndef Q_OS_WIN
    winsize size = {};
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#else
    Q_UNUSED(stream)
#endif
    return 80;
}

QString fitColumns(const QString& text, int columns)
{
    // The last column is left free: some terminals move to the next line once it is written.
    const int room = std::max(1, columns - 1 - static_cast<int>(ProgramPrefix.size()));
    return text.size() <= room ? text : text.left(room);
}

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
    if (mode_ == Mode::Redraw) {
        columns = terminalColumns(stream);
#ifndef Q_OS_WIN
        // A resized terminal is measured again before the next drawing.
        struct sigaction action = {};
        action.sa_handler = onResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        watchingResize = sigaction(SIGWINCH, &action, &previousResize) == 0;
#endif
    }
}

ProgressLine::~ProgressLine()
{
    finish();
#ifndef Q_OS_WIN
    if (watchingResize)
        sigaction(SIGWINCH, &previousResize, nullptr);
#endif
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
    bool remeasured = false;
#ifndef Q_OS_WIN
    if (resized) {
        resized = 0;
        columns = terminalColumns(stream);
        remeasured = true;
    }
#endif
    // Never wider than the terminal: a line that wraps is no longer rewritten in place, and each
    // drawing would leave a line behind.
    const QString text =
        fitColumns(QStringLiteral("%1 %2%").arg(phase).arg(percent) + detail, columns);
    if (text == shownText && lineShown && !remeasured)
        return;
    const std::int64_t now = clockMs();
    if (lastDraw >= 0 && now - lastDraw < RedrawIntervalMs && !remeasured)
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
        logStep(QStringLiteral("Phase: ") + updatePhaseName(progress.phase));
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
    logMessage(text);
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
