// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test fixture: the terminal program run as a separate process on the simulated camera SDK, in a
// sandbox folder of its own: home, configuration, data and runtime folders, the scenario, the
// simulator's call trace and the cameras' flash images, so that the user's settings and the demo
// cameras are never read or touched. Its sleeps (the pauses after each sector erase) return at
// once (the nosleep library, preloaded); with NOSLEEP_MOVES_CLOCK among the overrides its
// monotonic clock moves on by what they asked for, so that it measures its pace as if it had
// waited. A test that needs the real pauses (a signal that must come while the erase runs)
// unsets LD_PRELOAD. POSIX only.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>

// How a run of the program ended, what it printed and the SDK calls it made.
struct CliResult {
    int exitCode = -1;   // -1 when a signal ended the program
    int signal = 0;      // the signal that ended it
    QByteArray out;
    QByteArray err;
    QStringList trace;

    // Everything, for a failure message.
    QString all() const;
    QJsonObject json() const;
    // Trace lines of SDK calls that change or program the flash.
    QStringList flashChanges() const;
    QStringList setActiveCalls() const;
    // Lines of standard error without the program's name in front.
    QStringList unprefixed() const;
};

// The program as a shell starts it: SIGPIPE at its default, in a session of its own, so that it
// has no controlling terminal (whatever terminal runs the tests) unless the test gives it one:
// the pseudo terminal's slave named here.
class ChildProcess : public QProcess {
public:
    QByteArray controllingTerminal;

protected:
    void setupChildProcess() override;
};

// A pseudo terminal: the program gets its slave side (as standard error, or as its controlling
// terminal); the test types on and reads from the master side.
class PseudoTerminal {
public:
    // `columns` wide; 0 leaves the size as the system makes it.
    explicit PseudoTerminal(int columns = 0);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isValid() const { return !slave.isEmpty(); }
    QString slavePath() const { return slave; }
    void resize(int columns) const;
    void type(const QByteArray& text) const;
    // Everything the program wrote so far; read while it runs, so that it never waits for room.
    void drain();
    // The lines as the terminal shows them at the end: a line rewritten in place (carriage
    // return, clear to the end of the line) shows only what was written last. The program's
    // name that starts each of its lines on standard error is left out, so that they read as
    // the question's lines, which go to the terminal itself.
    QStringList shownLines() const;

    QByteArray received;

private:
    int master = -1;
    QString slave;
};

// A firmware file from the project's generator for `model`.
QByteArray firmwareFile(int model, std::size_t configurationBytes, bool syncWord = true);

class CliSandbox {
public:
    CliSandbox();

    QString path(const QString& name) const { return root.filePath(name); }

    // A camera object of the scenario with its flash in an image file, named after the serial
    // unless `image` names another (two cameras with one serial).
    static QJsonObject camera(const QString& serial, int model, QJsonObject extra = {},
                              const QString& image = QString());
    static QString imageName(const QString& name) { return name + QStringLiteral(".flash"); }
    void setScenario(const QJsonArray& usb, const QJsonArray& network = {});

    // The file's path, empty when it could not be written.
    QString writeFile(const QString& name, const QByteArray& bytes) const;
    QByteArray readFile(const QString& name) const;
    QByteArray flashImage(const QString& serial) const;

    // The simulator makes the cameras' flash images when it first loads the scenario: a run that
    // only lists the cameras brings them into being, as new cameras.
    bool makeCameras() const;
    // The program is run from a copy in a folder of its own, beside the library the test puts
    // there (none, a stand-in, or the simulator).
    bool useLibrary(const QString& library);

    QProcessEnvironment environment() const;
    // Starts the program; its simulator writes its call trace to `trace` in the sandbox, so that
    // two programs at once keep their traces apart.
    void start(QProcess& process, const QStringList& arguments,
               const QString& trace = QStringLiteral("trace.txt")) const;
    // Starts the program and waits until standard error holds `text`; what it said so far in
    // *err.
    bool startUntil(ChildProcess& process, const QStringList& arguments, const QByteArray& text,
                    QByteArray* err) const;
    // Waits for the end of a started program; `errSoFar` is what the test read of its standard
    // error already. With errorLinesNamed, a line on standard error without the program's name
    // fails the test.
    CliResult finish(QProcess& process, const QByteArray& errSoFar = {}) const;
    CliResult run(const QStringList& arguments) const;
    // The trace a program started with `trace` left.
    QStringList traceOf(const QString& trace) const;
    // Whether any update history line was written.
    bool historyWritten() const;
    // Where both programs keep the update history in this sandbox.
    QString historyPath() const
    {
        return path(QStringLiteral("data/Korvane/VAVozavi/update-history.jsonl"));
    }

    // Variables the program gets on top of the sandbox's (TERM for a terminal), and those it does
    // not get at all (LD_PRELOAD for the real pauses).
    QMap<QString, QString> overrides;
    QStringList unset;
    QString workingDirectory;   // empty: the sandbox
    QString program;
    bool errorLinesNamed = false;

private:
    QTemporaryDir root;
};
