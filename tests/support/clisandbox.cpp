// SPDX-License-Identifier: GPL-3.0-or-later
#include "clisandbox.h"

#include "bitgen.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QByteArray Prefix("vozavi-cli: ");

}   // namespace

QString CliResult::all() const
{
    // Joins exit code, signal, both streams and the trace into one text, so that a failed check
    // shows the whole run; with no trace lines the block after "--- trace" is empty.
    return QStringLiteral("exit %1 signal %2\n--- stdout\n%3--- stderr\n%4--- trace\n%5")
        .arg(exitCode)
        .arg(signal)
        .arg(QString::fromUtf8(out), QString::fromUtf8(err), trace.join(QLatin1Char('\n')));
}

QJsonObject CliResult::json() const
{
    // Output that is not a JSON object (nothing printed, a plain text or a JSON array) gives an
    // empty object here rather than an error.
    return QJsonDocument::fromJson(out).object();
}

QStringList CliResult::flashChanges() const
{
    // Keeps a trace line only when one of the two call names has a space before it and an opening
    // parenthesis after it, so a name that merely contains "writeFlash" inside a longer word is
    // not counted.
    return trace.filter(QRegularExpression(QStringLiteral(" (flashCommand|writeFlash)\\(")));
}

QStringList CliResult::setActiveCalls() const
{
    return trace.filter(QRegularExpression(QStringLiteral(" setActive\\(")));
}

QStringList CliResult::unprefixed() const
{
    QStringList lines;
    // Removing the carriage return and clear-to-end sequences joins a line rewritten in place into
    // one line, so its first part decides whether it carries the prefix.
    for (const QByteArray& line : QByteArray(err).replace("\r\x1b[K", "").split('\n')) {
        // Empty pieces are skipped, such as the one after the final newline, so a well-formed
        // output ending in "\n" adds nothing.
        if (!line.isEmpty() && !line.startsWith(Prefix))
            lines.append(QString::fromUtf8(line));
    }
    return lines;
}

void ChildProcess::setupChildProcess()
{
    // Runs in the child between fork and exec; resetting SIGPIPE undoes an ignored disposition the
    // child would otherwise inherit, so a write to a closed pipe ends the program as it would
    // under a shell.
    std::signal(SIGPIPE, SIG_DFL);
    ::setsid();
    // After setsid the child has no controlling terminal; opening the named slave and asking for
    // TIOCSCTTY makes it the controlling one, and closing the descriptor keeps that link.
    if (!controllingTerminal.isEmpty()) {
        const int tty = ::open(controllingTerminal.constData(), O_RDWR);
        if (tty >= 0) {
            ::ioctl(tty, TIOCSCTTY, 0);
            ::close(tty);
        }
    }
}

PseudoTerminal::PseudoTerminal(int columns)
{
    // O_NOCTTY keeps the test process itself from taking this terminal; grantpt and unlockpt must
    // both succeed before the slave can be opened.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
        // When any of the three calls fails, slave stays empty and isValid() reports false.
        slave = QString::fromLocal8Bit(ptsname(master));
        // Non-blocking, so drain() returns once nothing is waiting instead of hanging on an empty
        // terminal.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        // Close-on-exec keeps the started program from inheriting the master side.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        if (columns > 0)
            resize(columns);
    }
}

PseudoTerminal::~PseudoTerminal()
{
    if (master >= 0)
        ::close(master);
}

void PseudoTerminal::resize(int columns) const
{
    winsize size = {};
    // Only the width is set by the caller; the height is fixed at 24 rows.
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master, TIOCSWINSZ, &size);
}

void PseudoTerminal::type(const QByteArray& text) const
{
    // A short or failed write is only reported as a warning; the test goes on.
    if (::write(master, text.constData(), static_cast<size_t>(text.size())) != text.size())
        qWarning("typing on the pseudo terminal failed");
}

void PseudoTerminal::drain()
{
    char buffer[4096];
    ssize_t count = 0;
    // Reads until read() returns 0 or -1, which it does when nothing more is waiting
    // (non-blocking) or the slave side has closed; each call appends to what earlier calls
    // received.
    while ((count = ::read(master, buffer, sizeof buffer)) > 0)
        received.append(buffer, static_cast<int>(count));
}

QStringList PseudoTerminal::shownLines() const
{
    QString text = QString::fromUtf8(received);
    // The terminal turns each newline the program writes into carriage return plus newline, so
    // this pair is folded back before splitting.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList shown;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Only the text after the last rewrite survives: "10%\r\x1b[K20%" shows as "20%", the 4
        // skipped characters being carriage return, escape, '[' and 'K'.
        const int rewritten = line.lastIndexOf(QStringLiteral("\r\x1b[K"));
        QString text = rewritten < 0 ? line : line.mid(rewritten + 4);
        // The prefix is checked after the rewrite is cut off, so a rewritten line that starts with
        // the program's name again loses it too.
        if (text.startsWith(QString::fromLatin1(Prefix)))
            text.remove(0, Prefix.size());
        shown.append(text);
    }
    // Trailing empty lines, such as the one after the final newline, are dropped; empty lines in
    // the middle stay.
    while (!shown.isEmpty() && shown.last().isEmpty())
        shown.removeLast();
    return shown;
}

QByteArray firmwareFile(int model, std::size_t configurationBytes, bool syncWord)
{
    bitgen::Bitstream bitstream;
    // Unlike bitFile() in the firmware rig, no seed is set here, so the generator keeps its own
    // seed.
    bitstream.designName = bitgen::designName(bitgen::HeaderStyle::Current, model);
    bitstream.configurationBytes = configurationBytes;
    bitstream.syncWord = syncWord;
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

CliSandbox::CliSandbox() : program(QStringLiteral(VOZAVI_CLI_PATH))
{
    QDir dir(root.path());
    // Each folder is later given to the program through an environment variable in environment();
    // "program" receives a copy of the program in useLibrary().
    for (const char* folder : {"home", "config", "data", "runtime", "search", "program", "elsewhere"})
        dir.mkpath(QLatin1String(folder));
    // Owner-only permissions on the runtime folder, as Qt requires of XDG_RUNTIME_DIR before it
    // uses that folder.
    QFile::setPermissions(path(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QJsonObject CliSandbox::camera(const QString& serial, int model, QJsonObject extra,
                               const QString& image)
{
    // These three keys are inserted last, so they replace any serial, model or flash that `extra`
    // carried.
    extra.insert(QStringLiteral("serial"), serial);
    extra.insert(QStringLiteral("model"), model);
    extra.insert(QStringLiteral("flash"),
                 QJsonObject{{QStringLiteral("image"), imageName(image.isEmpty() ? serial : image)}});
    return extra;
}

void CliSandbox::setScenario(const QJsonArray& usb, const QJsonArray& network)
{
    QFile file(path(QStringLiteral("scenario.json")));
    // On failure QVERIFY records the test failure and returns from this function, so nothing is
    // written.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("usb"), usb},
                                         {QStringLiteral("network"), network}})
                   .toJson());
}

QString CliSandbox::writeFile(const QString& name, const QByteArray& bytes) const
{
    QFile file(path(name));
    // A partly written file also counts as a failure and gives an empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

QByteArray CliSandbox::readFile(const QString& name) const
{
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray CliSandbox::flashImage(const QString& serial) const
{
    return readFile(imageName(serial));
}

bool CliSandbox::makeCameras() const
{
    return run({QStringLiteral("list")}).exitCode == 0;
}

bool CliSandbox::useLibrary(const QString& library)
{
    // The program path moves into the sandbox before the copy, so it stays changed even when the
    // copy fails; QFile::copy does not overwrite, so a second call finds the copy already there
    // and returns false.
    program = path(QStringLiteral("program/vozavi-cli"));
    if (!QFile::copy(QStringLiteral(VOZAVI_CLI_PATH), program))
        return false;
    // With an empty library only the program is copied, and the loader finds no library beside it.
    return library.isEmpty() || QFile::copy(library, path(QStringLiteral("program/libkvapi.so")));
}

QProcessEnvironment CliSandbox::environment() const
{
    // Starts from the test's own environment, so every variable not replaced or removed below
    // passes through.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    env.insert(QStringLiteral("KVSIM_DATA_DIR"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("KVSIM_SCENARIO"), path(QStringLiteral("scenario.json")));
    env.insert(QStringLiteral("KVSIM_TRACE"), path(QStringLiteral("trace.txt")));
    // The "search" folder starts empty, so this replaces any library path of the machine running
    // the tests.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), path(QStringLiteral("search")));
    // No login manager to keep the computer awake, whatever the machine running the tests has.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + path(QStringLiteral("no-system-bus")));
    // Replaces any preload the test process had rather than adding to it.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(NOSLEEP_PATH));
    // A sanitizer build checks that its run-time comes first; the preloaded sleeps do.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS"))
                                                   + QStringLiteral(":verify_asan_link_order=0"));
    // No display: the program must not need one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("TERM"));
    // Overrides come after the sandbox's values so they win; `unset` comes last and wins over
    // both, so unsetting LD_PRELOAD removes the preload set above.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        env.insert(it.key(), it.value());
    for (const QString& name : unset)
        env.remove(name);
    return env;
}

void CliSandbox::start(QProcess& process, const QStringList& arguments, const QString& trace) const
{
    // The old trace file is deleted first, so the trace read later holds only this run's calls.
    QFile::remove(path(trace));
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory.isEmpty() ? root.path() : workingDirectory);
    QProcessEnvironment env = environment();
    // Set after environment(), so an override of KVSIM_TRACE has no effect; the `trace` argument
    // decides.
    env.insert(QStringLiteral("KVSIM_TRACE"), path(trace));
    process.setProcessEnvironment(env);
    process.start();
}

bool CliSandbox::startUntil(ChildProcess& process, const QStringList& arguments,
                            const QByteArray& text, QByteArray* err) const
{
    start(process, arguments);
    // Standard input closes at once, so a program that reads it sees end of file instead of
    // waiting for the test.
    process.closeWriteChannel();
    // waitForReadyRead() waits on the current read channel, so standard error has to be chosen for
    // the loop below.
    process.setReadChannel(QProcess::StandardError);
    // Stops when the text has appeared, when 60 seconds pass with nothing new, or when the program
    // ends; text already in *err before the call counts as found, and err must not be null.
    while (!err->contains(text) && process.waitForReadyRead(60000))
        *err += process.readAllStandardError();
    return err->contains(text);
}

CliResult CliSandbox::finish(QProcess& process, const QByteArray& errSoFar) const
{
    CliResult result;
    // A bound for a hung program, not a measure of speed.
    if (!process.waitForFinished(300000)) {
        // After the five-minute bound the program is killed, which QProcess reports as a crash, so
        // the result shows the signal and not an exit code.
        process.kill();
        process.waitForFinished();
    }
    if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    } else {
        // QProcess calls a death by a signal a crash and keeps the signal in exitCode().
        result.signal = process.exitCode();
    }
    result.out = process.readAllStandardOutput();
    // What the test read while the program ran comes first, so the streams read here are kept in
    // their order.
    result.err = errSoFar + process.readAllStandardError();
    // Every line on standard error carries the program's name, Qt's own warnings too.
    if (errorLinesNamed) {
        for (const QString& line : result.unprefixed())
            QTest::qFail(qPrintable("a line on standard error without the program's name: " + line),
                         __FILE__, __LINE__);
    }
    // Always reads "trace.txt", whatever trace name the program was started with; traceOf() reads
    // the others.
    result.trace = traceOf(QStringLiteral("trace.txt"));
    return result;
}

CliResult CliSandbox::run(const QStringList& arguments) const
{
    // No controlling terminal is named, so the program runs in a session of its own without a
    // terminal.
    ChildProcess process;
    start(process, arguments);
    process.closeWriteChannel();
    return finish(process);
}

QStringList CliSandbox::traceOf(const QString& trace) const
{
    // Empty lines are dropped, so a missing or empty trace file gives an empty list.
    return QString::fromUtf8(readFile(trace)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool CliSandbox::historyWritten() const
{
    // Searches the whole data folder recursively, so the history file counts in whatever subfolder
    // the program put it.
    QDirIterator it(path(QStringLiteral("data")), {QStringLiteral("update-history.jsonl")},
                    QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext();
}
