// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the command line needs of the terminal: whether a standard stream is one, the yes/no
// question before an update, writing lines, and Ctrl+C (SIGINT, SIGTERM as a service manager
// sends it, SIGHUP when the terminal goes away) turned into a request to stop that the running
// command answers in its own time.

#include <QString>

#include <cstdio>

bool isTerminal(std::FILE* stream);

// Writes text as it is (UTF-8) and flushes, so that lines reach a pipe in the order written.
void writeText(std::FILE* stream, const QString& text);
inline void writeLine(std::FILE* stream, const QString& text)
{
    writeText(stream, text + QLatin1Char('\n'));
}

// True when the answer, as typed, means yes: "y" or "yes" in any case, spaces around ignored.
bool isYes(const QString& answer);

// Asks on standard error and reads one line from standard input. An interrupted read, the end of
// the input or any answer but yes is a no.
bool askYesNo(const QString& question);

// While it exists, SIGINT, SIGTERM and (outside Windows) SIGHUP no longer end the process: they
// are noted, and the command asks requested() at the points where it can stop safely. A read
// from the terminal that the signal interrupts returns at once (no automatic restart), so a
// question can be answered with Ctrl+C. SIGPIPE is ignored: output to a closed pipe fails
// instead of ending the process. The handlers in force before are restored when it goes.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    static bool requested();
};
