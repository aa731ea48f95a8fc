// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal program, run as a separate process on the simulated camera SDK beside it: what it
// prints, its exit code, and what it did to the cameras as the simulator's call trace and flash
// images show. Every run gets its own home, configuration and data folders, so the user's
// settings and the demo cameras' flash images are never read or touched, and sleeps that return
// at once on a clock that moves on by them (see clisandbox.h); a test whose signal or second
// program must come while the erase runs has the real pauses.

#include "bitgen.h"
#include "clisandbox.h"
#include "firmware/flashbackup.h"
#include "sdk/localnames.h"

#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QCryptographicHash>
#include <QTextCodec>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr std::int64_t SmallRegion = 0x100000;   // model codes other than 3 to 8
constexpr std::int64_t LargeRegion = 0x400000;   // model codes 3 to 8
const QByteArray SyncWord("\xAA\x99\x55\x66", 4);

using Result = CliResult;

// Every line the program writes on standard error carries its name. Its clock moves on by its
// sleeps, so that it shows the times of an update with real pauses.
class Sandbox : public CliSandbox {
public:
    Sandbox()
    {
        errorLinesNamed = true;
        overrides.insert(QStringLiteral("NOSLEEP_MOVES_CLOCK"), QStringLiteral("1"));
    }
};

// The update region as a successful update of `file` leaves it, up to the end of the data.
QByteArray updatedRegion(const QByteArray& file)
{
    const int afterSync = file.indexOf(SyncWord) + SyncWord.size();
    return QByteArray(4, '\xFF') + SyncWord + file.mid(afterSync);
}

QString hexAddress(std::int64_t address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(8, '0');
}

}   // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void usageError_data();
    void usageError();
    void helpAndVersion_data();
    void helpAndVersion();
    void optionsNeverRunACommand_data();
    void optionsNeverRunACommand();
    void jsonResults_data();
    void jsonResults();
    void flashLogStaysShort();
    void flashQuiet();
    void progressOnTerminal_data();
    void progressOnTerminal();
    void signalDuringQuestion_data();
    void signalDuringQuestion();
    void backupVerifyRestore();
    void badBackupsRefused_data();
    void badBackupsRefused();
    void anotherCamerasBackupRefused();
    void craftedBackupsRefused_data();
    void craftedBackupsRefused();
    void backupToStandardOutput();
    void restoreOnlyOwnBackups_data();
    void restoreOnlyOwnBackups();
    void hostileHistoryNeverHangsOrHides_data();
    void hostileHistoryNeverHangsOrHides();
    void fileErrorsNamePathAndReason_data();
    void fileErrorsNamePathAndReason();
    void cameraTextsEscaped();
    void sdkUnavailable_data();
    void sdkUnavailable();
    void list_data();
    void list();
    void cameraChoice_data();
    void cameraChoice();
    void check_data();
    void check();
    void flashThenVerify();
    void verify_data();
    void verify();
    void verifyAnotherBackup_data();
    void verifyAnotherBackup();
    void flashFailure();
    void flashMisreadModel_data();
    void flashMisreadModel();
    void flashAsksOnTerminal_data();
    void flashInterrupted_data();
    void flashInterrupted();
    void protectionWarning();
    void flashOutputClosed();
    void flashAsksOnTerminal();
    void backup_data();
    void backup();
    void readFailure_data();
    void readFailure();
    void info_data();
    void info();
    void history();
    void supportReport_data();
    void supportReport();
    void supportReportWithoutSdk();
    void secondProgramRefusedAtOnce();
    void hostileFileNamesEscaped_data();
    void hostileFileNamesEscaped();
    void deadUpdateLeavesNoLockAndAnInterruptedRun_data();
    void deadUpdateLeavesNoLockAndAnInterruptedRun();
};

void TestCli::initTestCase()
{
    // File names handed to the program and made by the test keep their bytes, as the program's
    // own do, whatever the locale running the tests.
    QTextCodec::setCodecForLocale(escapingUtf8Codec());
}

void TestCli::usageError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("no command") << QStringList() << "Name a command.";
    QTest::newRow("unknown command") << QStringList{"erase"} << "Unknown command 'erase'.";
    QTest::newRow("unknown option") << QStringList{"list", "--frobnicate"}
                                    << "Unknown option '--frobnicate'.";
    QTest::newRow("option of another command")
        << QStringList{"list", "--force"} << "--force does not apply to list.";
    QTest::newRow("option of another command")
        << QStringList{"list", "--yes"} << "--yes does not apply to list.";
    QTest::newRow("flash without file")
        << QStringList{"flash", "--camera", "KV-1", "--yes"} << "flash needs FILE.";
    QTest::newRow("check without camera") << QStringList{"check", "a.bit"} << "check needs --camera.";
    QTest::newRow("camera without serial")
        << QStringList{"check", "a.bit", "--camera", ""} << "--camera needs a serial number.";
    QTest::newRow("backup without output")
        << QStringList{"backup", "--camera", "KV-1"} << "backup needs --output.";
    QTest::newRow("extra argument")
        << QStringList{"verify", "a.bit", "b.bit", "--camera", "KV-1"}
        << "verify takes no argument 'b.bit'.";
    QTest::newRow("both connections")
        << QStringList{"check", "a.bit", "--camera", "KV-1", "--usb", "--network"}
        << "--usb and --network exclude each other.";
    QTest::newRow("info without serial") << QStringList{"info"} << "info needs --camera.";
    QTest::newRow("info with empty serial") << QStringList{"info", ""} << "--camera needs a serial number.";
    QTest::newRow("info with two serials")
        << QStringList{"info", "KV-1", "--camera", "KV-2"} << "info takes no argument 'KV-1'.";
    QTest::newRow("history with a count of none")
        << QStringList{"history", "-n", "0"} << "-n needs a whole number of at least 1.";
    QTest::newRow("backup as JSON to standard output")
        << QStringList{"backup", "--camera", "KV-1", "--output", "-", "--json"}
        << "--json and --output - both want standard output.";
    QTest::newRow("verify with a file and a backup")
        << QStringList{"verify", "a.bit", "--image", "b.vzb", "--camera", "KV-1"}
        << "verify takes FILE or --image BACKUP, not both.";
    QTest::newRow("restore with nobody to ask")
        << QStringList{"restore", "b.vzb", "--camera", "KV-1"} << "give --yes";
    QTest::newRow("history with an output file")
        << QStringList{"history", "--output", "h.txt"} << "--output does not apply to history.";
    QTest::newRow("flash with nobody to ask")
        << QStringList{"flash", "a.bit", "--camera", "KV-1"} << "give --yes";
}

void TestCli::usageError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);

    Sandbox box;
    box.setScenario({Sandbox::camera(QStringLiteral("KV-1"), 0)}, {});
    const Result result = box.run(arguments);
    QVERIFY2(result.exitCode == 2, qPrintable(result.all()));
    QVERIFY2(QString::fromUtf8(result.err).contains(complaint), qPrintable(result.all()));
    if (arguments.contains("--json"))
        QCOMPARE(QJsonDocument::fromJson(result.out).object().value("error").toObject().value("code").toString(), QStringLiteral("usage"));
    else
        QCOMPARE(result.out, QByteArray());
    // Caught before the SDK is started: nothing reached a camera.
    QCOMPARE(result.trace, QStringList());
}

void TestCli::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("help") << "--help"
                          << QStringList{"list", "info", "check", "flash", "verify", "backup",
                                         "twin", "status", "report", "history",
                                         "Exit codes:", "5  the update ended with the flash "
                                                        "protection warning"};
    QTest::newRow("version") << "--version" << QStringList{"vozavi-cli 2.7.1.0"};
}

void TestCli::helpAndVersion()
{
    QFETCH(QString, option);
    QFETCH(QStringList, expected);

    Sandbox box;
    box.setScenario({}, {});
    const Result result = box.run({option});
    QCOMPARE(result.exitCode, 0);
    for (const QString& text : expected)
        QVERIFY2(QString::fromUtf8(result.out).contains(text), qPrintable(result.all()));
    QCOMPARE(result.trace, QStringList());
}

void TestCli::sdkUnavailable_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("line");   // its beginning; PROGRAM stands for the program's folder

    QTest::newRow("no library")
        << QString() << "vozavi-cli: The camera SDK library libkvapi.so was not found in: PROGRAM, ";
    QTest::newRow("getGateway missing")
        << FAKESDK_NOGETGATEWAY_PATH
        << "vozavi-cli: The camera SDK library PROGRAM/libkvapi.so does not export getGateway";
    QTest::newRow("deleteGateway missing")
        << FAKESDK_NODELETEGATEWAY_PATH
        << "vozavi-cli: The camera SDK library PROGRAM/libkvapi.so does not export deleteGateway";
    QTest::newRow("no gateway")
        << FAKESDK_NULLGATEWAY_PATH
        << "vozavi-cli: The camera SDK library PROGRAM/libkvapi.so created no gateway";
}

void TestCli::sdkUnavailable()
{
    QFETCH(QString, library);
    QFETCH(QString, line);

    for (const QString& command : {QStringLiteral("list"), QStringLiteral("flash")}) {
        Sandbox box;
        box.setScenario({Sandbox::camera(QStringLiteral("KV-1"), 0)}, {});
        const QStringList arguments = command == "list"
                                        ? QStringList{"list", "--json"}
                                        : QStringList{"flash", box.writeFile("a.bit", firmwareFile(0, 2000)), "--camera",
                                                      "KV-1", "--yes"};
        QVERIFY(box.useLibrary(library));
        const Result result = box.run(arguments);
        QVERIFY2(result.exitCode == 4, qPrintable(result.all()));
        // One line, saying which step failed.
        QVERIFY2(result.err.endsWith('\n') && result.err.count('\n') == 1, qPrintable(result.all()));
        QVERIFY2(QString::fromUtf8(result.err).startsWith(QString(line).replace("PROGRAM", box.path("program"))),
                 qPrintable(result.all()));
        // With --json the failure is a document too.
        if (command == "list")
            QCOMPARE(QJsonDocument::fromJson(result.out).object().value("exitCode").toInt(), 4);
        else
            QCOMPARE(result.out, QByteArray());
    }
}

void TestCli::list_data()
{
    QTest::addColumn<QJsonArray>("usb");
    QTest::addColumn<QJsonArray>("network");
    QTest::addColumn<QStringList>("lines");

    const QJsonObject revision{{QStringLiteral("firmwareRevision"), 52}};
    QTest::newRow("no cameras") << QJsonArray() << QJsonArray() << QStringList();
    QTest::newRow("USB first, then network")
        << QJsonArray{Sandbox::camera("QL-1", 0, revision)}
        << QJsonArray{Sandbox::camera("GX-2", 4, {{"firmwareRevision", 61}}),
                      Sandbox::camera("GX-3", 7)}
        << QStringList{"usb 0 QL-1 model 0 firmware 52", "network 0 GX-2 model 4 firmware 61",
                       "network 1 GX-3 model 7 firmware 0"};
    QTest::newRow("unavailable camera is listed and asked nothing more")
        << QJsonArray{Sandbox::camera("QL-1", 0, {{"available", false}, {"firmwareRevision", 9}}),
                      Sandbox::camera("QL-2", 3)}
        << QJsonArray()
        << QStringList{"usb 0 QL-1 model - firmware - unavailable",
                       "usb 1 QL-2 model 3 firmware 0"};
    // The index is the camera's place in the SDK's list; a null entry and a camera handed out
    // twice are not listed.
    QTest::newRow("null entry and repeated camera")
        << QJsonArray{QJsonValue(), Sandbox::camera("QL-1", 0),
                      QJsonObject{{"sameAs", 1}}, Sandbox::camera("QL-2", 0)}
        << QJsonArray()
        << QStringList{"usb 1 QL-1 model 0 firmware 0", "usb 3 QL-2 model 0 firmware 0"};
    QTest::newRow("camera without factory interface")
        << QJsonArray{Sandbox::camera("QL-1", 5, {{"factory", false}})} << QJsonArray()
        << QStringList{"usb 0 QL-1 model - firmware 0"};
}

void TestCli::list()
{
    QFETCH(QJsonArray, usb);
    QFETCH(QJsonArray, network);
    QFETCH(QStringList, lines);

    Sandbox box;
    box.setScenario(usb, network);

    const Result text = box.run({QStringLiteral("list")});
    QVERIFY2(text.exitCode == 0, qPrintable(text.all()));
    QStringList printed;
    for (const QString& line : QString::fromUtf8(text.out).split('\n', Qt::SkipEmptyParts))
        printed.append(line.simplified());
    QCOMPARE(printed, lines);
    if (lines.isEmpty())
        QCOMPARE(text.err, QByteArray("vozavi-cli: No cameras found\n"));
    // Listing tells no camera that it is active or inactive.
    QCOMPARE(text.setActiveCalls(), QStringList());
    QCOMPARE(text.trace.filter("deleteGateway()").size(), 1);

    const Result json = box.run({QStringLiteral("list"), QStringLiteral("--json")});
    QVERIFY2(json.exitCode == 0, qPrintable(json.all()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(json.all()));
    const QJsonArray cameras = document.object().value("cameras").toArray();
    QCOMPARE(cameras.size(), lines.size());
    // The JSON document says what the lines say.
    for (int i = 0; i < cameras.size(); ++i) {
        const QJsonObject camera = cameras.at(i).toObject();
        const auto orDash = [](const QJsonValue& value) {
            return value.isNull() ? QStringLiteral("-") : QString::number(value.toInt());
        };
        const QString line =
            QStringLiteral("%1 %2 %3 model %4 firmware %5%6")
                .arg(camera.value("connection").toString())
                .arg(camera.value("index").toInt())
                .arg(camera.value("serial").toString(), orDash(camera.value("model")),
                     orDash(camera.value("firmwareRevision")),
                     camera.value("available").toBool() ? QString()
                                                        : QStringLiteral(" unavailable"));
        QCOMPARE(line, lines.at(i));
    }
}

void TestCli::cameraChoice_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("chosen");   // serial told setActive, empty for none

    QTest::newRow("serial on USB only") << QStringList{"--camera", "B-2"} << 0 << "B-2";
    QTest::newRow("serial on the network only") << QStringList{"--camera", "C-3"} << 0 << "C-3";
    QTest::newRow("same serial on both, no choice")
        << QStringList{"--camera", "A-1"} << 2 << QString();
    QTest::newRow("same serial on both, USB chosen")
        << QStringList{"--camera", "A-1", "--usb"} << 0 << "A-1";
    // The network twin is a model 4 camera, for which the model 0 file is refused.
    QTest::newRow("same serial on both, network chosen")
        << QStringList{"--camera", "A-1", "--network"} << 1 << "A-1";
    QTest::newRow("serial on the other connection")
        << QStringList{"--camera", "B-2", "--network"} << 3 << QString();
    QTest::newRow("unknown serial") << QStringList{"--camera", "Z-9"} << 3 << QString();
    QTest::newRow("serial matched exactly, not by case")
        << QStringList{"--camera", "b-2"} << 3 << QString();
    QTest::newRow("serial matched whole, not by prefix")
        << QStringList{"--camera", "B-"} << 3 << QString();
    QTest::newRow("same serial twice on one connection")
        << QStringList{"--camera", "E-5", "--usb"} << 2 << QString();
    QTest::newRow("unavailable camera") << QStringList{"--camera", "D-4"} << 1 << QString();
}

void TestCli::cameraChoice()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, chosen);

    Sandbox box;
    box.setScenario({Sandbox::camera("A-1", 0), Sandbox::camera("B-2", 0),
                     Sandbox::camera("D-4", 0, {{"available", false}}), Sandbox::camera("E-5", 0),
                     Sandbox::camera("E-5", 0, {}, "E-5-second")},
                    {Sandbox::camera("A-1", 4, {}, "A-1-network"), Sandbox::camera("C-3", 0)});
    const QString file = box.writeFile("model0.bit", firmwareFile(0, 2000));

    const Result result = box.run(QStringList{"check", file} + options);
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.all()));
    // Only the chosen camera hears setActive: once on, once off at the end, before the gateway
    // goes.
    const QStringList expected = chosen.isEmpty()
                                   ? QStringList()
                                   : QStringList{chosen + " setActive(1)", chosen + " setActive(0)"};
    QCOMPARE(result.setActiveCalls(), expected);
    QCOMPARE(result.trace.filter("deleteGateway()").size(), 1);
    QVERIFY(result.trace.last().endsWith("deleteGateway()"));
    QCOMPARE(result.flashChanges(), QStringList());
}

void TestCli::check_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("file for the camera") << firmwareFile(0, 2000) << 0
                                         << "passes every check for camera KV-1.";
    QTest::newRow("file for another brand")
        << firmwareFile(4, 2000) << 1 << "This firmware file is for Glimmerix branded cameras only.";
    QTest::newRow("file of an unknown model")
        << firmwareFile(7, 2000) << 1 << "We were unable to identify the camera model";
    QTest::newRow("larger than the update region")
        << firmwareFile(0, SmallRegion) << 1
        << "Invalid firmware file - file size exceeds the expected size.";
    QTest::newRow("no header") << QByteArray(3000, 'x') << 1
                               << "Invalid firmware file - file contains no header";
    QTest::newRow("file cut short")
        << firmwareFile(0, 3000).chopped(100) << 1
        << "Invalid firmware file - the file is incomplete (";
    QTest::newRow("no synchronisation word")
        << firmwareFile(0, 3000, false) << 1
        << "Invalid firmware file - no synchronisation word found";
    QTest::newRow("bytes after the configuration data")
        << firmwareFile(0, 3000) + QByteArray(7, '\0') << 1
        << "Invalid firmware file - 7 bytes follow the configuration data";
    QTest::newRow("nothing after the synchronisation word")
        << QByteArray(";UserID=0XFFFFFFFF;") + SyncWord << 1
        << "Invalid firmware file - no configuration data after the synchronisation word";
    // A file of the region's size whose data starts right away: the data goes to the region's
    // start + 8 and would run past its end.
    QByteArray early = SyncWord + QByteArray(";UserID=0XFFFFFFFF;");
    early.append(QByteArray(SmallRegion - early.size(), '\xFF'));
    QTest::newRow("data that does not fit the region")
        << early << 1 << "Invalid firmware file - the configuration data does not fit the camera's flash.";
}

void TestCli::check()
{
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    const QString path = box.writeFile("firmware.bit", file);
    const Result result = box.run({"check", path, "--camera", "KV-1"});
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.all()));
    const QByteArray shown = exitCode == 0 ? result.out : result.err;
    QVERIFY2(QString::fromUtf8(shown).contains(message), qPrintable(result.all()));
    // The checks read the file and ask the camera its model; the flash is not touched.
    QCOMPARE(result.trace.filter(QRegularExpression("Flash|flash")), QStringList());
}

void TestCli::flashThenVerify()
{
    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0), Sandbox::camera("KV-2", 0)}, {});
    const QByteArray file = firmwareFile(0, 5000);
    const QString path = box.writeFile("model0.bit", file);
    QVERIFY(box.makeCameras());
    const QByteArray before = box.flashImage("KV-1");
    QCOMPARE(before.size(), 2 * SmallRegion);

    const Result flashed = box.run({"flash", path, "--camera", "KV-1", "--yes"});
    QVERIFY2(flashed.exitCode == 0, qPrintable(flashed.all()));
    QVERIFY2(flashed.err.endsWith("Done! Please cycle power to complete the update.\n"),
             qPrintable(flashed.all()));
    QCOMPARE(flashed.out, QByteArray());
    QCOMPARE(flashed.setActiveCalls(), (QStringList{"KV-1 setActive(1)", "KV-1 setActive(0)"}));
    // The protection is restored at the end.
    QVERIFY(!flashed.trace.filter("KV-1 flashCommand(1,15) -> ok").isEmpty());

    const QByteArray after = box.flashImage("KV-1");
    QCOMPARE(after.size(), 2 * SmallRegion);
    QCOMPARE(after.left(SmallRegion), before.left(SmallRegion));
    const QByteArray region = updatedRegion(file);
    QCOMPARE(after.mid(SmallRegion, region.size()), region);
    QCOMPARE(box.flashImage("KV-2").mid(SmallRegion), QByteArray(SmallRegion, '\xFF'));

    const Result verified = box.run({"verify", path, "--camera", "KV-1"});
    QVERIFY2(verified.exitCode == 0, qPrintable(verified.all()));
    QCOMPARE(QString::fromUtf8(verified.out),
             QStringLiteral("Camera KV-1 holds %1.\n").arg(path));
    QCOMPARE(verified.flashChanges(), QStringList());
}

void TestCli::verify_data()
{
    QTest::addColumn<QByteArray>("flashed");   // empty: a fresh camera
    QTest::addColumn<QByteArray>("verified");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");

    const QByteArray file = firmwareFile(0, 3000);
    const int afterSync = file.indexOf(SyncWord) + 4;
    QByteArray changed = file;
    const int changedIndex = afterSync + 1234;
    changed[changedIndex] = static_cast<char>(file.at(changedIndex) ^ 0x5A);
    const auto byte = [](char value) {
        return QString::number(static_cast<quint8>(value), 16).toUpper().rightJustified(2, '0');
    };

    // FILE stands for the path of the verified file.
    const QString difference =
        QStringLiteral("Camera KV-1 differs from FILE at flash address %1: expected %2, found %3.");
    QTest::newRow("one byte of the data differs")
        << file << changed << 1
        << difference.arg(hexAddress(SmallRegion + 8 + 1234), byte(changed.at(changedIndex)),
                          byte(file.at(changedIndex)));
    // Ten more bytes of data, counted in the length of field 'e' (just before the data).
    QByteArray longer = file + QByteArray(10, '\x01');
    bitgen::Bitstream layout;
    layout.designName = bitgen::designName(bitgen::HeaderStyle::Current, 0);
    const int dataStart = static_cast<int>(bitgen::headerLength(layout));
    const quint32 declared = static_cast<quint32>(longer.size() - dataStart);
    for (int i = 0; i < 4; ++i)
        longer[dataStart - 4 + i] = static_cast<char>((declared >> (8 * (3 - i))) & 0xFF);
    QTest::newRow("file longer than the one flashed")
        << file << longer << 1
        << difference.arg(hexAddress(SmallRegion + 8 + file.size() - afterSync), "01", "FF");
    QTest::newRow("fresh camera without a synchronisation word")
        << QByteArray() << file << 1 << difference.arg(hexAddress(SmallRegion + 4), "AA", "FF");
    QTest::newRow("file for another model")
        << QByteArray() << firmwareFile(4, 3000) << 1
        << "This firmware file is for Glimmerix branded cameras only.";
}

void TestCli::verify()
{
    QFETCH(QByteArray, flashed);
    QFETCH(QByteArray, verified);
    QFETCH(int, exitCode);
    QFETCH(QString, line);

    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    if (!flashed.isEmpty()) {
        const Result result =
            box.run({"flash", box.writeFile("flashed.bit", flashed), "--camera", "KV-1", "--yes"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    }
    QVERIFY(box.makeCameras());
    const QByteArray before = box.flashImage("KV-1");
    QCOMPARE(before.size(), 2 * SmallRegion);
    const QString path = box.writeFile("verified.bit", verified);

    const Result result = box.run({"verify", path, "--camera", "KV-1"});
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.all()));
    const QString shown = QString::fromUtf8(result.out + result.err);
    QVERIFY2(shown.contains(QString(line).replace("FILE", path)), qPrintable(result.all()));
    QCOMPARE(result.flashChanges(), QStringList());
    QCOMPARE(box.flashImage("KV-1"), before);
}

void TestCli::verifyAnotherBackup_data()
{
    QTest::addColumn<QByteArray>("backup");
    QTest::addColumn<QString>("line");   // BACKUP stands for its path

    const QByteArray erased(static_cast<int>(SmallRegion), '\xFF');
    QTest::newRow("another model")
        << firmware::backupBytes("GX-2", 4, SmallRegion, erased)
        << "BACKUP is a backup of a model 4 camera (GX-2); camera KV-1 is model 0.";
    QTest::newRow("another region")
        << firmware::backupBytes("KV-1", 0, SmallRegion + 4096, erased)
        << "BACKUP saved another part of the flash than this camera's update region.";
}

// verify --image names which of the backup's model and region is not the camera's, before it
// reads the flash.
void TestCli::verifyAnotherBackup()
{
    QFETCH(QByteArray, backup);
    QFETCH(QString, line);

    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    const QString path = box.writeFile("other.vzb", backup);
    const Result result = box.run({"verify", "--image", path, "--camera", "KV-1"});
    QVERIFY2(result.exitCode == 1, qPrintable(result.all()));
    QVERIFY2(QString::fromUtf8(result.err).contains(QString(line).replace("BACKUP", path)),
             qPrintable(result.all()));
    QCOMPARE(result.flashChanges(), QStringList());
}

void TestCli::flashFailure()
{
    // A write refused halfway: the update fails, the region gets no synchronisation word and the
    // protection is restored.
    Sandbox box;
    const QJsonObject fault{{"op", "writeFlash"}, {"nth", 20}, {"effect", "fail"}};
    box.setScenario({Sandbox::camera("KV-1", 0, {{"faults", QJsonArray{fault}}})}, {});
    const QString path = box.writeFile("model0.bit", firmwareFile(0, 5000));

    // The old image was invalidated before the write failed: the camera now boots its factory
    // firmware, which the exit code tells apart from a refusal.
    const Result result = box.run({"flash", path, "--camera", "KV-1", "--yes", "--json"});
    QVERIFY2(result.exitCode == 6, qPrintable(result.all()));
    QVERIFY2(result.err.contains("Could not write firmware to camera.\n"), qPrintable(result.all()));
    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(json.value("outcome").toString(), QStringLiteral("failed"));
    QCOMPARE(json.value("regionState").toString(), QStringLiteral("invalid"));
    QCOMPARE(json.value("exitCode").toInt(), 6);
    QCOMPARE(box.flashImage("KV-1").mid(SmallRegion + 4, 4), QByteArray(4, '\xFF'));
    const QStringList protection = result.trace.filter("KV-1 flashCommand(1,");
    QVERIFY2(!protection.isEmpty() && protection.last() == "KV-1 flashCommand(1,15) -> ok",
             qPrintable(result.all()));
}

void TestCli::flashMisreadModel_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("message");

    // A model 4 camera (8 MiB flash) whose model reads give 0, a valid code of the 1 MiB layout:
    // the 1 MiB region would lie inside its factory image.
    QTest::newRow("first model read fails")
        << QJsonObject{{"op", "getCameraModel"}, {"nth", 1}, {"effect", "fail"}}
        << "The camera's model could not be read reliably. Nothing was changed.";
    QTest::newRow("every model read ignored")
        << QJsonObject{{"op", "getCameraModel"}, {"effect", "ignore"}}
        << "The camera's model could not be read reliably (the flash is larger than model 0 "
           "has). Nothing was changed.";
}

void TestCli::flashMisreadModel()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, message);

    Sandbox box;
    box.setScenario({Sandbox::camera("GX-1", 4, {{"faults", QJsonArray{fault}}})}, {});
    const QString path = box.writeFile("quorl-model0.bit", firmwareFile(0, 5000));
    QVERIFY(box.makeCameras());
    const QByteArray before = box.flashImage("GX-1");

    const Result result = box.run({"flash", path, "--camera", "GX-1", "--yes"});
    QVERIFY2(result.exitCode == 1, qPrintable(result.all()));
    QVERIFY2(QString::fromUtf8(result.err).contains(message), qPrintable(result.all()));
    QCOMPARE(result.trace.filter(QRegularExpression("writeFlash|flashCommand")), QStringList());
    QVERIFY(box.flashImage("GX-1") == before);
}

void TestCli::flashAsksOnTerminal_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("errorsToFile");   // standard error redirected to a file
    QTest::addColumn<QString>("fileName");

    const QString name = QStringLiteral("model0.bit");
    QTest::newRow("yes") << QByteArray("y\n") << 0 << false << name;
    QTest::newRow("YES in capitals") << QByteArray("YES\n") << 0 << false << name;
    QTest::newRow("no") << QByteArray("n\n") << 1 << false << name;
    QTest::newRow("just Enter") << QByteArray("\n") << 1 << false << name;
    QTest::newRow("anything else") << QByteArray("sure\n") << 1 << false << name;
    // Ctrl+D on an empty line: the end of the input.
    QTest::newRow("end of input") << QByteArray("\x04") << 1 << false << name;
    QTest::newRow("yes with standard error in a file") << QByteArray("y\n") << 0 << true << name;
    QTest::newRow("no with standard error in a file") << QByteArray("n\n") << 1 << true << name;
    // A name that looks like the question's own placeholders is shown as it is.
    QTest::newRow("placeholders in the file name")
        << QByteArray("n\n") << 1 << false << QStringLiteral("fw%7%9.bit");
}

void TestCli::flashAsksOnTerminal()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(bool, errorsToFile);
    QFETCH(QString, fileName);

    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0, {{"firmwareRevision", 52}})}, {});
    box.overrides.insert("TERM", "xterm");
    QVERIFY(box.makeCameras());
    const QByteArray file = firmwareFile(0, 3000);
    const QString path = box.writeFile(fileName, file);
    const QByteArray before = box.flashImage("KV-1");
    PseudoTerminal terminal;
    QVERIFY(terminal.isValid());

    // The terminal is the program's controlling terminal, as in a login shell; standard input is
    // not the terminal, and standard error is the terminal or a file.
    ChildProcess process;
    process.controllingTerminal = QFile::encodeName(terminal.slavePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errorsToFile ? box.path("err.txt") : terminal.slavePath());
    box.start(process, {"flash", path, "--camera", "KV-1"});
    // Typed once the question shows, as the owner would.
    while (!terminal.received.contains("[y/N] ") && !process.waitForFinished(50))
        terminal.drain();
    terminal.type(answer);
    while (!process.waitForFinished(50))
        terminal.drain();
    terminal.drain();
    Result result = box.finish(process);
    if (errorsToFile) {
        QFile err(box.path("err.txt"));
        QVERIFY(err.open(QIODevice::ReadOnly));
        result.err = err.readAll();
        // The question went to the terminal, not into the file.
        QVERIFY2(!result.err.contains("[y/N]") && !result.err.contains("Do not unplug"),
                 qPrintable(result.all()));
    } else {
        result.err = terminal.received;
    }
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.all() + terminal.received));

    // The question names the camera, the file and the time it takes, and warns.
    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex().left(16));
    const QStringList question{
        "Camera:   KV-1 on USB, model 0, firmware revision 52",
        QStringLiteral("File:     ") + fileName
            + QStringLiteral(", %1 bytes, SHA-256 %2...").arg(file.size()).arg(sha),
        "Duration: about 0:05",
        "Do not unplug the camera or let the computer sleep until the update ends.",
        "Update camera KV-1 with this file? [y/N] "
            + QString::fromUtf8(answer).remove('\n').remove('\x04')};
    const QStringList shown = terminal.shownLines();
    // On a terminal the question comes once the file has passed its checks and the flash status
    // was read, and the answer is echoed after it.
    const int asked = errorsToFile ? 0 : 2;
    QVERIFY2(shown.size() >= asked + question.size(), qPrintable(result.all()));
    // The erase of sixteen sectors with their pauses: about five seconds.
    QVERIFY2(QRegularExpression("^Duration: about 0:0[45]$").match(shown.at(asked + 2)).hasMatch(),
             qPrintable(shown.at(asked + 2)));
    QStringList asExpected = shown.mid(asked, question.size());
    asExpected[2] = question.at(2);
    QCOMPARE(asExpected, question);
    if (errorsToFile) {
        QVERIFY2(result.err.startsWith("vozavi-cli: Loading file: " + path.toUtf8()
                                       + "\nvozavi-cli: Checking status of Camera's Flash I/O...\n"),
                 qPrintable(result.all()));
        QCOMPARE(shown.size(), question.size());
    } else {
        QCOMPARE(shown.mid(0, 2),
                 (QStringList{"Loading file: " + path, "Checking status of Camera's Flash I/O..."}));
    }
    if (exitCode != 0) {
        QVERIFY2(result.err.endsWith("User aborted.\n")
                     || terminal.shownLines().last() == QStringLiteral("User aborted."),
                 qPrintable(result.all()));
        QCOMPARE(result.flashChanges(), QStringList());
        QCOMPARE(box.flashImage("KV-1"), before);
        return;
    }
    QCOMPARE(box.flashImage("KV-1").mid(SmallRegion, updatedRegion(file).size()),
             updatedRegion(file));
    if (errorsToFile)
        return;
    const int after = asked + question.size();
    // The sandbox has no system bus: the update says once, before its first flash command, that
    // the computer is not kept awake, and goes on.
    QVERIFY2(shown.value(after).startsWith(
                 "The computer is not kept awake during this update: there is no system bus"),
             qPrintable(result.all()));
    // On a terminal the percentages rewrite one line in place: what stays on the screen are the
    // steps.
    QCOMPARE(shown.mid(after + 1),
             (QStringList{"Unlocking Flash memory for bulk I/O...",
                          "Invalidating the previous firmware image...",
                          "Bulk erasing relevant Flash sectors...", "Flash Sectors Erased.",
                          "Uploading Firmware...", "Validating upload...", "Finalizing upload...",
                          "Verification succeeded. Please disconnect from the camera and power "
                          "it down briefly.",
                          "Done! Please cycle power to complete the update."}));
    // The line rewritten in place: phase, percentage, time since the unlock and the estimate.
    const QRegularExpression progressLine(
        "\r\x1b\\[Kvozavi-cli: (Erasing|Uploading|Validating) \\d+% - \\d:\\d\\d elapsed, (about|at least) "
        "\\d:\\d\\d left");
    QVERIFY2(progressLine.match(QString::fromUtf8(result.err)).hasMatch(), qPrintable(result.all()));
}

void TestCli::flashInterrupted_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("during");   // the step whose message the signal follows

    QTest::newRow("Ctrl+C during the upload") << int(SIGINT) << QByteArray("Uploading Firmware...\n");
    QTest::newRow("SIGTERM during the upload") << int(SIGTERM) << QByteArray("Uploading Firmware...\n");
    QTest::newRow("Ctrl+C during the erase")
        << int(SIGINT) << QByteArray("Bulk erasing relevant Flash sectors...\n");
    QTest::newRow("terminal hung up during the upload")
        << int(SIGHUP) << QByteArray("Uploading Firmware...\n");
}

void TestCli::flashInterrupted()
{
    QFETCH(int, signal);
    QFETCH(QByteArray, during);

    // Every call on the camera takes a few milliseconds, so the upload lasts long enough to be
    // interrupted in the middle; the erase lasts as long only with its real pauses.
    Sandbox box;
    if (during.startsWith("Bulk erasing"))
        box.unset << "LD_PRELOAD";
    box.setScenario({Sandbox::camera("KV-1", 0, {{"latencyUs", 3000}})}, {});
    QVERIFY(box.makeCameras());
    const QByteArray before = box.flashImage("KV-1");
    const QString path = box.writeFile("model0.bit", firmwareFile(0, 40000));

    ChildProcess process;
    box.start(process, {"flash", path, "--camera", "KV-1", "--yes"});
    process.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains(during) && process.waitForReadyRead(60000))
        err += process.readAllStandardError();
    QVERIFY2(err.contains(during), err.constData());
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signal), 0);
    Result result = box.finish(process);
    result.err.prepend(err);

    // The old image was invalidated: the exit code says that the camera boots its factory
    // firmware, whatever stopped the update.
    QVERIFY2(result.exitCode == 6, qPrintable(result.all()));
    QVERIFY2(result.err.contains("Update cancelled - the camera keeps its factory firmware until a "
                                 "new update succeeds.\n"),
             qPrintable(result.all()));
    QVERIFY2(!result.err.contains("Validate Upload: 100%"), qPrintable(result.all()));
    // The region holds no synchronisation word, the factory half is untouched, and the last
    // protection command locked the flash again.
    const QByteArray after = box.flashImage("KV-1");
    QVERIFY(after.mid(SmallRegion + 4, 4) != SyncWord);
    QCOMPARE(after.left(SmallRegion), before.left(SmallRegion));
    const QStringList protection = result.trace.filter("KV-1 flashCommand(1,");
    QVERIFY2(!protection.isEmpty() && protection.last() == "KV-1 flashCommand(1,15) -> ok",
             qPrintable(result.all()));
    QCOMPARE(result.setActiveCalls(), (QStringList{"KV-1 setActive(1)", "KV-1 setActive(0)"}));
}

void TestCli::secondProgramRefusedAtOnce()
{
    // A slow camera with the erase's real pauses, so that the first update is still running
    // while the others start. The same camera is also found on the network (its serial number is
    // what makes it the same camera).
    Sandbox box;
    box.unset << "LD_PRELOAD";
    box.setScenario({Sandbox::camera("KV-1", 0, {{"latencyUs", 3000}})},
                    {Sandbox::camera("KV-1", 0, {}, "KV-1-network")});
    QVERIFY(box.makeCameras());
    const QByteArray file = firmwareFile(0, 20000);
    const QString path = box.writeFile("model0.bit", file);
    const QString other = box.writeFile("other.bit", firmwareFile(0, 30000));
    QVERIFY(!path.isEmpty() && !other.isEmpty());

    ChildProcess first;
    box.start(first, {"flash", path, "--camera", "KV-1", "--usb", "--yes"}, "first.txt");
    first.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains("Bulk erasing") && first.waitForReadyRead(60000))
        err += first.readAllStandardError();
    QVERIFY2(err.contains("Bulk erasing"), err.constData());
    const passwd* user = getpwuid(getuid());
    QVERIFY(user);
    const QByteArray held = "vozavi-cli: Camera KV-1 is in use by vozavi-cli (process "
                          + QByteArray::number(first.processId()) + " of user " + QByteArray(user->pw_name)
                          + "). Try again when it has finished.\n";

    // Every command that reads or writes the flash is refused at once, whatever its home,
    // runtime, data and temporary folders and the connection it asks for; the camera is not even
    // looked for: nothing at all reaches it.
    const QList<QStringList> others{
        {"flash", other, "--camera", "KV-1", "--yes"},
        {"verify", path, "--camera", "KV-1"},
        {"backup", "--camera", "KV-1", "--output", box.path("b.bin")},
        {"twin", "--camera", "KV-1", "--output", box.path("t.json"), "--flash", "region"},
        {"status", "--camera", "KV-1"},
        {"status", "--camera", "KV-1", "--network"},
    };
    for (const char* folder : {"home2", "runtime2", "data2", "tmp2"})
        QDir(box.path(QString())).mkpath(QLatin1String(folder));
    for (bool elsewhere : {false, true}) {
        if (elsewhere) {
            box.overrides.insert("HOME", box.path("home2"));
            box.overrides.insert("XDG_RUNTIME_DIR", box.path("runtime2"));
            box.overrides.insert("XDG_DATA_HOME", box.path("data2"));
            box.overrides.insert("TMPDIR", box.path("tmp2"));
        }
        for (const QStringList& arguments : others) {
            ChildProcess second;
            box.start(second, arguments, "second.txt");
            second.closeWriteChannel();
            const Result refused = box.finish(second);
            const QString what = arguments.join(' ') + (elsewhere ? " elsewhere\n" : "\n");
            QVERIFY2(refused.exitCode == 1, qPrintable(what + refused.all()));
            QVERIFY2(refused.err == held, qPrintable(what + refused.all()));
            QVERIFY2(box.traceOf("second.txt").isEmpty(),
                     qPrintable(what + box.traceOf("second.txt").join('\n')));
            QVERIFY2(first.state() == QProcess::Running, "the first update ended too soon");
        }
    }
    QVERIFY(!QFile::exists(box.path("b.bin")));
    box.overrides.clear();
    QVERIFY(!QFile::exists(box.path("t.json")));

    const Result done = box.finish(first);
    QVERIFY2(done.exitCode == 0, qPrintable(done.all() + err));
    const Result verified = box.run({"verify", path, "--camera", "KV-1", "--usb"});
    QVERIFY2(verified.exitCode == 0, qPrintable(verified.all()));
}

void TestCli::hostileFileNamesEscaped_data()
{
    QTest::addColumn<QByteArray>("name");    // the file name's bytes
    QTest::addColumn<QByteArray>("shown");   // as every line prints it

    QTest::newRow("escape sequence") << QByteArray("\x1b[31mevil.bit")
                                     << QByteArray("\\x1b[31mevil.bit");
    QTest::newRow("line break") << QByteArray("two\nlines.bit") << QByteArray("two\\x0alines.bit");
    QTest::newRow("carriage return") << QByteArray("back\rover.bit")
                                     << QByteArray("back\\x0dover.bit");
    QTest::newRow("leading dash") << QByteArray("-evil.bit") << QByteArray("-evil.bit");
    QTest::newRow("bell and backslash") << QByteArray("a\a\\b.bit") << QByteArray("a\\x07\\\\b.bit");
    QTest::newRow("not UTF-8") << QByteArray("\xff.bit") << QByteArray("\\xff.bit");
    QTest::newRow("Latin-1 letters") << QByteArray("caf\xe9 d\xe9j\xe0.bit")
                                     << QByteArray("caf\\xe9 d\\xe9j\\xe0.bit");
    QTest::newRow("sequence cut by a line break")
        << QByteArray("\xe2\x82\nlines.bit") << QByteArray("\\xe2\\x82\\x0alines.bit");
    QTest::newRow("encoded C1 control and valid letters")
        << QByteArray("\xc2\x9b"
                      "2J S\xc3\xbc"
                      "d.bit")
        << QByteArray("\\x9b2J S\xc3\xbc"
                      "d.bit");
}

// A file name is text from outside: check, flash, verify and history find the file by its bytes,
// whether or not they are valid UTF-8, and print its name with its control characters and its
// bytes outside UTF-8 escaped, on the line it belongs to, so that the terminal is left as it was.
// The history keeps the name as JSON text from which the same bytes come back.
void TestCli::hostileFileNamesEscaped()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);

    Sandbox box;
    box.overrides.insert("LC_ALL", "C.UTF-8");
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    QVERIFY(box.makeCameras());
    // Made under its bytes, and given to the program as the same bytes.
    const QByteArray folder = QFile::encodeName(box.path("home")).chopped(4);
    const QByteArray file = firmwareFile(0, 3000);
    {
        QFile made;
        const int fd = ::open((folder + name).constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(made.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(made.write(file), qint64(file.size()));
    }
    const QString argument = QFile::decodeName(name);
    QCOMPARE(QFile::encodeName(argument), name);
    // Named relative to the working folder, after "--" so that a leading '-' is a file name.
    const QList<QStringList> commands{{"check", "--camera", "KV-1", "--", argument},
                                      {"flash", "--camera", "KV-1", "--yes", "--", argument},
                                      {"verify", "--camera", "KV-1", "--", argument},
                                      {"history"}};
    for (const QStringList& arguments : commands) {
        const Result result = box.run(arguments);
        const QString what = arguments.first() + '\n' + result.all();
        QVERIFY2(result.exitCode == 0, qPrintable(what));
        const QByteArray printed = result.out + result.err;
        for (const char control : {'\x1b', '\r', '\a'})
            QVERIFY2(!printed.contains(control), qPrintable(what));
        // Nothing but UTF-8 reaches the terminal.
        QVERIFY2(QString::fromUtf8(printed).toUtf8() == printed, qPrintable(what));
        // The name is shown escaped, and no line of the output begins with the rest of a name
        // that a raw line break would have cut.
        QVERIFY2(printed.contains(shown), qPrintable(what));
        for (const QByteArray& line : printed.split('\n'))
            QVERIFY2(!line.startsWith("lines.bit"), qPrintable(what));
    }

    // The history's lines are UTF-8 text, a line each, and the name they hold is the file's.
    QDirIterator found(box.path("data"), {"update-history.jsonl"}, QDir::Files,
                       QDirIterator::Subdirectories);
    QVERIFY(found.hasNext());
    QFile historyFile(found.next());
    QVERIFY(historyFile.open(QIODevice::ReadOnly));
    const QByteArray stored = historyFile.readAll();
    QVERIFY(stored.endsWith('\n'));
    QVERIFY2(QString::fromUtf8(stored).toUtf8() == stored, stored.constData());
    for (const char byte : stored)
        QVERIFY2(static_cast<unsigned char>(byte) >= 0x20 || byte == '\n', stored.constData());
    const Result history = box.run({"history", "--json"});
    QVERIFY2(history.exitCode == 0, qPrintable(history.all()));
    const QJsonArray updates = history.json().value("updates").toArray();
    QCOMPARE(updates.size(), 1);
    const QString recorded = updates.at(0).toObject().value("file").toString();
    QVERIFY2(QFile::encodeName(recorded).endsWith('/' + name), qPrintable(recorded));
    QFile again(recorded);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), file);
}

void TestCli::deadUpdateLeavesNoLockAndAnInterruptedRun_data()
{
    QTest::addColumn<bool>("kill");   // killed by the test; otherwise the camera's crash fault

    QTest::newRow("killed during the erase") << true;
    QTest::newRow("host dies on a sector erase") << false;
}

void TestCli::deadUpdateLeavesNoLockAndAnInterruptedRun()
{
    QFETCH(bool, kill);

    // Killed by the test: while the erase runs its real pauses.
    Sandbox box;
    if (kill)
        box.unset << "LD_PRELOAD";
    QJsonObject camera{{"latencyUs", 1000}};
    if (!kill)
        camera.insert("faults", QJsonArray{QJsonObject{
                                    {"op", "flashCommand"}, {"arg", 2}, {"nth", 3}, {"effect", "crash"}}});
    box.setScenario({Sandbox::camera("KV-1", 0, camera)}, {});
    QVERIFY(box.makeCameras());
    const QByteArray before = box.flashImage("KV-1");
    const QByteArray file = firmwareFile(0, 5000);
    const QString path = box.writeFile("model0.bit", file);

    ChildProcess dying;
    box.start(dying, {"flash", path, "--camera", "KV-1", "--yes"});
    if (kill) {
        dying.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains("Bulk erasing") && dying.waitForReadyRead(60000))
            err += dying.readAllStandardError();
        QVERIFY2(err.contains("Bulk erasing"), err.constData());
        QCOMPARE(::kill(static_cast<pid_t>(dying.processId()), SIGKILL), 0);
    }
    const Result died = box.finish(dying);
    QVERIFY2(died.exitCode == -1, qPrintable(died.all()));
    QCOMPARE(box.flashImage("KV-1").left(SmallRegion), before.left(SmallRegion));

    // The next program closes the run the dead one left open.
    const Result history = box.run({"history", "--json"});
    QVERIFY2(history.exitCode == 0, qPrintable(history.all()));
    const QJsonArray updates =
        QJsonDocument::fromJson(history.out).object().value("updates").toArray();
    QCOMPARE(updates.size(), 1);
    QCOMPARE(updates.at(0).toObject().value("outcome").toString(), QStringLiteral("interrupted"));
    QCOMPARE(updates.at(0).toObject().value("serial").toString(), QStringLiteral("KV-1"));

    // The dead run left the protection off and the update region without an image, and the
    // camera says so: the region's head (erased or cleared) with the history's interrupted run.
    // It needs attention: exit code 7.
    const Result status = box.run({"status", "--camera", "KV-1"});
    QVERIFY2(status.exitCode == 7, qPrintable(status.all()));
    const QList<QByteArray> lines = status.out.split('\n');
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QByteArray("Flash protection: off - an earlier update did not finish "
                                     "(status 0x00)"));
    QCOMPARE(lines.at(1), QByteArray("Update region: invalidated (The camera boots its factory "
                                     "firmware: the last update did not finish.)"));
    QVERIFY2(lines.at(2).startsWith("Last update: ")
                 && lines.at(2).endsWith(", interrupted, " + QFile::encodeName(path)),
             lines.at(2).constData());
    QCOMPARE(lines.at(3), QByteArray("File matches: the update region does not hold this file "
                                     "(first difference at flash address 0x00100004)"));

    // Its lock does not block the next update (on the camera without its fault), which notices
    // the lifted protection.
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    const Result again = box.run({"flash", path, "--camera", "KV-1", "--yes"});
    QVERIFY2(again.exitCode == 0, qPrintable(again.all()));
    QVERIFY2(again.err.contains("The flash protection was off when this update started: an "
                                "earlier update did not finish.\n"),
             qPrintable(again.all()));
    const QJsonArray after = QJsonDocument::fromJson(box.run({"history", "--json"}).out)
                                 .object()
                                 .value("updates")
                                 .toArray();
    QCOMPARE(after.size(), 2);
    QCOMPARE(after.at(1).toObject().value("protectionOffAtStart").toBool(false), true);
    QCOMPARE(after.at(1).toObject().value("outcome").toString(), QStringLiteral("succeeded"));
    QVERIFY2(box.run({"verify", path, "--camera", "KV-1"}).exitCode == 0, "verify failed");
    const Result locked = box.run({"status", "--camera", "KV-1"});
    QVERIFY2(locked.out.startsWith("Flash protection: on (status 0x1C)\n"
                                   "Update region: bootable (The camera boots its update image.)\n"
                                   "Last update: "),
             locked.out.constData());
    QVERIFY2(locked.out.endsWith(", succeeded, " + QFile::encodeName(path)
                                 + "\nFile matches: the update region holds this file\n"),
             locked.out.constData());
}

void TestCli::protectionWarning()
{
    // The camera takes the command that restores the protection but its status never shows it,
    // however often it is sent (the unlock is the first status write).
    Sandbox box;
    QJsonArray faults;
    // Five tries, as the update sends the relock.
    for (int nth = 2; nth < 2 + 5; ++nth)
        faults.append(QJsonObject{{"op", "flashCommand"}, {"arg", 1}, {"nth", nth}, {"effect", "ignore"}});
    box.setScenario({Sandbox::camera("KV-1", 0, {{"faults", faults}})}, {});
    const QByteArray file = firmwareFile(0, 3000);
    const QString path = box.writeFile("model0.bit", file);

    const Result result = box.run({"flash", path, "--camera", "KV-1", "--yes"});
    QVERIFY2(result.exitCode == 5, qPrintable(result.all()));
    QVERIFY2(result.err.endsWith(
                 "WARNING: Could not re-enable Flash I/O protections. Firmware is at risk!\n"),
             qPrintable(result.all()));
    // The image itself was written and verified.
    QCOMPARE(box.flashImage("KV-1").mid(SmallRegion, updatedRegion(file).size()),
             updatedRegion(file));
}

void TestCli::flashOutputClosed()
{
    // Whoever read the messages went away during the upload (a pipe into a program that ended):
    // the update is not cut short with the flash unprotected, it runs to its end.
    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0, {{"latencyUs", 1000}})}, {});
    const QByteArray file = firmwareFile(0, 20000);
    const QString path = box.writeFile("model0.bit", file);
    // Standard error is a named pipe whose reading end the test closes.
    const QByteArray pipePath = QFile::encodeName(box.path("stderr.pipe"));
    QCOMPARE(mkfifo(pipePath.constData(), 0600), 0);
    // Not inherited: the program would hold the pipe open for reading itself.
    int reader = ::open(pipePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);

    // The program starts with the disposition a shell gives it, not the ignored SIGPIPE that
    // this test process passes on.
    ChildProcess process;
    process.setStandardErrorFile(box.path("stderr.pipe"));
    box.start(process, {"flash", path, "--camera", "KV-1", "--yes"});
    QByteArray err;
    while (!err.contains("Uploading Firmware...\n") && !process.waitForFinished(20)) {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(reader, buffer, sizeof buffer)) > 0)
            err.append(buffer, static_cast<int>(count));
    }
    ::close(reader);
    QVERIFY2(err.contains("Uploading Firmware...\n"), err.constData());
    const Result result = box.finish(process);

    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    QCOMPARE(box.flashImage("KV-1").mid(SmallRegion, updatedRegion(file).size()),
             updatedRegion(file));
    QVERIFY(!result.trace.filter("KV-1 flashCommand(1,15) -> ok").isEmpty());
}

void TestCli::backup_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<qint64>("regionSize");
    QTest::addColumn<bool>("flashFirst");

    QTest::newRow("1 MiB region of a fresh camera") << 0 << qint64(SmallRegion) << false;
    QTest::newRow("1 MiB region after an update") << 0 << qint64(SmallRegion) << true;
    QTest::newRow("4 MiB region of a fresh camera") << 6 << qint64(LargeRegion) << false;
}

void TestCli::backup()
{
    QFETCH(int, model);
    QFETCH(qint64, regionSize);
    QFETCH(bool, flashFirst);

    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", model)}, {});
    if (flashFirst) {
        const Result result = box.run({"flash", box.writeFile("f.bit", firmwareFile(model, 7000)),
                                       "--camera", "KV-1", "--yes"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    }
    QVERIFY(box.makeCameras());
    const QByteArray image = box.flashImage("KV-1");
    QCOMPARE(image.size(), 2 * regionSize);
    // Over an existing file, which is replaced whole with --force.
    const QString output = box.writeFile("backup.bin", "old contents");

    const Result result = box.run({"backup", "--camera", "KV-1", "--output", output, "--force"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    QFile saved(output);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The header says what the bytes are; the region follows it.
    QVERIFY(bytes.startsWith("VZBACKUP"));
    QCOMPARE(bytes.size() - regionSize, qint64(62 + 4));
    QVERIFY(bytes.right(regionSize) == image.mid(regionSize));
    QCOMPARE(bytes.mid(28, 32),
             QCryptographicHash::hash(image.mid(regionSize), QCryptographicHash::Sha256));
    QCOMPARE(result.flashChanges(), QStringList());
    QCOMPARE(box.flashImage("KV-1"), image);
}

void TestCli::readFailure_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("failingRead");
    QTest::addColumn<QString>("message");

    // Seven reads of the flash's size check come first. A backup then reads every piece twice
    // (the first read of a piece, then the second of the piece before it), with a spacer before
    // every second read of a fresh camera's erased region: the 18th read is the first of the
    // fifth piece. A fresh camera's region differs from any file in its first piece, checked
    // after a spacer.
    QTest::newRow("backup") << "backup" << 18
                            << QStringLiteral("vozavi-cli: Could not read the camera's flash at "
                                              "address %1: Simulated failure\n")
                                   .arg(hexAddress(SmallRegion + 4 * 104));
    QTest::newRow("verify") << "verify" << 9
                            << "vozavi-cli: Failure to Validate - Download Error\n";
}

void TestCli::readFailure()
{
    QFETCH(QString, command);
    QFETCH(int, failingRead);
    QFETCH(QString, message);

    Sandbox box;
    const QJsonObject fault{{"op", "readFlash"}, {"nth", failingRead}, {"effect", "fail"}};
    box.setScenario({Sandbox::camera("KV-1", 0, {{"faults", QJsonArray{fault}}})}, {});
    const QString output = box.path("backup.bin");
    const QStringList arguments = command == "backup"
                                    ? QStringList{"backup", "--camera", "KV-1", "--output", output}
                                    : QStringList{"verify", box.writeFile("model0.bit", firmwareFile(0, 3000)), "--camera",
                                                  "KV-1"};

    const Result result = box.run(arguments);
    QVERIFY2(result.exitCode == 1, qPrintable(result.all()));
    // The reading's progress lines, then the failure.
    QVERIFY2(QString::fromUtf8(result.err).endsWith(message), qPrintable(result.all()));
    QCOMPARE(result.out, QByteArray());
    // Nothing half-written is left, under the name or beside it.
    QCOMPARE(QDir(box.path(".")).entryList({"backup*"}, QDir::Files), QStringList());
}

void TestCli::info_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void TestCli::info()
{
    QFETCH(bool, json);

    Sandbox box;
    const QJsonObject network{{"mode", 4}, {"ssid", "Observatory-Dome"}, {"passphrase", "never-shown-7781"}, {"isHex", false}};
    const QJsonObject sensor{{"info", QJsonObject{{"model", 1026}, {"pixelsX", 4096}}}};
    box.setScenario({Sandbox::camera("KV-1", 0)},
                    {Sandbox::camera("GX-2", 4, {{"capabilities", QJsonArray{7}}, {"firmwareRevision", 61}, {"network", network}, {"sensors", QJsonArray{sensor, sensor}}})});
    QStringList arguments{"info", "GX-2"};
    if (json)
        arguments << "--json";
    const Result result = box.run(arguments);
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    // Only the camera asked about hears setActive.
    QCOMPARE(result.setActiveCalls(), (QStringList{"GX-2 setActive(1)", "GX-2 setActive(0)"}));
    // The passphrase is read with the network record and goes nowhere.
    QVERIFY2(!result.out.contains("never-shown-7781"), qPrintable(result.all()));
    QVERIFY2(result.out.contains("Observatory-Dome"), qPrintable(result.all()));
    if (!json) {
        QVERIFY2(result.out.contains("GX-2"), qPrintable(result.all()));
        return;
    }
    QJsonParseError error;
    const QJsonObject camera = QJsonDocument::fromJson(result.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(result.all()));
    QCOMPARE(camera.value("serial").toString(), QStringLiteral("GX-2"));
    QCOMPARE(camera.value("sensors").toArray().size(), 2);
}

void TestCli::history()
{
    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0, {{"firmwareRevision", 52}})}, {});
    const Result none = box.run({"history", "--json"});
    QVERIFY2(none.exitCode == 0, qPrintable(none.all()));
    QCOMPARE(QJsonDocument::fromJson(none.out).object().value("updates").toArray().size(), 0);

    const QString good = box.writeFile("model0.bit", firmwareFile(0, 3000));
    const QString other = box.writeFile("model4.bit", firmwareFile(4, 3000));
    QCOMPARE(box.run({"flash", good, "--camera", "KV-1", "--yes"}).exitCode, 0);
    QCOMPARE(box.run({"flash", other, "--camera", "KV-1", "--yes"}).exitCode, 1);

    // Newest last, with what the run was about.
    const Result json = box.run({"history", "--json"});
    QVERIFY2(json.exitCode == 0, qPrintable(json.all()));
    QCOMPARE(json.trace, QStringList());   // the history needs no camera
    QJsonParseError error;
    const QJsonArray updates =
        QJsonDocument::fromJson(json.out, &error).object().value("updates").toArray();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(json.all()));
    QCOMPARE(updates.size(), 2);
    const QJsonObject first = updates.at(0).toObject();
    const QJsonObject second = updates.at(1).toObject();
    QCOMPARE(first.value("serial").toString(), QStringLiteral("KV-1"));
    QCOMPARE(first.value("connection").toString(), QStringLiteral("usb"));
    QCOMPARE(first.value("outcome").toString(), QStringLiteral("succeeded"));
    QCOMPARE(first.value("file").toString(), good);
    QCOMPARE(first.value("firmwareBefore").toInt(), 52);
    QCOMPARE(second.value("outcome").toString(), QStringLiteral("refused"));

    const Result text = box.run({"history"});
    QVERIFY2(text.exitCode == 0, qPrintable(text.all()));
    const QString shown = QString::fromUtf8(text.out);
    QVERIFY2(shown.indexOf(good) >= 0 && shown.indexOf(good) < shown.indexOf(other),
             qPrintable(text.all()));

    // One camera's runs, and the newest few.
    box.setScenario({Sandbox::camera("KV-1", 0), Sandbox::camera("KV-2", 0)}, {});
    QCOMPARE(box.run({"flash", other, "--camera", "KV-2", "--yes"}).exitCode, 1);
    const auto serials = [&box](const QStringList& options) {
        QStringList found;
        const Result result = box.run(QStringList{"history", "--json"} + options);
        for (const QJsonValue& update :
             QJsonDocument::fromJson(result.out).object().value("updates").toArray())
            found.append(update.toObject().value("serial").toString() + " "
                         + update.toObject().value("outcome").toString());
        return found;
    };
    QCOMPARE(serials({}), (QStringList{"KV-1 succeeded", "KV-1 refused", "KV-2 refused"}));
    QCOMPARE(serials({"--camera", "KV-2"}), QStringList{"KV-2 refused"});
    QCOMPARE(serials({"-n", "2"}), (QStringList{"KV-1 refused", "KV-2 refused"}));
    QCOMPARE(serials({"--camera", "KV-1", "-n", "1"}), QStringList{"KV-1 refused"});
    QCOMPARE(serials({"--camera", "KV-3"}), QStringList());
    const Result one = box.run({"history", "--camera", "KV-1", "-n", "1"});
    QVERIFY2(!one.out.contains(good.toUtf8()) && one.out.contains(other.toUtf8()),
             qPrintable(one.all()));
}

void TestCli::supportReport_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("standard output") << false;
    QTest::newRow("file") << true;
}

void TestCli::supportReport()
{
    QFETCH(bool, toFile);

    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {Sandbox::camera("GX-2", 4)});
    const QString good = box.writeFile("model0.bit", firmwareFile(0, 3000));
    QCOMPARE(box.run({"flash", good, "--camera", "KV-1", "--yes"}).exitCode, 0);

    const QString output = box.path("report.txt");
    QStringList arguments{"report"};
    if (toFile)
        arguments << "--output" << output;
    const Result result = box.run(arguments);
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    QByteArray text = result.out;
    if (toFile) {
        QCOMPARE(QString::fromUtf8(result.out),
                 QStringLiteral("Support report saved to %1.\n").arg(output));
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        text = file.readAll();
    }
    // Both cameras, and the update just made.
    QVERIFY2(text.contains("KV-1") && text.contains("GX-2"), text.constData());
    QVERIFY2(text.contains(good.toUtf8()), text.constData());
    // Reading the cameras for the report tells none of them it is active.
    QCOMPARE(result.setActiveCalls(), QStringList());
}

void TestCli::supportReportWithoutSdk()
{
    // The report is wanted most when the SDK does not start: it is written all the same, says
    // why in its activity section, and the exit code tells a script that the SDK is missing.
    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    QVERIFY(box.useLibrary(QString()));
    const Result result = box.run({"report"});
    QVERIFY2(result.exitCode == 4, qPrintable(result.all()));
    QVERIFY2(result.err.startsWith("vozavi-cli: The camera SDK library libkvapi.so was not found in: "),
             qPrintable(result.all()));
    QVERIFY2(result.out.startsWith("VA Vozavi support report\n"), qPrintable(result.all()));
    QVERIFY2(result.out.contains("The camera SDK library libkvapi.so was not found in: "),
             qPrintable(result.all()));
}

void TestCli::optionsNeverRunACommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");   // a part of standard output, or empty for none
    QTest::addColumn<QString>("err");   // a part of standard error, or empty for none

    const QString didYouMeanVersion = "Unknown option '-v': did you mean --version?";
    QTest::newRow("-v alone") << QStringList{"-v"} << 2 << QString() << didYouMeanVersion;
    QTest::newRow("-v after verify")
        << QStringList{"verify", "other-model7.bit", "--camera", "KV-1", "-v"} << 2 << QString()
        << didYouMeanVersion;
    QTest::newRow("-v after flash --yes")
        << QStringList{"flash", "a.bit", "--camera", "KV-1", "--yes", "-v"} << 2 << QString()
        << didYouMeanVersion;
    QTest::newRow("--help-all after flash --yes")
        << QStringList{"flash", "a.bit", "--camera", "KV-1", "--yes", "--help-all"} << 2
        << QString() << "Unknown option '--help-all': did you mean --help?";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "vozavi-cli 2.7.1.0"
                               << QString();
    QTest::newRow("--version with a command")
        << QStringList{"list", "--version"} << 2 << QString()
        << "--version takes no command and no other option.";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: vozavi-cli COMMAND"
                            << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "Run 'vozavi-cli help COMMAND'" << QString();
    QTest::newRow("help") << QStringList{"help"} << 0 << "Usage: vozavi-cli COMMAND" << QString();
    QTest::newRow("help flash")
        << QStringList{"help", "flash"} << 0
        << "Usage: vozavi-cli flash FILE --camera SERIAL [--yes] [--quiet] [--json]" << QString();
    QTest::newRow("flash --help with everything to run")
        << QStringList{"flash", "a.bit", "--camera", "KV-1", "--yes", "--help"} << 0
        << "Usage: vozavi-cli flash FILE --camera SERIAL [--yes] [--quiet] [--json]" << QString();
    QTest::newRow("backup --help shows its examples")
        << QStringList{"backup", "--help"} << 0
        << "Examples:\n  vozavi-cli backup --camera QL-20417 --output ql-20417.vzb" << QString();
    QTest::newRow("help of a mistyped command")
        << QStringList{"help", "flsh"} << 2 << QString()
        << "Unknown command 'flsh': did you mean 'flash'?";
    QTest::newRow("mistyped option")
        << QStringList{"list", "--jsn"} << 2 << QString()
        << "Unknown option '--jsn': did you mean --json?";
    const QList<QPair<QString, QString>> typos{
        {"lst", "list"}, {"inf", "info"}, {"chek", "check"}, {"flsh", "flash"}, {"verfy", "verify"}, {"bakup", "backup"}, {"restroe", "restore"}, {"staus", "status"}, {"reprot", "report"}, {"hisotry", "history"}, {"hlep", "help"}, {"twn", "twin"}};
    for (const auto& typo : typos)
        QTest::newRow(qPrintable("typo of " + typo.second))
            << QStringList{typo.first, "--camera", "KV-1"} << 2 << QString()
            << QStringLiteral("vozavi-cli: Unknown command '%1': did you mean '%2'?")
                   .arg(typo.first, typo.second);
    QTest::newRow("nothing like a command")
        << QStringList{"xyzzy"} << 2 << QString() << "Unknown command 'xyzzy'.";
}

void TestCli::optionsNeverRunACommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    Sandbox box;
    box.setScenario({Sandbox::camera(QStringLiteral("KV-1"), 0)}, {});
    const Result result = box.run(arguments);
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.all()));
    if (out.isEmpty())
        QCOMPARE(result.out, QByteArray());
    else
        QVERIFY2(QString::fromUtf8(result.out).contains(out), qPrintable(result.all()));
    if (err.isEmpty())
        QCOMPARE(result.err, QByteArray());
    else
        QVERIFY2(QString::fromUtf8(result.err).contains(err), qPrintable(result.all()));
    // Every error line carries the program's name.
    for (const QByteArray& line : result.err.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("Try "))
            QVERIFY2(line.startsWith("vozavi-cli: "), qPrintable(result.all()));
    }
    // Nothing reached a camera, and no run was recorded.
    QCOMPARE(result.trace, QStringList());
    QVERIFY(!box.historyWritten());
}

void TestCli::jsonResults_data()
{
    QTest::addColumn<QStringList>("arguments");   // GOOD, OTHER, BACKUP stand for files
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("regionState");   // empty: null
    QTest::addColumn<bool>("cameraAsked");      // false: refused before the camera was found

    QTest::newRow("check passes")
        << QStringList{"check", "GOOD"} << 0 << "succeeded" << QString() << true;
    QTest::newRow("check refuses")
        << QStringList{"check", "OTHER"} << 1 << "refused" << QString() << true;
    QTest::newRow("check of a missing file")
        << QStringList{"check", "MISSING"} << 1 << "refused" << QString() << false;
    QTest::newRow("flash succeeds")
        << QStringList{"flash", "GOOD", "--yes"} << 0 << "succeeded"
        << "programmed" << true;
    QTest::newRow("flash refuses")
        << QStringList{"flash", "OTHER", "--yes"} << 1 << "refused"
        << "untouched" << true;
    QTest::newRow("verify differs")
        << QStringList{"verify", "GOOD"} << 1 << "failed" << QString() << true;
    QTest::newRow("verify against the backup")
        << QStringList{"verify", "--image", "BACKUP"} << 0 << "succeeded" << QString() << true;
    QTest::newRow("backup")
        << QStringList{"backup", "--output", "NEW"} << 0 << "succeeded" << QString() << true;
    QTest::newRow("backup over a file")
        << QStringList{"backup", "--output", "BACKUP"} << 1 << "refused" << QString() << false;
    // The region of a fresh camera holds no image to write back: refused where the update loads
    // its image, before the question.
    QTest::newRow("restore of a fresh camera's backup")
        << QStringList{"restore", "BACKUP", "--yes"} << 1 << "refused"
        << "untouched" << true;
    QTest::newRow("camera not found")
        << QStringList{"check", "GOOD", "--camera", "NO-1"} << 3 << "failed" << QString()
        << false;
}

void TestCli::jsonResults()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outcome);
    QFETCH(QString, regionState);
    QFETCH(bool, cameraAsked);

    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0, {{"firmwareRevision", 52}})}, {});
    const QByteArray good = firmwareFile(0, 3000);
    const QString goodPath = box.writeFile("good.bit", good);
    const QString backup = box.path("fresh.vzb");
    QCOMPARE(box.run({"backup", "--camera", "KV-1", "--output", backup}).exitCode, 0);
    for (QString& argument : arguments) {
        argument.replace("GOOD", goodPath)
            .replace("OTHER", box.writeFile("other.bit", firmwareFile(4, 3000)))
            .replace("MISSING", box.path("missing.bit"))
            .replace("BACKUP", backup)
            .replace("NEW", box.path("new.vzb"));
    }
    if (!arguments.contains("--camera"))
        arguments << "--camera"
                  << "KV-1";
    arguments << "--json";

    const Result result = box.run(arguments);
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.all()));
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(result.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(result.all()));
    QCOMPARE(document.value("command").toString(), arguments.first());
    QCOMPARE(document.value("outcome").toString(), outcome);
    QCOMPARE(document.value("exitCode").toInt(-1), exitCode);
    // Every key is there, null when it does not apply.
    for (const char* key :
         {"command", "outcome", "exitCode", "camera", "file", "regionState", "difference",
          "messages"})
        QVERIFY2(document.contains(key), key);
    if (regionState.isEmpty())
        QVERIFY(document.value("regionState").isNull());
    else
        QCOMPARE(document.value("regionState").toString(), regionState);
    if (cameraAsked) {
        const QJsonObject camera = document.value("camera").toObject();
        QCOMPARE(camera.value("serial").toString(), QStringLiteral("KV-1"));
        QCOMPARE(camera.value("connection").toString(), QStringLiteral("usb"));
        QCOMPARE(camera.value("firmwareRevision").toInt(), 52);
    } else {
        QVERIFY(document.value("camera").isNull());
        QCOMPARE(result.trace.filter(QRegularExpression("Flash|flash")), QStringList());
    }
    const QJsonObject file = document.value("file").toObject();
    if (arguments.first() == "flash" || arguments.first() == "check") {
        if (outcome != "refused" || arguments.at(1) != box.path("missing.bit")) {
            QCOMPARE(file.value("path").toString(), arguments.at(1));
            QCOMPARE(file.value("sizeBytes").toInt() > 0, true);
            QCOMPARE(file.value("sha256").toString().size(), 64);
        }
    }
    if (arguments.first() == "flash" && outcome == "succeeded")
        QCOMPARE(file.value("sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(good, QCryptographicHash::Sha256)
                                         .toHex()));
    if (arguments.first() == "verify" && exitCode == 1)
        QCOMPARE(document.value("difference").toObject().value("address").toInt(),
                 int(SmallRegion + 4));
}

void TestCli::flashLogStaysShort()
{
    // A 4 MiB update (model 4) of a 2.1 MB file with standard error in a file, as a service's
    // journal gets it: a line per step and per tenth of each phase, never the chunks.
    Sandbox box;
    box.setScenario({}, {Sandbox::camera("GX-1", 4)});
    const QByteArray file = firmwareFile(4, 2100000);
    const QString path = box.writeFile("model4.bit", file);

    ChildProcess process;
    process.setStandardErrorFile(box.path("err.txt"));
    box.start(process, {"flash", path, "--camera", "GX-1", "--yes", "--json"});
    const Result result = box.finish(process);
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    QFile err(box.path("err.txt"));
    QVERIFY(err.open(QIODevice::ReadOnly));
    const QByteArray log = err.readAll();
    const QList<QByteArray> lines = log.split('\n');
    QVERIFY2(lines.size() - 1 <= 100, log.constData());
    QVERIFY2(!log.contains('\r') && !log.contains('\x1b'), log.constData());
    QVERIFY2(log.endsWith("Verification succeeded. Please disconnect from the camera and power it "
                          "down briefly.\nvozavi-cli: Done! Please cycle power to complete the "
                          "update.\n"),
             log.constData());
    QVERIFY2(log.contains("\nvozavi-cli: Uploading 50%\n")
                 && log.contains("\nvozavi-cli: Erasing 100%\n"),
             log.constData());
    // The JSON document has the outcome, whatever went to standard error.
    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(json.value("outcome").toString(), QStringLiteral("succeeded"));
    QCOMPARE(json.value("regionState").toString(), QStringLiteral("programmed"));
    QCOMPARE(json.value("camera").toObject().value("model").toInt(), 4);
}

void TestCli::flashQuiet()
{
    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    const QString good = box.writeFile("good.bit", firmwareFile(0, 3000));
    const Result done = box.run({"flash", good, "--camera", "KV-1", "--yes", "--quiet"});
    QVERIFY2(done.exitCode == 0, qPrintable(done.all()));
    QCOMPARE(done.err, QByteArray("vozavi-cli: Done! Please cycle power to complete the update.\n"));

    const QString other = box.writeFile("other.bit", firmwareFile(4, 3000));
    const Result refused = box.run({"flash", other, "--camera", "KV-1", "--yes", "--quiet"});
    QVERIFY2(refused.exitCode == 1, qPrintable(refused.all()));
    // The refusal alone: no step, no "Loading file".
    QVERIFY2(refused.err.startsWith(
                 "vozavi-cli: This firmware file is for Glimmerix branded cameras only.")
                 && refused.err.count('\n') == 1,
             qPrintable(refused.all()));
}

void TestCli::progressOnTerminal_data()
{
    QTest::addColumn<QString>("term");   // empty: unset
    QTest::addColumn<bool>("redrawn");

    QTest::newRow("xterm") << "xterm" << true;
    QTest::newRow("dumb terminal") << "dumb" << false;
    QTest::newRow("TERM unset") << QString() << false;
}

void TestCli::progressOnTerminal()
{
    QFETCH(QString, term);
    QFETCH(bool, redrawn);

    // Every call takes a millisecond: about 1,500 percentages over a few seconds, and the erase's
    // pauses as many seconds more on the program's clock, which moves on by its sleeps.
    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0, {{"latencyUs", 1000}})}, {});
    const QString path = box.writeFile("model0.bit", firmwareFile(0, 40000));
    if (!term.isEmpty())
        box.overrides.insert("TERM", term);
    PseudoTerminal terminal;
    QVERIFY(terminal.isValid());

    ChildProcess process;
    process.controllingTerminal = QFile::encodeName(terminal.slavePath());
    process.setStandardErrorFile(terminal.slavePath());
    box.start(process, {"flash", path, "--camera", "KV-1", "--yes"});
    while (!process.waitForFinished(20))
        terminal.drain();
    terminal.drain();
    Result result = box.finish(process);
    result.err = terminal.received;
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));

    if (!redrawn) {
        // No escape sequence at all, and a line per step and tenth.
        QVERIFY2(!result.err.contains('\x1b'), qPrintable(result.all()));
        QVERIFY2(result.err.count('\n') <= 100, qPrintable(result.all()));
        QVERIFY2(result.err.contains("Uploading 100%"), qPrintable(result.all()));
        return;
    }
    // The rewritten line: at most ten times a second of the program's clock, and only with a text
    // that changed.
    QStringList drawn;
    // The terminal ends each line with a carriage return and a line feed.
    for (const QByteArray& piece : QByteArray(result.err).replace("\r\n", "\n").split('\r')) {
        // A redraw is followed by the next one; a step's line ends with its line break.
        if (!piece.startsWith("\x1b[K") || piece.size() <= 3 || piece.contains('\n'))
            continue;
        drawn.append(QString::fromUtf8(piece.mid(3)));
    }
    QVERIFY2(!drawn.isEmpty(), qPrintable(result.all()));
    for (int i = 1; i < drawn.size(); ++i)
        QVERIFY2(drawn.at(i) != drawn.at(i - 1), qPrintable(drawn.at(i)));
    // Every drawing shows the time since the unlock, which comes before the first percentage.
    const QRegularExpression shows("^vozavi-cli: (Erasing|Uploading|Validating) \\d+% - "
                                   "(\\d):(\\d\\d) elapsed");
    for (const QString& line : qAsConst(drawn))
        QVERIFY2(shows.match(line).hasMatch(), qPrintable(line));
    const QRegularExpressionMatch last = shows.match(drawn.last());
    const int shownSeconds = last.captured(2).toInt() * 60 + last.captured(3).toInt();
    // The sixteen sectors' pauses of 300 ms each are time that passed.
    QVERIFY2(shownSeconds >= 4, qPrintable(drawn.last()));
    // All drawings fall within the time the last one shows, a tenth of a second apart.
    QVERIFY2(drawn.size() <= (shownSeconds + 1) * 10 + 1,
             qPrintable(QStringLiteral("%1 redraws in %2 s").arg(drawn.size()).arg(shownSeconds)));
}

void TestCli::signalDuringQuestion_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("terminal hung up") << int(SIGHUP);
}

void TestCli::signalDuringQuestion()
{
    QFETCH(int, signal);

    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    QVERIFY(box.makeCameras());
    const QByteArray before = box.flashImage("KV-1");
    const QString path = box.writeFile("model0.bit", firmwareFile(0, 3000));

    // The signal is sent the moment the question shows, again and again: not one may be lost.
    for (int attempt = 0; attempt < 8; ++attempt) {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        ChildProcess process;
        process.controllingTerminal = QFile::encodeName(terminal.slavePath());
        process.setStandardErrorFile(box.path("err.txt"));
        box.start(process, {"flash", path, "--camera", "KV-1"});
        while (!terminal.received.contains("[y/N] ") && !process.waitForFinished(5))
            terminal.drain();
        QVERIFY2(terminal.received.contains("[y/N] "), terminal.received.constData());
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signal), 0);
        // Ends at once, without an answer.
        QVERIFY2(process.waitForFinished(10000), "the question outlived the signal");
        const Result result = box.finish(process);
        // Nothing changed: the program stops safely and then dies of the signal, as the shell
        // expects of a program it passes Ctrl+C to.
        QVERIFY2(process.exitStatus() == QProcess::CrashExit && process.exitCode() == signal,
                 qPrintable(result.all()));
        QCOMPARE(result.flashChanges(), QStringList());
    }
    QCOMPARE(box.flashImage("KV-1"), before);
    const QJsonArray updates = QJsonDocument::fromJson(box.run({"history", "--json"}).out)
                                   .object()
                                   .value("updates")
                                   .toArray();
    QCOMPARE(updates.size(), 8);
    QCOMPARE(updates.at(7).toObject().value("outcome").toString(), QStringLiteral("aborted"));
}

void TestCli::backupVerifyRestore()
{
    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    const QByteArray first = firmwareFile(0, 5000);
    QCOMPARE(box.run({"flash", box.writeFile("first.bit", first), "--camera", "KV-1", "--yes"})
                 .exitCode,
             0);
    const QByteArray saved = box.flashImage("KV-1");
    const QString backup = box.path("kv-1.vzb");

    const Result made = box.run({"backup", "--camera", "KV-1", "--output", backup});
    QVERIFY2(made.exitCode == 0, qPrintable(made.all()));
    const Result same = box.run({"verify", "--image", backup, "--camera", "KV-1"});
    QVERIFY2(same.exitCode == 0, qPrintable(same.all()));
    QCOMPARE(QString::fromUtf8(same.out), QStringLiteral("Camera KV-1 holds %1.\n").arg(backup));

    // Another image goes in; the backup no longer matches the camera.
    const QByteArray second = firmwareFile(0, 9000);
    QCOMPARE(box.run({"flash", box.writeFile("second.bit", second), "--camera", "KV-1", "--yes"})
                 .exitCode,
             0);
    const Result differs = box.run({"verify", "--image", backup, "--camera", "KV-1"});
    QVERIFY2(differs.exitCode == 1 && differs.out.contains("differs from"),
             qPrintable(differs.all()));

    // Written back through the update: the same steps, the word last, the protection restored.
    const Result restored = box.run({"restore", backup, "--camera", "KV-1", "--yes"});
    QVERIFY2(restored.exitCode == 0, qPrintable(restored.all()));
    QVERIFY2(restored.err.contains("Invalidating the previous firmware image...\n")
                 && restored.err.endsWith("Done! Please cycle power to complete the update.\n"),
             qPrintable(restored.all()));
    // The synchronisation word is the last write, after a first write that cleared it.
    const QStringList writes = restored.trace.filter(" writeFlash(");
    const QString wordWrite = QStringLiteral("KV-1 writeFlash(%1,4)").arg(SmallRegion + 4);
    QVERIFY2(writes.size() > 2 && writes.first().startsWith(wordWrite)
                 && writes.last().startsWith(wordWrite),
             qPrintable(restored.all()));
    const QStringList protection = restored.trace.filter("KV-1 flashCommand(1,");
    QVERIFY2(!protection.isEmpty() && protection.last() == "KV-1 flashCommand(1,15) -> ok",
             qPrintable(restored.all()));
    QCOMPARE(box.flashImage("KV-1"), saved);
    QVERIFY2(box.run({"verify", "--image", backup, "--camera", "KV-1"}).exitCode == 0,
             "the restored camera does not hold its backup");
    QVERIFY2(box.run({"verify", box.path("first.bit"), "--camera", "KV-1"}).exitCode == 0,
             "the restored camera does not hold the first file");

    // The history has the backup, and the restore as a run of its own.
    const QJsonArray updates = QJsonDocument::fromJson(box.run({"history", "--json"}).out)
                                   .object()
                                   .value("updates")
                                   .toArray();
    QCOMPARE(updates.size(), 4);
    QCOMPARE(updates.at(1).toObject().value("kind").toString(), QStringLiteral("backup"));
    QCOMPARE(updates.at(3).toObject().value("file").toString(), backup);
    QCOMPARE(updates.at(3).toObject().value("outcome").toString(), QStringLiteral("succeeded"));
}

void TestCli::badBackupsRefused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("complaint");   // BACKUP stands for its path

    QTest::newRow("cut short") << "cut"
                               << "BACKUP is cut short: it holds ";
    QTest::newRow("one byte changed")
        << "corrupt"
        << "BACKUP is damaged: its data does not match the SHA-256 in its header.";
    QTest::newRow("another model's backup")
        << "other-model"
        << "BACKUP is a backup of a model 4 camera (GX-2); camera KV-1 is model 0.";
    QTest::newRow("not a backup")
        << "firmware"
        << "BACKUP is not a VA Vozavi backup (no backup header).";
    QTest::newRow("a fresh camera's empty region")
        << "empty"
        << "BACKUP holds no image the camera boots";
    QTest::newRow("bytes after the region")
        << "longer"
        << "BACKUP is damaged: 3 bytes follow the region its header names.";
}

// A backup is written back only into the camera it was saved from: the same model and region
// are not enough.
void TestCli::anotherCamerasBackupRefused()
{
    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0), Sandbox::camera("KV-2", 0)}, {});
    QCOMPARE(box.run({"flash", box.writeFile("m0.bit", firmwareFile(0, 4000)), "--camera", "KV-2",
                      "--yes"})
                 .exitCode,
             0);
    const QString backup = box.path("kv2.vzb");
    QCOMPARE(box.run({"backup", "--camera", "KV-2", "--output", backup}).exitCode, 0);
    const QByteArray before = box.flashImage("KV-1");

    const Result result = box.run({"restore", backup, "--camera", "KV-1", "--yes"});
    QVERIFY2(result.exitCode == 1, qPrintable(result.all()));
    QVERIFY2(QString::fromUtf8(result.err).contains(QStringLiteral("%1 is a backup of camera KV-2; this is camera KV-1.").arg(backup)),
             qPrintable(result.all()));
    QVERIFY2(!result.err.contains("Checking status"), qPrintable(result.all()));
    QCOMPARE(result.flashChanges(), QStringList());
    QCOMPARE(box.flashImage("KV-1"), before);
}

void TestCli::craftedBackupsRefused_data()
{
    QTest::addColumn<QString>("craft");
    QTest::addColumn<QString>("complaint");   // BACKUP stands for its path

    // A header written by hand (its SHA-256 right) over data that is not this camera's region.
    QTest::newRow("this camera's header over a model 4 camera's region")
        << "larger-region"
        << "BACKUP holds the 4194304-byte update region of another camera model; camera KV-1 is "
           "model 0, whose update region is 1048576 bytes.";
    QTest::newRow("this camera's header over 2 MiB that do not end erased")
        << "two-mebibytes"
        << "BACKUP holds the 2097152-byte update region of another camera model; camera KV-1 is "
           "model 0, whose update region is 1048576 bytes.";
    QTest::newRow("2 MiB whose second mebibyte is erased")
        << "two-mebibytes-erased-end"
        << "BACKUP holds the 2097152-byte update region of another camera model; camera KV-1 is "
           "model 0, whose update region is 1048576 bytes.";
    // Model 2 has the same layout as model 0: only the model check tells them apart.
    QTest::newRow("a model of the same layout") << "model-2"
                                                << "BACKUP is a backup of a model 2 camera (KV-1); "
                                                   "camera KV-1 is model 0.";
    // The region's size and head are right; only the header's start says it is another part.
    QTest::newRow("the factory half") << "factory-half"
                                      << "BACKUP saved another part of the flash than this "
                                         "camera's update region.";
}

// Every check of a backup against the camera stands on its own: each row passes all of them but
// one, so that a check removed, or one put in another's place, lets that row's backup through.
void TestCli::craftedBackupsRefused()
{
    QFETCH(QString, craft);
    QFETCH(QString, complaint);

    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {Sandbox::camera("GX-2", 4)});
    QCOMPARE(box.run({"flash", box.writeFile("m0.bit", firmwareFile(0, 4000)), "--camera", "KV-1",
                      "--yes"})
                 .exitCode,
             0);
    QCOMPARE(box.run({"flash", box.writeFile("m4.bit", firmwareFile(4, 6000)), "--camera", "GX-2",
                      "--yes"})
                 .exitCode,
             0);
    const QByteArray kv1 = box.flashImage("KV-1");
    const int region = static_cast<int>(SmallRegion);
    const QByteArray own = kv1.mid(region);
    QByteArray data;
    std::int32_t model = 0;
    std::uint32_t start = static_cast<std::uint32_t>(SmallRegion);
    if (craft == "larger-region") {
        data = box.flashImage("GX-2").mid(static_cast<int>(LargeRegion));
    } else if (craft == "two-mebibytes") {
        data = own + QByteArray(region, '\x5A');
    } else if (craft == "two-mebibytes-erased-end") {
        data = own + QByteArray(region, '\xFF');
    } else if (craft == "model-2") {
        data = own;
        model = 2;
    } else {
        QCOMPARE(craft, QStringLiteral("factory-half"));
        // Another image than the one in the region, so that writing it would show.
        data = updatedRegion(firmwareFile(0, 9000));
        data.append(QByteArray(region - data.size(), '\xFF'));
        start = 0;
    }
    const QString backup = box.writeFile("crafted.vzb", firmware::backupBytes("KV-1", model, start, data));
    QVERIFY(!backup.isEmpty());

    // Refused before the question, before the flash is read: check and restore alike.
    const QString expected = QString(complaint).replace("BACKUP", backup);
    const Result restored = box.run({"restore", backup, "--camera", "KV-1", "--yes"});
    QVERIFY2(restored.exitCode == 1, qPrintable(restored.all()));
    QVERIFY2(QString::fromUtf8(restored.err).contains(expected), qPrintable(restored.all()));
    QVERIFY2(!restored.err.contains("Checking status"), qPrintable(restored.all()));
    QCOMPARE(restored.flashChanges(), QStringList());
    QCOMPARE(box.flashImage("KV-1"), kv1);
    const Result checked = box.run({"check", backup, "--camera", "KV-1"});
    QVERIFY2(checked.exitCode == 1, qPrintable(checked.all()));
    QVERIFY2(QString::fromUtf8(checked.err).contains(expected), qPrintable(checked.all()));
}

void TestCli::badBackupsRefused()
{
    QFETCH(QString, damage);
    QFETCH(QString, complaint);

    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {Sandbox::camera("GX-2", 4)});
    const QString backup = box.path("bad.vzb");
    // Each refusal comes before the backup's region is looked at, but that of a region without
    // an image: only that row needs a camera that was never updated.
    if (damage != "empty")
        QCOMPARE(box.run({"flash", box.writeFile("m0.bit", firmwareFile(0, 4000)), "--camera",
                          "KV-1", "--yes"})
                     .exitCode,
                 0);
    const QString camera = damage == "other-model" ? "GX-2" : "KV-1";
    QCOMPARE(box.run({"backup", "--camera", camera, "--output", backup}).exitCode, 0);
    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    if (damage == "cut")
        bytes.chop(1000);
    else if (damage == "corrupt")
        bytes[bytes.size() / 2] = static_cast<char>(bytes.at(bytes.size() / 2) ^ 0x01);
    else if (damage == "firmware")
        bytes = firmwareFile(0, 4000);
    else if (damage == "longer")
        bytes.append("abc");
    QVERIFY(file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size());
    file.close();
    QVERIFY(box.makeCameras());
    const QByteArray before = box.flashImage("KV-1");

    // Refused before the question: a terminal would not even be asked.
    for (const QString& command : {QStringLiteral("restore"), QStringLiteral("verify")}) {
        const QStringList arguments = command == "restore"
                                        ? QStringList{"restore", backup, "--camera", "KV-1", "--yes"}
                                        : QStringList{"verify", "--image", backup, "--camera", "KV-1"};
        if (command == "verify" && damage == "empty")
            continue;   // an empty region verifies like any other
        const Result result = box.run(arguments);
        QVERIFY2(result.exitCode == 1, qPrintable(result.all()));
        QVERIFY2(QString::fromUtf8(result.err).contains(QString(complaint).replace("BACKUP", backup)),
                 qPrintable(result.all()));
        QVERIFY2(!result.err.contains("Checking status"), qPrintable(result.all()));
        QCOMPARE(result.flashChanges(), QStringList());
        QCOMPARE(result.trace.filter(QRegularExpression(" (readFlash|readFlashStatus)\\(")),
                 QStringList());
        QCOMPARE(box.flashImage("KV-1"), before);
    }

    // An existing file is not overwritten without --force.
    const Result again = box.run({"backup", "--camera", "KV-1", "--output", backup});
    QVERIFY2(again.exitCode == 1, qPrintable(again.all()));
    QCOMPARE(again.err, ("vozavi-cli: " + backup + " exists: give --force to replace it.\n").toUtf8());
    QCOMPARE(again.trace, QStringList());
    QFile kept(backup);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(kept.readAll() == bytes);
}

void TestCli::backupToStandardOutput()
{
    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    QVERIFY(box.makeCameras());
    const QByteArray image = box.flashImage("KV-1");
    const Result result = box.run({"backup", "--camera", "KV-1", "--output", "-"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.all().left(2000)));
    QVERIFY(result.out.startsWith("VZBACKUP"));
    QVERIFY(result.out.right(SmallRegion) == image.mid(SmallRegion));
    QVERIFY(!QFile::exists(box.path("-")));
    QVERIFY2(result.err.endsWith("to standard output.\n"), result.err.constData());
}

// A backup is restored only when the history holds it as taken by 'backup' from this camera:
// anything else is data of unknown origin, written only with --foreign, which the question (or,
// with --yes, the run's output) says plainly.
void TestCli::restoreOnlyOwnBackups_data()
{
    QTest::addColumn<QString>("history");   // what becomes of the backup's record
    QTest::addColumn<bool>("own");
    QTest::newRow("recorded by backup") << "kept" << true;
    QTest::newRow("history removed") << "removed" << false;
    QTest::newRow("recorded for another camera") << "other-serial" << false;
    QTest::newRow("recorded with other data") << "other-hash" << false;
    QTest::newRow("a firmware run, not a backup, with the data's hash") << "not-backup" << false;
}

void TestCli::restoreOnlyOwnBackups()
{
    QFETCH(QString, history);
    QFETCH(bool, own);
    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    QCOMPARE(box.run({"flash", box.writeFile("first.bit", firmwareFile(0, 5000)), "--camera",
                      "KV-1", "--yes"})
                 .exitCode,
             0);
    const QByteArray saved = box.flashImage("KV-1");
    const QString backup = box.path("kv-1.vzb");
    const Result made = box.run({"backup", "--camera", "KV-1", "--output", backup});
    QVERIFY2(made.exitCode == 0, qPrintable(made.all()));
    const QJsonArray records = QJsonDocument::fromJson(box.run({"history", "--json"}).out)
                                   .object()
                                   .value("updates")
                                   .toArray();
    const QJsonObject recorded = records.last().toObject();
    QCOMPARE(recorded.value("kind").toString(), QStringLiteral("backup"));
    QCOMPARE(recorded.value("serial").toString(), QStringLiteral("KV-1"));
    QCOMPARE(recorded.value("model").toInt(), 0);
    QCOMPARE(recorded.value("regionStart").toInt(), SmallRegion);
    QCOMPARE(recorded.value("sha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(saved.mid(SmallRegion),
                                                          QCryptographicHash::Sha256)
                                     .toHex()));
    QCOMPARE(recorded.value("file").toString(), QFileInfo(backup).absoluteFilePath());

    QFile file(box.historyPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray lines = file.readAll();
    file.close();
    const QByteArray sha = recorded.value("sha256").toString().toLatin1();
    if (history == "removed")
        lines.clear();
    else if (history == "other-serial")
        lines.replace("\"serial\":\"KV-1\",\"sha256\":\"" + sha,
                      "\"serial\":\"KV-2\",\"sha256\":\"" + sha);
    else if (history == "other-hash")
        lines.replace(sha, QByteArray(sha).replace('a', 'b').replace('1', '2'));
    else if (history == "not-backup")
        lines.replace("\"kind\":\"backup\",", "");
    if (history != "kept") {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines);
        file.close();
    }
    // Another image goes in, so that a restore has something to change.
    QCOMPARE(box.run({"flash", box.writeFile("second.bit", firmwareFile(0, 9000)), "--camera",
                      "KV-1", "--yes"})
                 .exitCode,
             0);
    const QByteArray second = box.flashImage("KV-1");

    const Result plain = box.run({"restore", backup, "--camera", "KV-1", "--yes"});
    const QString refusal = QStringLiteral("%1 is not a backup that this program took from camera "
                                           "KV-1: the update history holds no backup of it with "
                                           "this data. Give --foreign to restore data of unknown "
                                           "origin.")
                                .arg(backup);
    const QString warning = QStringLiteral("The origin of this data is unknown: the update history "
                                           "holds no backup of camera KV-1 with it.");
    if (own) {
        QVERIFY2(plain.exitCode == 0, qPrintable(plain.all()));
        QVERIFY2(!plain.err.contains(warning.toUtf8()), qPrintable(plain.all()));
        QCOMPARE(box.flashImage("KV-1"), saved);
        return;
    }
    // Refused before the question, with nothing written.
    QVERIFY2(plain.exitCode == 1, qPrintable(plain.all()));
    QVERIFY2(QString::fromUtf8(plain.err).contains(refusal), qPrintable(plain.all()));
    QVERIFY2(!plain.err.contains("Checking status"), qPrintable(plain.all()));
    QCOMPARE(plain.flashChanges(), QStringList());
    QCOMPARE(box.flashImage("KV-1"), second);
    const Result json = box.run({"restore", backup, "--camera", "KV-1", "--yes", "--json"});
    QCOMPARE(json.exitCode, 1);
    QCOMPARE(QJsonDocument::fromJson(json.out).object().value("outcome").toString(),
             QStringLiteral("refused"));

    // Asked for, it goes in, with its unknown origin said before the question.
    {
        box.overrides.insert("TERM", "xterm");
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        ChildProcess process;
        process.controllingTerminal = QFile::encodeName(terminal.slavePath());
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardErrorFile(terminal.slavePath());
        box.start(process, {"restore", backup, "--camera", "KV-1", "--foreign"});
        while (!terminal.received.contains("[y/N] ") && !process.waitForFinished(50))
            terminal.drain();
        terminal.type("n\n");
        while (!process.waitForFinished(50))
            terminal.drain();
        terminal.drain();
        const Result asked = box.finish(process);
        const QStringList shown = terminal.shownLines();
        const int said = shown.indexOf(warning);
        QVERIFY2(said >= 0 && said + 1 < shown.size()
                     && shown.at(said + 1).startsWith(QLatin1String("Camera:   KV-1")),
                 qPrintable(shown.join('\n')));
        QCOMPARE(asked.exitCode, 1);
        QCOMPARE(box.flashImage("KV-1"), second);
        box.overrides.remove("TERM");
    }
    const Result foreign = box.run({"restore", backup, "--camera", "KV-1", "--yes", "--foreign"});
    QVERIFY2(foreign.exitCode == 0, qPrintable(foreign.all()));
    QVERIFY2(foreign.err.contains(warning.toUtf8()), qPrintable(foreign.all()));
    QCOMPARE(box.flashImage("KV-1"), saved);
}

// A history path that is no ordinary file, or a history another program holds locked: no command
// hangs, list does not even look, and an update goes on and says that its record is missing,
// before the question and with its outcome, --quiet or not.
void TestCli::hostileHistoryNeverHangsOrHides_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("quiet");
    QTest::newRow("a FIFO") << "fifo" << false;
    QTest::newRow("a FIFO, quiet") << "fifo" << true;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("a symbolic link") << "symlink" << false;
}

void TestCli::hostileHistoryNeverHangsOrHides()
{
    QFETCH(QString, kind);
    QFETCH(bool, quiet);
    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    QVERIFY(box.makeCameras());
    const QString path = box.historyPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString elsewhere = box.writeFile("elsewhere.txt", "kept\n");
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(QFile::link(elsewhere, path));

    for (const QStringList& command : {QStringList{"list"}, QStringList{"history"},
                                       QStringList{"status", "--camera", "KV-1"}}) {
        const Result result = box.run(command);
        QVERIFY2(result.exitCode == 0 || command.first() == "status", qPrintable(result.all()));
    }
    QStringList flash{"flash", box.writeFile("m0.bit", firmwareFile(0, 4000)), "--camera", "KV-1",
                      "--yes"};
    if (quiet)
        flash << "--quiet";
    const Result result = box.run(flash);
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    const QString err = QString::fromUtf8(result.err);
    const int before = err.indexOf(QLatin1String("The update history cannot be written"));
    const int outcome = err.indexOf(QLatin1String("could not record the outcome of this update"));
    QVERIFY2(before >= 0 && outcome > before, qPrintable(result.all()));
    if (!quiet)
        QVERIFY2(before < err.indexOf(QLatin1String("Unlocking Flash")), qPrintable(result.all()));
    QCOMPARE(QFile(elsewhere).size(), qint64(5));
}

void TestCli::fileErrorsNamePathAndReason_data()
{
    QTest::addColumn<QString>("file");   // in the sandbox
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "missing.bit"
                             << " does not exist.";
    QTest::newRow("folder") << "home"
                            << " is a folder.";
    QTest::newRow("unreadable") << "locked.bit"
                                << ": permission denied.";
}

void TestCli::fileErrorsNamePathAndReason()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);

    Sandbox box;
    box.setScenario({Sandbox::camera("KV-1", 0)}, {});
    const QString locked = box.writeFile("locked.bit", firmwareFile(0, 2000));
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    if (file == "locked.bit" && QFile(locked).open(QIODevice::ReadOnly))
        QSKIP("files stay readable for this user (root)");
    const QString path = box.path(file);
    for (const QString& command : {QStringLiteral("check"), QStringLiteral("flash"),
                                   QStringLiteral("verify"), QStringLiteral("restore")}) {
        QStringList arguments{command, path, "--camera", "KV-1"};
        if (command == "flash" || command == "restore")
            arguments << "--yes";
        const Result result = box.run(arguments);
        QVERIFY2(result.exitCode == 1, qPrintable(result.all()));
        QCOMPARE(QString::fromUtf8(result.err), "vozavi-cli: " + path + reason + "\n");
        QCOMPARE(result.trace, QStringList());
    }
}

void TestCli::cameraTextsEscaped()
{
    // A serial number with an escape sequence and a line break cannot break the layout.
    Sandbox box;
    const QString serial = QStringLiteral("QL\x1b[2J\nX\\");
    box.setScenario({Sandbox::camera(serial, 0, {}, "odd"), Sandbox::camera("KV-2", 0)}, {});
    const Result list = box.run({"list"});
    QVERIFY2(list.exitCode == 0, qPrintable(list.all()));
    QVERIFY2(!list.out.contains('\x1b'), qPrintable(list.all()));
    const QList<QByteArray> lines = list.out.split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(0).contains("QL\\x1b[2J\\x0aX\\\\"), lines.at(0).constData());
    // JSON carries the text itself, escaped by JSON.
    const Result json = box.run({"list", "--json"});
    QCOMPARE(QJsonDocument::fromJson(json.out).object().value("cameras").toArray().at(0).toObject().value("serial").toString(), serial);
    const Result info = box.run({"info", "--camera", serial});
    QVERIFY2(info.exitCode == 0 && !info.out.contains('\x1b'), qPrintable(info.all()));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
