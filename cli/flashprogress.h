// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Progress on standard error, sized for where it goes.
//
// ProgressLine: a phase and its percentage. On a terminal that takes escape sequences, one line
// rewritten in place at most ten times a second and only when its text changes, cut to the
// terminal's width (measured again on SIGWINCH) so that it never wraps; anywhere else
// (a file, a pipe, a journal, a terminal with TERM=dumb) one line when a phase begins and one per
// tenth of it, so that a whole update stays within a hundred lines; quiet, nothing.
//
// FlashProgress: a firmware update as the FirmwareSession reports it, on a ProgressLine: the
// step messages as lines of their own, the percentages from the session's typed progress (never
// from the messages' texts) with the time since the unlock and the time left. Quiet, it keeps
// the messages back and at the end shows the last one of a run that succeeded, or those that
// are neither a phase's announcement nor a percentage of one that did not: the errors.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <functional>

#ifndef Q_OS_WIN
#include <csignal>
#endif

class FirmwareSession;
struct UpdateProgress;

// The width of the terminal `stream` writes to, in columns; 80 when it cannot be told.
int terminalColumns(std::FILE* stream);
// `text` cut so that it fits a line of `columns` with the program's name before it, the last
// column left free.
QString fitColumns(const QString& text, int columns);

class ProgressLine {
public:
    enum class Mode { Redraw,
                      Lines,
                      Quiet };
    // The mode for standard error as it is: Redraw on a terminal that takes escapes, Quiet when
    // asked, Lines otherwise.
    static Mode modeFor(std::FILE* stream, bool quiet);

    ProgressLine(std::FILE* stream, Mode mode);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The phase's percentage; `detail` follows it on a rewritten line (times), not in a log.
    void show(const QString& phase, int percent, const QString& detail = QString());
    // A line of its own (above the rewritten line, which comes back with the next percentage).
    void line(const QString& text);
    // Ends the line being rewritten, so that what follows starts on a line of its own.
    void finish();

    Mode mode() const { return mode_; }
    // Milliseconds on a monotonic clock; tests replace it.
    std::function<std::int64_t()> clockMs;
    static constexpr std::int64_t RedrawIntervalMs = 100;

private:
    std::FILE* stream = nullptr;
    Mode mode_ = Mode::Lines;
    bool lineShown = false;
    QString shownText;
    std::int64_t lastDraw = -1;
    int columns = 80;   // Redraw: the terminal's width, measured again when it changes
#ifndef Q_OS_WIN
    bool watchingResize = false;
    struct sigaction previousResize = {};
#endif
    QString loggedPhase;
    int loggedTenth = -1;
};

class FlashProgress : public QObject {
    Q_OBJECT
public:
    FlashProgress(FirmwareSession& session, ProgressLine& line, QObject* parent = nullptr);

    // The run has ended: what quiet kept back that is to be shown, and the line's end.
    void finish(bool succeeded);
    // Every message of the run that is not a percentage, in order (for a JSON result).
    QStringList messages() const { return all; }
    // The file the run programs, which its messages name: escaped whole where they do.
    void setFileName(const QString& name) { fileName = name; }

private:
    void onMessage(const QString& text, bool percentage);
    void onProgress(const UpdateProgress& progress);

    FirmwareSession& session;
    ProgressLine& progressLine;
    QStringList all;
    QString fileName;
    QStringList kept;           // quiet: the messages that are not a phase's announcement
    bool announcement = true;   // the next message announces the phase just entered (or the run)
};
