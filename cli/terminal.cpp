// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal.h"

#include "sdk/localnames.h"

#include <QStringList>

#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>

#include <atomic>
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

#ifdef Q_OS_WIN
// True while the question waits for its line on the console.
std::atomic<bool> askingOnConsole{false};

// Ends the question's wait with an Enter of its own. Ctrl+C typed on the console ends a waiting
// read by itself; one sent by another program (GenerateConsoleCtrlEvent) does not.
void endConsoleWait()
{
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return;
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    WriteConsoleInputW(input, keys, 2, &written);
    CloseHandle(input);
}
#endif

extern "C" void onInterrupt(int signal)
{
    interruptSignal = signal;
#ifdef Q_OS_WIN
    // Windows puts the default handler back before calling this one.
    std::signal(signal, onInterrupt);
    if (askingOnConsole)
        endConsoleWait();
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
void (*previousBreak)(int) = SIG_DFL;
#endif

}   // namespace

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

namespace {

// Whether the next character written to standard error starts a line, which then gets the
// program's name first.
bool errorLineStart = true;

// `text` with the program's name at the start of every line it starts on standard error. A
// carriage return and the escape sequences that clear a line keep the line at its start, so that
// a rewritten progress line shows the name too.
QString prefixLines(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            // Back to the line's start: what follows rewrites it, with the name again.
            out += c;
            errorLineStart = true;
            continue;
        }
        if (errorLineStart) {
            if (c == QLatin1Char('\x1b') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('[')) {
                int end = i + 2;
                while (end < text.size() && (text.at(end).unicode() < 0x40 || text.at(end).unicode() > 0x7E))
                    ++end;
                out += text.mid(i, end - i + 1);
                i = end;
                continue;
            }
            out += ProgramPrefix;
            errorLineStart = false;
        }
        out += c;
        if (c == QLatin1Char('\n'))
            errorLineStart = true;
    }
    return out;
}

}   // namespace

void writeText(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = (stream == stderr ? prefixLines(text) : text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void writeError(const QString& text)
{
    if (errorHook)
        errorHook(text);
    writeLine(stderr, text);
}

std::function<void(const QString&)> errorHook;

void installMessageHandler()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        // Qt's own warnings (a missing runtime folder under cron or sudo) as the program's lines.
        if (!errorLineStart)
            writeText(stderr, QStringLiteral("\n"));
        writeLine(stderr, text);
    });
}

QString printable(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort code = c.unicode();
        const auto escape = [&shown](const char* form, int value, int digits) {
            shown += QLatin1String(form)
                   + QString::number(value, 16).rightJustified(digits, QLatin1Char('0'));
        };
        if (c.isSurrogate()) {
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                shown += c;
                shown += text.at(++i);
            } else if (escapedByte(code) >= 0) {
                escape("\\x", escapedByte(code), 2);   // a byte of a name that is not UTF-8
            } else {
                escape("\\u", code, 4);
            }
        } else if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
            escape("\\x", code, 2);
        } else if (c == QLatin1Char('\\')) {
            shown += QStringLiteral("\\\\");
        } else {
            shown += c;
        }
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

}   // namespace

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
    askingOnConsole = true;
    const bool read = !InterruptGuard::requested() && std::fgets(line, sizeof line, stdin) != nullptr;
    askingOnConsole = false;
    if (!read || InterruptGuard::requested()) {
        writeText(stderr, QStringLiteral("\n"));
        return false;
    }
    return isYes(QString::fromLocal8Bit(line));
}
#endif

namespace {
int guardDepth = 0;   // guards alive: only the outermost installs and restores the handlers
}

InterruptGuard::InterruptGuard()
{
    if (guardDepth++ > 0)
        return;   // a signal noted under the outer guard still counts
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
    // Ctrl+Break, which would otherwise end the process on the spot, mid-update.
    previousBreak = std::signal(SIGBREAK, onInterrupt);
#endif
}

InterruptGuard::~InterruptGuard()
{
    if (--guardDepth > 0)
        return;
#ifndef Q_OS_WIN
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGHUP, &previousHup, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
#else
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    std::signal(SIGBREAK, previousBreak);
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
