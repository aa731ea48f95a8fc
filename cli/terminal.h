// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the command line needs of the terminal: whether a standard stream is one and whether it
// takes escape sequences, the yes/no question before an update (asked on the controlling
// terminal, as ssh and sudo ask for a password, so that redirected output does not hide it),
// writing lines, camera texts made safe to print, and Ctrl+C (SIGINT, SIGTERM as a service
// manager sends it, SIGHUP when the terminal goes away) turned into a request to stop that the
// running command answers in its own time.

#include <QString>

#include <cstdio>
#include <functional>
#include <optional>

bool isTerminal(std::FILE* stream);
// True when `stream` is a terminal that takes the line-rewriting escape sequences: TERM is set
// and is not "dumb".
bool takesEscapes(std::FILE* stream);

// What every line on standard error starts with.
inline const QString ProgramPrefix = QStringLiteral("vozavi-cli: ");

// Writes text as it is (UTF-8) and flushes, so that lines reach a pipe in the order written. On
// standard error every line starts with ProgramPrefix, so that a script or a journal tells the
// program's lines from those of the programs around it.
void writeText(std::FILE* stream, const QString& text);
inline void writeLine(std::FILE* stream, const QString& text)
{
    writeText(stream, text + QLatin1Char('\n'));
}
// One error line on standard error: "vozavi-cli: " and the text; errorHook hears it first.
void writeError(const QString& text);
// Told every error line (for the JSON result and the log); empty for none.
extern std::function<void(const QString&)> errorHook;
// Qt's own messages (warnings of its plugins and paths) go through writeText to standard error.
void installMessageHandler();

// A text from a camera (serial number, SSID) or a file name as it may be printed: every control
// character (below U+0020, U+007F, U+0080 to U+009F) and the backslash written as an escape
// ("\x1b", "\\"), so that it can neither move the cursor nor break a one-line-per-camera
// layout. A byte of a name that is not valid UTF-8 (see localnames.h) is written as "\xff",
// any other surrogate without its pair as "\ud800".
QString printable(const QString& text);

// printable() for each line of a text of several lines: the line breaks stay.
QString printableLines(const QString& text);

// printableLines() for a text of ours that names `name` (a file name): the name is escaped whole,
// its line breaks too, so that it stays on its line.
QString printableNaming(const QString& text, const QString& name);

// True when the answer, as typed, means yes: "y" or "yes" in any case, spaces around ignored.
bool isYes(const QString& answer);

// Whether the process has a controlling terminal to ask on.
bool hasControllingTerminal();

// Writes `question` to the controlling terminal and reads one line of answer from it. No value
// when there is no controlling terminal; false for an interrupted read (a signal ends the wait
// at once, however soon after the question it comes), the end of the input or any answer but
// yes.
std::optional<bool> askOnTerminal(const QString& question);

// While it exists, SIGINT, SIGTERM and SIGHUP (on Windows SIGBREAK, Ctrl+Break, in its place) no
// longer end the process: they are noted, and the command asks requested() at the points where it
// can stop safely. A wait for an answer on the terminal ends at once when one arrives. SIGPIPE is
// ignored: output to a closed pipe fails instead of ending the process. The handlers in force
// before are restored when it goes. Guards nest: an inner one changes nothing, so that a signal
// noted before it still asks the command to stop.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    static bool requested();
    // The signal that was received, 0 for none.
    static int signalNumber();
    // The exit code of a run that a signal ended: 128 and the signal's number, as a shell
    // reports a program the signal killed.
    static int exitCode() { return 128 + signalNumber(); }
};
