// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal program as a script meets it: exit codes that say what the camera boots, a signal
// passed on as the caller's death while nothing changed, one JSON document for every outcome of
// every command (checked against the schema in docs/), status as something to act on, strict
// options, the program's name on every line of standard error, a progress line that never wraps,
// a short history and a log for support. Real vozavi-cli processes on the simulated SDK, with
// the sleeps of the erase returning at once (nosleep), each in a sandbox of its own.

#include "clisandbox.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QByteArray Prefix("vozavi-cli: ");

using Result = CliResult;
using Sandbox = CliSandbox;

// Every document the tests saw, checked against the schema at the end in one go.
QVector<QPair<QString, QByteArray>> documents;

void keepDocument(const QString& name, const Result& result)
{
    documents.append({name, result.out});
}

// The rows a terminal `columns` wide shows after `output`: characters go on at the cursor and
// wrap at the last column, a carriage return goes back to the row's start, the escape that
// clears to the end of the row clears, a line feed starts the next row. What scrolled away
// stays in the list, as it stays in the scrollback.
QStringList screenRows(const QByteArray& output, int columns)
{
    const QString text = QString::fromUtf8(output);
    QStringList rows{QString()};
    int column = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            column = 0;
        } else if (c == QLatin1Char('\n')) {
            rows.append(QString());
            column = 0;
        } else if (c == QLatin1Char('\x1b') && text.mid(i, 3) == QStringLiteral("\x1b[K")) {
            rows.last().truncate(column);
            i += 2;
        } else {
            if (column == columns) {
                rows.append(QString());
                column = 0;
            }
            QString& row = rows.last();
            if (row.size() <= column)
                row += c;
            else
                row[column] = c;
            ++column;
        }
    }
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

const QRegularExpression ProgressRow(QStringLiteral("^vozavi-cli: \\w+ \\d{1,3}%"));

}   // namespace

class TestCliScripts : public QObject {
    Q_OBJECT

private slots:
    void signalAfterInvalidationExits6();
    void signalBeforeAnyChangeIsPassedOn_data();
    void signalBeforeAnyChangeIsPassedOn();
    void signalWhileCamerasAreFound_data();
    void signalWhileCamerasAreFound();
    void statusAfterRestoreAndFromElsewhere();
    void jsonOnFailure_data();
    void jsonOnFailure();
    void jsonWithoutSdk_data();
    void jsonWithoutSdk();
    void repeatedOptionRefused_data();
    void repeatedOptionRefused();
    void shortYes();
    void qtWarningsPrefixed();
    void progressFitsNarrowTerminal();
    void historyCollapsesPercentages();
    void logHoldsStepsAndSdkCalls();
    void listAlignsColumns();
    void checkTakesBackup();
    void documentsMatchSchema();
};

void TestCliScripts::signalAfterInvalidationExits6()
{
    // The erase's real pauses (no nosleep here): the signal comes while it runs.
    Sandbox box;
    box.unset << "LD_PRELOAD";
    box.setScenario({Sandbox::camera("QL-1", 0)});
    const QString file = box.writeFile("model0.bit", firmwareFile(0, 3000));
    ChildProcess process;
    QByteArray err;
    QVERIFY2(box.startUntil(process, {"flash", file, "--camera", "QL-1", "--yes", "--json"},
                            "Bulk erasing relevant Flash sectors...\n", &err),
             err.constData());
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    const Result killed = box.finish(process, err);
    keepDocument("flash stopped after invalidation", killed);
    QVERIFY2(killed.exitCode == 6, qPrintable(killed.all()));
    const QJsonObject document = killed.json();
    QCOMPARE(document.value("exitCode").toInt(), 6);
    QCOMPARE(document.value("regionState").toString(), QStringLiteral("invalid"));
    const QJsonObject error = document.value("error").toObject();
    QCOMPARE(error.value("code").toString(), QStringLiteral("invalidated"));
    // The message says what the camera boots.
    QVERIFY2(error.value("message").toString().contains("factory firmware"), qPrintable(killed.all()));
    QVERIFY2(killed.err.contains("factory firmware"), qPrintable(killed.all()));
    QCOMPARE(killed.unprefixed(), QStringList());

    // status: the protection is back on, the region invalidated: attention needed.
    const Result status = box.run({"status", "--camera", "QL-1", "--json"});
    keepDocument("status after a killed update", status);
    QVERIFY2(status.exitCode == 7, qPrintable(status.all()));
    const QJsonObject fields = status.json();
    QCOMPARE(fields.value("protection").toString(), QStringLiteral("on"));
    QCOMPARE(fields.value("updateRegion").toString(), QStringLiteral("invalidated"));
    QCOMPARE(fields.value("lastUpdate").toObject().value("outcome").toString(),
             QStringLiteral("cancelled"));
    QCOMPARE(fields.value("error").toObject().value("code").toString(),
             QStringLiteral("needs-attention"));
    const Result text = box.run({"status", "--camera", "QL-1"});
    QCOMPARE(text.exitCode, 7);
    QVERIFY2(text.out.contains("Update region: invalidated"), qPrintable(text.all()));
}

void TestCliScripts::signalBeforeAnyChangeIsPassedOn_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("json");
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM with --json") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP with --json") << int(SIGHUP) << true;
}

void TestCliScripts::signalBeforeAnyChangeIsPassedOn()
{
    // The signal comes at the question: nothing was changed, and the shell is to see a death by
    // the signal, so that a calling script stops too.
    QFETCH(int, signal);
    QFETCH(bool, json);
    Sandbox box;
    box.setScenario({Sandbox::camera("QL-1", 0)});
    const QString file = box.writeFile("model0.bit", firmwareFile(0, 3000));
    PseudoTerminal terminal(80);
    QVERIFY(terminal.isValid());
    ChildProcess process;
    process.controllingTerminal = terminal.slavePath().toLocal8Bit();
    QStringList arguments{"flash", file, "--camera", "QL-1"};
    if (json)
        arguments << "--json";
    box.start(process, arguments);
    process.closeWriteChannel();
    QElapsedTimer waited;
    waited.start();
    while (!terminal.received.contains("[y/N]") && waited.elapsed() < 60000) {
        process.waitForReadyRead(20);
        terminal.drain();
    }
    QVERIFY2(terminal.received.contains("[y/N]"), terminal.received.constData());
    ::kill(static_cast<pid_t>(process.processId()), signal);
    const Result result = box.finish(process);
    QVERIFY2(result.signal == signal, qPrintable(result.all()));
    if (json) {
        keepDocument(QStringLiteral("flash stopped by signal %1").arg(signal), result);
        const QJsonObject document = result.json();
        QCOMPARE(document.value("exitCode").toInt(), 128 + signal);
        QCOMPARE(document.value("regionState").toString(), QStringLiteral("untouched"));
        QCOMPARE(document.value("error").toObject().value("code").toString(),
                 QStringLiteral("signal"));
    } else {
        QCOMPARE(result.out, QByteArray());
    }
    QCOMPARE(result.flashChanges(), QStringList());
}

void TestCliScripts::signalWhileCamerasAreFound_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("list") << QStringList{"list"};
    QTest::newRow("info") << QStringList{"info", "QL-1"};
    QTest::newRow("status") << QStringList{"status", "--camera", "QL-1"};
    QTest::newRow("check") << QStringList{"check", "F", "--camera", "QL-1"};
}

void TestCliScripts::signalWhileCamerasAreFound()
{
    // A slow camera (real pauses, no nosleep): the signal comes while the cameras are found.
    // The command stops there with its document, and dies of the signal.
    QFETCH(QStringList, arguments);
    Sandbox box;
    box.unset << "LD_PRELOAD";
    box.setScenario({Sandbox::camera("QL-1", 0, {{"latencyUs", 150000}})});
    arguments.replaceInStrings(QRegularExpression("^F$"), box.writeFile("f.bit", firmwareFile(0, 3000)));
    ChildProcess process;
    QByteArray err;
    QVERIFY2(box.startUntil(process, arguments + QStringList{"--json", "--verbose"},
                            "Querying USB and network cameras\n", &err),
             err.constData());
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const Result result = box.finish(process, err);
    keepDocument(QStringLiteral("%1 stopped by a signal").arg(arguments.first()), result);
    QVERIFY2(result.signal == SIGTERM, qPrintable(result.all()));
    const QJsonObject document = result.json();
    QCOMPARE(document.value("command").toString(), arguments.first());
    QCOMPARE(document.value("exitCode").toInt(), 128 + SIGTERM);
    QCOMPARE(document.value("error").toObject().value("message").toString(),
             QStringLiteral("Stopped by SIGTERM."));
    QCOMPARE(result.unprefixed(), QStringList());
}

void TestCliScripts::statusAfterRestoreAndFromElsewhere()
{
    Sandbox box;
    box.setScenario({Sandbox::camera("QL-1", 0)});
    box.writeFile("first.bit", firmwareFile(0, 3000));
    box.writeFile("second.bit", firmwareFile(0, 5000));
    // Flashed with a path relative to the folder the program ran in.
    const Result first = box.run({"flash", "first.bit", "--camera", "QL-1", "-y"});
    QVERIFY2(first.exitCode == 0, qPrintable(first.all()));
    box.workingDirectory = box.path("elsewhere");
    const Result elsewhere = box.run({"status", "--camera", "QL-1", "--json"});
    keepDocument("status of a good camera", elsewhere);
    QVERIFY2(elsewhere.exitCode == 0, qPrintable(elsewhere.all()));
    QJsonObject fields = elsewhere.json();
    QCOMPARE(fields.value("protection").toString(), QStringLiteral("on"));
    QCOMPARE(fields.value("updateRegion").toString(), QStringLiteral("bootable"));
    QCOMPARE(fields.value("lastUpdate").toObject().value("file").toString(),
             box.path("first.bit"));
    QCOMPARE(fields.value("fileCheck").toObject().value("result").toString(),
             QStringLiteral("matches"));
    QVERIFY(fields.value("error").isNull());

    const QString backup = box.path("first.vzb");
    QCOMPARE(box.run({"backup", "--camera", "QL-1", "--output", backup}).exitCode, 0);
    QCOMPARE(box.run({"flash", box.path("second.bit"), "--camera", "QL-1", "-y"}).exitCode, 0);
    const Result restored = box.run({"restore", backup, "--camera", "QL-1", "-y"});
    QVERIFY2(restored.exitCode == 0, qPrintable(restored.all()));
    // After a restore the region is compared with the image the backup gave back, not with the
    // backup file as a whole.
    const Result status = box.run({"status", "--camera", "QL-1", "--json"});
    keepDocument("status after a restore", status);
    QVERIFY2(status.exitCode == 0, qPrintable(status.all()));
    fields = status.json();
    QCOMPARE(fields.value("lastUpdate").toObject().value("file").toString(), backup);
    QCOMPARE(fields.value("fileCheck").toObject().value("result").toString(),
             QStringLiteral("matches"));
    const Result text = box.run({"status", "--camera", "QL-1"});
    QVERIFY2(text.out.contains("File matches: the update region holds this file"),
             qPrintable(text.all()));
}

void TestCliScripts::jsonOnFailure_data()
{
    // Each command that takes --json, with each way it can fail before or while it works. FILE,
    // BAD, BACKUP and OUT stand for files of the sandbox.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("code");

    const QStringList withFile{"check", "flash", "verify", "restore"};
    const QStringList all{"list", "info", "check", "flash", "verify", "backup", "restore", "twin",
                          "status", "report", "history"};
    const auto argumentsOf = [](const QString& command) -> QStringList {
        if (command == "list" || command == "history" || command == "report")
            return {command};
        if (command == "check" || command == "verify")
            return {command, "FILE", "--camera", "QL-1"};
        if (command == "flash")
            return {command, "FILE", "--camera", "QL-1", "--yes"};
        if (command == "restore")
            return {command, "BACKUP", "--camera", "QL-1", "--yes"};
        if (command == "backup" || command == "twin")
            return {command, "--camera", "QL-1", "--output", "OUT"};
        return {command, "--camera", "QL-1"};
    };
    for (const QString& command : all) {
        QTest::newRow(qPrintable(command + ": succeeds or reports"))
            << argumentsOf(command) << -1 << QString();
        QTest::newRow(qPrintable(command + ": unknown option"))
            << argumentsOf(command) + QStringList{"--frobnicate"} << 2 << "usage";
        QTest::newRow(qPrintable(command + ": repeated option"))
            << argumentsOf(command) + QStringList{"--log", "a.log", "--log", "b.log"} << 2
            << "usage";
        if (command != "list" && command != "history" && command != "report")
            QTest::newRow(qPrintable(command + ": no such camera"))
                << QStringList(argumentsOf(command)).replaceInStrings("QL-1", "NO-1") << 3
                << "no-camera";
    }
    for (const QString& command : withFile) {
        QStringList arguments = argumentsOf(command);
        arguments[1] = "BAD";
        QTest::newRow(qPrintable(command + ": refused file")) << arguments << 1 << "failed";
        arguments[1] = "MISSING";
        QTest::newRow(qPrintable(command + ": missing file")) << arguments << 1 << "failed";
    }
    QTest::newRow("json before the command") << QStringList{"--json", "--bogus"} << 2 << "usage";
    QTest::newRow("no command") << QStringList{"--camera", "QL-1"} << 2 << "usage";
}

void TestCliScripts::jsonOnFailure()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, code);

    Sandbox box;
    box.setScenario({Sandbox::camera("QL-1", 0)});
    const QString file = box.writeFile("good.bit", firmwareFile(0, 3000));
    // A backup of a camera that holds an image, so that restore has something to give back.
    QCOMPARE(box.run({"flash", file, "--camera", "QL-1", "--yes"}).exitCode, 0);
    QCOMPARE(box.run({"backup", "--camera", "QL-1", "--output", box.path("b.vzb")}).exitCode, 0);
    for (QString& argument : arguments) {
        if (argument == "FILE")
            argument = file;
        else if (argument == "BAD")
            argument = box.writeFile("bad.bit", firmwareFile(4, 3000));
        else if (argument == "MISSING")
            argument = box.path("missing.bit");
        else if (argument == "BACKUP")
            argument = box.path("b.vzb");
        else if (argument == "OUT")
            argument = box.path("out.file");
    }
    if (!arguments.contains("--json"))
        arguments << "--json";
    const Result result = box.run(arguments);
    keepDocument(QTest::currentDataTag(), result);
    if (exitCode >= 0)
        QVERIFY2(result.exitCode == exitCode, qPrintable(result.all()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(),
             qPrintable(result.all()));
    const QJsonObject object = document.object();
    QCOMPARE(object.value("exitCode").toInt(-1), result.exitCode);
    if (!code.isEmpty()) {
        const QJsonObject failure = object.value("error").toObject();
        QCOMPARE(failure.value("code").toString(), code);
        QVERIFY2(!failure.value("message").toString().isEmpty(), qPrintable(result.all()));
        // The message is the line standard error gave first.
        QVERIFY2(result.err.contains(failure.value("message").toString().toUtf8()),
                 qPrintable(result.all()));
    } else if (result.exitCode == 0) {
        QVERIFY(object.value("error").isNull());
    }
    QCOMPARE(result.unprefixed(), QStringList());
}

void TestCliScripts::jsonWithoutSdk_data()
{
    QTest::addColumn<QStringList>("arguments");
    for (const QStringList& arguments :
         {QStringList{"list"}, QStringList{"info", "QL-1"}, QStringList{"status", "--camera", "QL-1"},
          QStringList{"check", "F", "--camera", "QL-1"}, QStringList{"report"},
          QStringList{"flash", "F", "--camera", "QL-1", "--yes"},
          QStringList{"verify", "F", "--camera", "QL-1"},
          QStringList{"backup", "--camera", "QL-1", "--output", "OUT"},
          QStringList{"restore", "F", "--camera", "QL-1", "--yes"},
          QStringList{"twin", "--camera", "QL-1", "--output", "OUT"}})
        QTest::newRow(qPrintable(arguments.first())) << arguments;
}

void TestCliScripts::jsonWithoutSdk()
{
    // The program copied to a folder of its own, where no SDK library is found.
    QFETCH(QStringList, arguments);
    Sandbox box;
    box.setScenario({Sandbox::camera("QL-1", 0)});
    QDir().mkpath(box.path("alone"));
    box.program = box.path("alone/vozavi-cli");
    QVERIFY(QFile::copy(QStringLiteral(VOZAVI_CLI_PATH), box.program));
    box.overrides.insert("LD_LIBRARY_PATH", box.path("alone"));
    // restore checks its backup before the SDK starts: it gets a real one, made by the program
    // beside the simulated SDK.
    QString file = box.writeFile("f.bit", firmwareFile(0, 3000));
    if (arguments.first() == "restore") {
        file = box.path("f.vzb");
        Sandbox withSdk;
        withSdk.setScenario({Sandbox::camera("QL-1", 0)});
        QCOMPARE(withSdk.run({"backup", "--camera", "QL-1", "--output", file}).exitCode, 0);
    }
    arguments.replaceInStrings(QRegularExpression("^F$"), file);
    arguments.replaceInStrings(QRegularExpression("^OUT$"), box.path("out.file"));
    const Result result = box.run(arguments + QStringList{"--json"});
    keepDocument(QStringLiteral("%1 without SDK").arg(arguments.first()), result);
    QVERIFY2(result.exitCode == 4, qPrintable(result.all()));
    const QJsonObject object = result.json();
    QCOMPARE(object.value("exitCode").toInt(), 4);
    QCOMPARE(object.value("command").toString(), arguments.first());
    QCOMPARE(object.value("error").toObject().value("code").toString(),
             QStringLiteral("sdk-unavailable"));
    QCOMPARE(result.unprefixed(), QStringList());
}

void TestCliScripts::repeatedOptionRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("option");
    QTest::newRow("two cameras") << QStringList{"flash", "F", "--camera", "QL-1", "--camera",
                                                "QL-2", "--yes"}
                                 << "--camera";
    QTest::newRow("the same camera twice")
        << QStringList{"info", "--camera", "QL-1", "--camera", "QL-1"} << "--camera";
    QTest::newRow("two outputs, one inline")
        << QStringList{"backup", "--camera", "QL-1", "--output=a", "--output", "b"} << "--output";
    QTest::newRow("two counts") << QStringList{"history", "-n", "1", "--count", "2"} << "--count";
}

void TestCliScripts::repeatedOptionRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, option);
    Sandbox box;
    box.setScenario({Sandbox::camera("QL-1", 0), Sandbox::camera("QL-2", 0)});
    arguments.replaceInStrings(QRegularExpression("^F$"), box.writeFile("f.bit", firmwareFile(0, 3000)));
    const Result result = box.run(arguments);
    QVERIFY2(result.exitCode == 2, qPrintable(result.all()));
    QVERIFY2(result.err.startsWith(Prefix + option.toUtf8() + " is given twice."),
             qPrintable(result.all()));
    QCOMPARE(result.trace, QStringList());
}

void TestCliScripts::shortYes()
{
    Sandbox box;
    box.setScenario({Sandbox::camera("QL-1", 0)});
    const QString file = box.writeFile("f.bit", firmwareFile(0, 3000));
    const Result result = box.run({"flash", file, "--camera", "QL-1", "-y", "--quiet"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    QCOMPARE(result.err, Prefix + "Done! Please cycle power to complete the update.\n");
}

void TestCliScripts::qtWarningsPrefixed()
{
    // Under cron or sudo there is no runtime folder. The camera lock lives in a folder every
    // user shares, so nothing asks Qt for the runtime folder and Qt has nothing to warn about;
    // whatever Qt says goes through the program's own lines.
    Sandbox box;
    box.setScenario({Sandbox::camera("QL-1", 0)});
    box.unset << "XDG_RUNTIME_DIR";
    const Result result = box.run({"status", "--camera", "QL-1"});
    QVERIFY2(!result.err.contains("QStandardPaths:"), qPrintable(result.all()));
    QCOMPARE(result.unprefixed(), QStringList());
}

void TestCliScripts::progressFitsNarrowTerminal()
{
    // A 4 MiB update on a 40-column terminal, narrowed to 30 columns while it runs: every
    // drawing fits, and no progress line is left behind in the scrollback.
    Sandbox box;
    box.setScenario({Sandbox::camera("QL-1", 4)});
    const QString file = box.writeFile("model4.bit", firmwareFile(4, 2000000));
    PseudoTerminal terminal(40);
    QVERIFY(terminal.isValid());
    box.overrides.insert("TERM", "xterm");
    ChildProcess process;
    process.controllingTerminal = terminal.slavePath().toLocal8Bit();
    process.setStandardErrorFile(terminal.slavePath());
    box.start(process, {"flash", file, "--camera", "QL-1", "--yes"});
    process.closeWriteChannel();
    int columns = 40;
    int narrowedAt = -1;
    while (!process.waitForFinished(20)) {
        terminal.drain();
        if (narrowedAt < 0 && terminal.received.contains("Uploading Firmware")) {
            narrowedAt = terminal.received.size();
            terminal.resize(30);
            ::kill(static_cast<pid_t>(process.processId()), SIGWINCH);
            columns = 30;
        }
    }
    terminal.drain();
    const Result result = box.finish(process);
    QVERIFY2(result.exitCode == 0, terminal.received.constData());
    QVERIFY(narrowedAt > 0);
    QVERIFY(columns == 30);
    // After the resize every drawing fits 30 columns (the first one after it may still be 40
    // wide, drawn before the signal was seen).
    const QList<QByteArray> drawings = terminal.received.mid(narrowedAt).split('\r');
    int tooWide = 0;
    for (const QByteArray& drawing : drawings) {
        // The progress drawings (a step's message is a line of its own, which may wrap).
        const QByteArray shown = QByteArray(drawing).replace("\x1b[K", "").replace("\n", "");
        if (shown.contains('%') && shown.size() >= 30)
            ++tooWide;
    }
    QVERIFY2(tooWide <= 1, terminal.received.mid(narrowedAt).constData());
    // The first part, at 40 columns: the scrollback holds no progress row.
    const QStringList rows = screenRows(terminal.received.left(narrowedAt), 40);
    QStringList leftovers = rows.filter(ProgressRow);
    leftovers.removeAll(rows.last());   // the line being drawn when the terminal was narrowed
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join('\n')));
    const QStringList all = screenRows(terminal.received, 30);
    QVERIFY2(all.filter(ProgressRow).size() <= 2, qPrintable(all.join('\n')));
}

void TestCliScripts::historyCollapsesPercentages()
{
    Sandbox box;
    box.setScenario({Sandbox::camera("QL-1", 4)});
    const QString file = box.writeFile("model4.bit", firmwareFile(4, 2000000));
    QCOMPARE(box.run({"flash", file, "--camera", "QL-1", "--yes", "--quiet"}).exitCode, 0);
    const Result text = box.run({"history", "-n", "1"});
    QVERIFY2(text.exitCode == 0, qPrintable(text.all()));
    const int lines = text.out.count('\n');
    QVERIFY2(lines < 40, qPrintable(text.all()));
    // One line per phase, its last percentage.
    QVERIFY2(text.out.contains("Erasing Flash Sectors: ") && text.out.contains("Uploading Flash Sectors: 100%")
                 && text.out.contains("Validate Upload: 100%"),
             qPrintable(text.all()));
    // --json keeps every percentage.
    const Result json = box.run({"history", "-n", "1", "--json"});
    keepDocument("history", json);
    const QJsonArray messages =
        json.json().value("updates").toArray().first().toObject().value("messages").toArray();
    QVERIFY2(messages.size() > 200, qPrintable(json.all()));
}

void TestCliScripts::logHoldsStepsAndSdkCalls()
{
    const QByteArray passphrase("wide-field-9981");
    Sandbox box;
    box.setScenario({Sandbox::camera("QL-1", 0)},
                    {Sandbox::camera("GX-1", 4,
                                     {{"capabilities", QJsonArray{7}},
                                      {"network", QJsonObject{{"ssid", "Dome"},
                                                              {"passphrase", QString::fromUtf8(passphrase)}}}})});
    const QString file = box.writeFile("f.bit", firmwareFile(0, 3000));
    const QString log = box.path("support.log");
    const Result info = box.run({"info", "GX-1", "--log", log});
    QVERIFY2(info.exitCode == 0, qPrintable(info.all()));
    const Result flash = box.run({"flash", file, "--camera", "QL-1", "-y", "--log", log, "--verbose"});
    QVERIFY2(flash.exitCode == 0, qPrintable(flash.all()));
    // The SDK's own logging is switched on for a logged run.
    QVERIFY2(flash.trace.contains("gateway setLogLevel(0,5)"), qPrintable(flash.trace.join('\n')));
    const QByteArray text = box.readFile("support.log");
    QVERIFY2(!text.contains(passphrase), text.constData());
    const QStringList lines = QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    const QRegularExpression stamped("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (step|sdk|message): ");
    for (const QString& line : lines)
        QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line));
    for (const char* expected : {"sdk: gateway getGateway() -> ok", "sdk: gateway setLogLevel(0,5)",
                                 "sdk: gateway getNetworkCamera(0) -> GX-1",
                                 "sdk: QL-1 setActive(1)", "step: Phase: Erasing",
                                 "message: Done! Please cycle power to complete the update.",
                                 "sdk: gateway deleteGateway()"})
        QVERIFY2(text.contains(expected), expected);
    // Both runs in the one file, in order.
    QVERIFY(text.indexOf("info GX-1") < text.indexOf("flash " + file.toUtf8()));
    // --verbose: the steps on standard error.
    QVERIFY2(flash.err.contains(Prefix + "Phase: Erasing\n"), qPrintable(flash.all()));
    QVERIFY2(flash.err.contains(Prefix + "Working with camera QL-1 on usb\n"), qPrintable(flash.all()));
    QCOMPARE(flash.unprefixed(), QStringList());
    // Without --verbose no step reaches standard error.
    const Result quiet = box.run({"info", "GX-1", "--log", log});
    QVERIFY2(!quiet.err.contains("Working with camera"), qPrintable(quiet.all()));
}

void TestCliScripts::listAlignsColumns()
{
    // Twelve cameras (indexes 0 to 11), one serial number with a space.
    QJsonArray usb;
    for (int i = 0; i < 11; ++i)
        usb.append(Sandbox::camera(QStringLiteral("QL-%1").arg(i), i == 3 ? 4 : 0));
    usb.append(Sandbox::camera("QL 11", 0));
    Sandbox box;
    box.setScenario(usb, {Sandbox::camera("GX-1", 4)});
    const Result result = box.run({"list"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    const QStringList lines = QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 13);
    // Every column starts at the same place on every line.
    for (const QString& word : {QStringLiteral("model"), QStringLiteral("firmware")}) {
        const int at = lines.first().indexOf(word);
        for (const QString& line : lines)
            QVERIFY2(line.indexOf(word) == at, qPrintable(lines.join('\n')));
    }
    // Whitespace splits every line into the same words.
    QVERIFY2(lines.contains(QStringLiteral("usb      11  QL\\x2011  model 0  firmware 0")),
             qPrintable(lines.join('\n')));
    for (const QString& line : lines)
        QCOMPARE(line.simplified().split(' ').size(), 7);
}

void TestCliScripts::checkTakesBackup()
{
    Sandbox box;
    box.setScenario({Sandbox::camera("QL-1", 0), Sandbox::camera("GX-1", 4)});
    QCOMPARE(box.run({"flash", box.writeFile("f.bit", firmwareFile(0, 3000)), "--camera", "QL-1",
                      "-y"})
                 .exitCode,
             0);
    const QString backup = box.path("ql.vzb");
    QCOMPARE(box.run({"backup", "--camera", "QL-1", "--output", backup}).exitCode, 0);
    const Result good = box.run({"check", backup, "--camera", "QL-1", "--json"});
    keepDocument("check of a backup", good);
    QVERIFY2(good.exitCode == 0, qPrintable(good.all()));
    QCOMPARE(good.json().value("outcome").toString(), QStringLiteral("succeeded"));
    QCOMPARE(good.flashChanges(), QStringList());
    // Another model: refused as restore refuses it, and nothing written.
    const Result other = box.run({"check", backup, "--camera", "GX-1"});
    QVERIFY2(other.exitCode == 1 && other.err.contains("is a backup of a model 0 camera"),
             qPrintable(other.all()));
    QCOMPARE(other.flashChanges(), QStringList());
    // A damaged backup: refused before any camera is asked.
    QByteArray bytes = box.readFile("ql.vzb");
    bytes[bytes.size() - 10] = static_cast<char>(bytes.at(bytes.size() - 10) ^ 1);
    const Result damaged = box.run({"check", box.writeFile("bad.vzb", bytes), "--camera", "QL-1"});
    QVERIFY2(damaged.exitCode == 1, qPrintable(damaged.all()));
    QCOMPARE(damaged.trace, QStringList());
}

void TestCliScripts::documentsMatchSchema()
{
    // Every document the tests above saw, against the schema in the repository.
    QVERIFY(documents.size() > 40);
    QTemporaryDir folder;
    QJsonArray list;
    for (const auto& document : qAsConst(documents))
        list.append(QJsonObject{{"name", document.first},
                                {"text", QString::fromUtf8(document.second)}});
    QFile file(folder.filePath("documents.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(list).toJson());
    file.close();
    QProcess python;
    python.start("python3", {QStringLiteral(VOZAVI_SOURCE_DIR "/tests/check-cli-json.py"),
                             QStringLiteral(VOZAVI_SOURCE_DIR "/docs/vozavi-cli.schema.json"),
                             file.fileName()});
    QVERIFY(python.waitForFinished(120000));
    const QByteArray said = python.readAllStandardOutput() + python.readAllStandardError();
    QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
             said.constData());
}

QTEST_GUILESS_MAIN(TestCliScripts)
#include "tst_cliscripts.moc"
