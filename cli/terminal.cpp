// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal.h"

#include <QStringList>

#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t interruptSignal = 0;

#ifndef Q_OS_WIN
// The self-pipe: the handler writes one byte, so that a wait on the terminal also waits on the
// pipe and cannot miss a signal that arrives just before it starts.
int wakePipe[2] = {-1, -1};
#endif

extern "C" void onInterrupt(int signal)
{
    interruptSignal = signal;
#ifdef Q_OS_WIN
    // Windows puts the default handler back before calling this one.
    std::signal(signal, onInterrupt);
#else
    if (wakePipe[1] >= 0) {
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
        errno = saved;
    }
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

bool takesEscapes(std::FILE* stream)
{
    if (!isTerminal(stream))
        return false;
#ifdef Q_OS_WIN
    return true;
#else
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
#endif
}

void writeText(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void writeError(const QString& text)
{
    writeLine(stderr, QStringLiteral("vozavi-cli: ") + text);
}

QString printable(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F))
            shown += QStringLiteral("\\x")
                + QString::number(code, 16).rightJustified(2, QLatin1Char('0'));
        else if (c == QLatin1Char('\\'))
            shown += QStringLiteral("\\\\");
        else
            shown += c;
    }
    return shown;
}

QString printableLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = printable(line);
    return lines.join(QLatin1Char('\n'));
}

bool isYes(const QString& answer)
{
    const QString word = answer.trimmed().toLower();
    return word == QLatin1String("y") || word == QLatin1String("yes");
}

#ifndef Q_OS_WIN
namespace {

int openControllingTerminal()
{
    return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

} // namespace

bool hasControllingTerminal()
{
    const int tty = openControllingTerminal();
    if (tty < 0)
        return false;
    ::close(tty);
    return true;
}

std::optional<bool> askOnTerminal(const QString& question)
{
    const int tty = openControllingTerminal();
    if (tty < 0)
        return std::nullopt;
    const QByteArray asked = (question + QLatin1Char(' ')).toUtf8();
    [[maybe_unused]] const ssize_t shown = ::write(tty, asked.constData(),
                                                   static_cast<size_t>(asked.size()));
    QByteArray line;
    bool answered = false;
    while (!answered && !InterruptGuard::requested()) {
        pollfd waits[2] = {{tty, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        const int ready = ::poll(waits, wakePipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (waits[0].revents & (POLLERR | POLLNVAL)))
            break;
        if (!(waits[0].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[256];
        const ssize_t count = ::read(tty, buffer, sizeof buffer);
        if (count <= 0)
            break;   // the end of the input (Ctrl+D), or the terminal went away
        line.append(buffer, static_cast<int>(count));
        answered = line.contains('\n') || line.size() > 4096;
    }
    if (!answered) {
        // The answer line never came: end the question's line, so that what follows starts on
        // a line of its own.
        [[maybe_unused]] const ssize_t ended = ::write(tty, "\n", 1);
    }
    ::close(tty);
    return answered && !InterruptGuard::requested() && isYes(QString::fromLocal8Bit(line));
}
#else
bool hasControllingTerminal()
{
    return isTerminal(stdin);
}

std::optional<bool> askOnTerminal(const QString& question)
{
    if (!isTerminal(stdin))
        return std::nullopt;
    writeText(stderr, question + QLatin1Char(' '));
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, stdin) != nullptr;
    if (!read || InterruptGuard::requested()) {
        writeText(stderr, QStringLiteral("\n"));
        return false;
    }
    return isYes(QString::fromLocal8Bit(line));
}
#endif

InterruptGuard::InterruptGuard()
{
    interruptSignal = 0;
#ifndef Q_OS_WIN
    if (wakePipe[0] < 0 && ::pipe(wakePipe) == 0) {
        for (const int end : wakePipe) {
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        }
    }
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
    return interruptSignal != 0;
}

int InterruptGuard::signalNumber()
{
    return static_cast<int>(interruptSignal);
}

QString printableNaming(const QString& text, const QString& name)
{
    if (name.isEmpty())
        return printableLines(text);
    QStringList parts = text.split(name);
    for (QString& part : parts)
        part = printableLines(part);
    return parts.join(printable(name));
}
