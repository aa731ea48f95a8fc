// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal.h"

#include <csignal>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void onInterrupt(int signal)
{
    interruptRequested = 1;
#ifdef Q_OS_WIN
    // Windows puts the default handler back before calling this one.
    std::signal(signal, onInterrupt);
#else
    (void)signal;
#endif
}

#ifndef Q_OS_WIN
struct sigaction previousInt;
struct sigaction previousTerm;
struct sigaction previousHup;
struct sigaction previousPipe;
#else
void (*previousInt)(int) = SIG_DFL;
void (*previousTerm)(int) = SIG_DFL;
#endif

} // namespace

bool isTerminal(std::FILE* stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) == 1;
#endif
}

void writeText(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

bool isYes(const QString& answer)
{
    const QString word = answer.trimmed().toLower();
    return word == QLatin1String("y") || word == QLatin1String("yes");
}

bool askYesNo(const QString& question)
{
    writeText(stderr, question + QLatin1Char(' '));
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, stdin) != nullptr;
    if (!read || InterruptGuard::requested()) {
        // The answer line never came: end the question's line, so that what follows starts on
        // a line of its own.
        writeText(stderr, QStringLiteral("\n"));
        return false;
    }
    return isYes(QString::fromLocal8Bit(line));
}

InterruptGuard::InterruptGuard()
{
    interruptRequested = 0;
#ifndef Q_OS_WIN
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: a waiting read returns, so the command can stop
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
    // A dropped SSH connection hangs up the terminal: the update stops as for Ctrl+C rather than
    // dying with the flash unprotected.
    sigaction(SIGHUP, &action, &previousHup);
    // Output nobody reads any more (a closed pipe) must not end the process either: the write
    // fails and the command goes on.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe);
#else
    previousInt = std::signal(SIGINT, onInterrupt);
    previousTerm = std::signal(SIGTERM, onInterrupt);
#endif
}

InterruptGuard::~InterruptGuard()
{
#ifndef Q_OS_WIN
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGHUP, &previousHup, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
#else
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
#endif
}

bool InterruptGuard::requested()
{
    return interruptRequested != 0;
}
