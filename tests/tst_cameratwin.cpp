// SPDX-License-Identifier: GPL-3.0-or-later
// Camera twins: a camera captured as a scenario and replayed on the simulator answers the
// window's reading calls as the camera did, whatever the camera holds (the fixtures, the demo
// and a few hundred generated cameras); a twin with the update region verifies as the camera
// did; the passphrase never leaves the camera. And what a camera will boot, read from the head
// of its update region and told apart by its last update in the history, after every way an
// update can end.

#include "readouts/camerareadout.h"
#include "firmware/camerastatus.h"
#include "firmware/cameratwin.h"
#include "readouts/discovery.h"
#include "firmwarerig.h"
#include "firmware/firmwaresession.h"
#include "simsdk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A passphrase no placeholder, serial or text of a scenario could hold by chance.
const QByteArray DistinctPassphrase("Zq7-Orion-Nebula-42!");

// What the window reads from one camera: `vozavi-cli info --json`'s document and the trace of
// the reading calls.
struct Reading {
    // Indented JSON of the readout, compared byte for byte between the camera and its twin.
    QByteArray json;
    // Only the calls made during this one reading, because readAsWindow clears the trace first.
    QStringList trace;
};

// A camera is found again in a replay by connection and serial, since camera pointers belong to
// one simulator.
struct Found {
    CameraConnection connection;
    QString serial;
};

// Clearing first keeps the discovery and capture calls made on the same simulator out of the
// reading's trace.
Reading readAsWindow(SimSdk& sim, kv::ICamera* camera, CameraConnection connection)
{
    sim.clearTrace();
    Reading reading;
    reading.json = QJsonDocument(cameraReadoutJson(readCamera(camera, connection))).toJson();
    reading.trace = sim.trace();
    return reading;
}

// Returns the first available camera that matches both connection and serial; unavailable entries
// are skipped, and nullptr means no match.
kv::ICamera* findCamera(kv::IGateway* gateway, const Found& wanted)
{
    for (const FoundCamera& found : discoverCameras(gateway)) {
        if (found.available && found.connection == wanted.connection
            && found.serial == wanted.serial)
            return found.camera;
    }
    return nullptr;
}

// A file that cannot be opened reads as empty, so callers that check for absent bytes first check
// the size.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- the generator ----

class Generator {
public:
    // The sequence is fixed by the seed, so a failing "seed N" row reproduces the same scenario on
    // every run.
    explicit Generator(quint32 seed) : random(seed) { }

    // One to three cameras, each on the network one time in three; the index in "G<i>-<n>" keeps
    // the serials of one scenario distinct.
    QJsonObject scenario()
    {
        QJsonArray usb;
        QJsonArray network;
        const int cameras = 1 + bounded(3);
        for (int i = 0; i < cameras; ++i) {
            const bool onNetwork = chance(3);
            QJsonObject entry = camera(QStringLiteral("G%1-%2").arg(i).arg(random.generate() % 1000),
                                       onNetwork);
            (onNetwork ? network : usb).append(entry);
            // One time in five a null entry follows the camera in the USB list, so lists also hold
            // slots that are not camera objects.
            if (chance(5))
                usb.append(QJsonValue());
        }
        return QJsonObject{{QStringLiteral("usb"), usb}, {QStringLiteral("network"), network}};
    }

private:
    // Yields 0 to n-1, so chance(k) is true one time in k.
    int bounded(int n) { return static_cast<int>(random.bounded(n)); }
    bool chance(int oneIn) { return bounded(oneIn) == 0; }
    // Widened to qint64 so values of 2^31 and above stay positive in JSON.
    qint64 u32() { return static_cast<qint64>(random.generate()); }
    // Takes the same 32 bits as signed, so about half the values are negative.
    int i32() { return static_cast<int>(random.generate()); }
    // "0x" plus eight zero-padded hex digits, for example "0x0000002a" for 42: the string form
    // that typedJson's rows also give eGain and pixel sizes.
    QString floatBits() { return QStringLiteral("0x%1").arg(random.generate(), 8, 16, QLatin1Char('0')); }

    // Texts as cameras send them: empty, plain, or non-ASCII up to a limit in bytes.
    QString text(int limitBytes)
    {
        // Every case fits the limit: for 254 bytes, 127 é take 254 bytes and 84 月 take 252; for
        // 32, 16 é and 10 月 take 32 and 30.
        switch (bounded(4)) {
        case 0: return QString();
        case 1: return QStringLiteral("Dome %1").arg(bounded(100000));
        case 2: return QString(limitBytes / 2, QChar(0x00E9));    // é: 2 bytes each
        default: return QString(limitBytes / 3, QChar(0x6708));   // 月: 3 bytes each
        }
    }

    QJsonObject sensor(int index, QJsonArray& faults)
    {
        // The list includes zero and a negative model next to positive codes.
        static const int models[] = {1026, 0x300, 0x301, 0x600, 0x500, 0x501, 1536, 0, -7};
        const int model = models[bounded(9)];
        // Fields mix full unsigned 32-bit values, signed values and small ranges, and pixelSizeX
        // is a plain decimal half the time and bits otherwise.
        QJsonObject info{{QStringLiteral("id"), u32()},
                         {QStringLiteral("model"), model},
                         {QStringLiteral("pixelsX"), u32()},
                         {QStringLiteral("pixelsY"), bounded(10000)},
                         {QStringLiteral("readoutModes"), bounded(8)},
                         {QStringLiteral("maxBinX"), bounded(16)},
                         {QStringLiteral("maxBinY"), u32()},
                         {QStringLiteral("filterType"), i32()},
                         {QStringLiteral("frameType"), bounded(4)},
                         {QStringLiteral("coolerMin"), -bounded(60)},
                         {QStringLiteral("coolerMax"), i32()},
                         {QStringLiteral("pixelSizeX"), chance(2) ? QJsonValue(3.76) : QJsonValue(floatBits())},
                         {QStringLiteral("pixelSizeY"), floatBits()},
                         {QStringLiteral("hasRbi"), bounded(256)},
                         {QStringLiteral("flag"), chance(2)}};
        QJsonArray gains;
        QJsonArray offsets;
        // From zero to four channels, with gains and offsets always of the same length.
        for (int k = bounded(5); k > 0; --k) {
            gains.append(u32());
            offsets.append(i32());
        }
        // The declared channel count is drawn on its own (one time in four a huge value, otherwise
        // 0 to 4), so it can disagree with the array lengths.
        QJsonObject calibration{{QStringLiteral("substrateMv"), u32()},
                                {QStringLiteral("channels"), chance(4) ? u32() : bounded(5)},
                                {QStringLiteral("gains"), gains},
                                {QStringLiteral("offsets"), offsets},
                                {QStringLiteral("eGain"), chance(4) ? QJsonValue(QStringLiteral("0xFFFFFFFF"))
                                                                    : QJsonValue(floatBits())}};
        QJsonObject settings;
        // Each of the 16 setting ids is present one time in three, with 0 or 1 half the time and
        // any int otherwise.
        for (int id = 0; id < 16; ++id) {
            if (chance(3))
                settings.insert(QString::number(id), chance(2) ? bounded(2) : i32());
        }
        QJsonObject result{{QStringLiteral("info"), info},
                           {QStringLiteral("calibration"), calibration},
                           {QStringLiteral("settings"), settings}};
        if (chance(2))
            result.insert(QStringLiteral("eGain"),
                          QJsonObject{{QString::number(bounded(2)), floatBits()}});
        if (chance(4))
            result.insert(QStringLiteral("overscan"),
                          QJsonObject{{QStringLiteral("pixelsX"), u32()}, {QStringLiteral("pixelsY"), bounded(9000)}});

        const QString object = QStringLiteral("sensor%1").arg(index);
        // Faults name the sensor object only half the time, and an arg of -1 means no "arg" key,
        // so a fault hits every matching call.
        const auto addFault = [&](const char* op, int arg = -1) {
            QJsonObject fault{{QStringLiteral("op"), QLatin1String(op)},
                              {QStringLiteral("effect"), QStringLiteral("fail")}};
            if (chance(2))
                fault.insert(QStringLiteral("object"), object);
            if (arg >= 0)
                fault.insert(QStringLiteral("arg"), arg);
            faults.append(fault);
        };
        if (chance(6))
            addFault("queryInfo");
        if (chance(6))
            addFault("queryCalibration");
        if (chance(6))
            addFault("querySetting", bounded(16));
        if (chance(6))
            addFault("queryEGain");
        // The two get calls fail more rarely (one in ten) than the four query calls (one in six).
        if (chance(10))
            addFault("getInfo");
        if (chance(10))
            addFault("getCalibration");
        return result;
    }

    QJsonObject camera(const QString& serial, bool onNetwork)
    {
        static const int models[] = {0, 3, 4, 8, 9, 2, -1};
        QJsonArray faults;
        QJsonArray capabilities;
        // Network cameras always get capability 7, as does the network camera in
        // passphraseNeverLeaves.
        if (chance(2) || onNetwork)
            capabilities.append(7);
        if (chance(2))
            capabilities.append(0);
        if (chance(5))
            capabilities.append(bounded(32));
        QJsonObject entry{{QStringLiteral("serial"), serial},
                          {QStringLiteral("model"), models[bounded(7)]},
                          {QStringLiteral("firmwareRevision"), u32()},
                          {QStringLiteral("wifiRevision"), bounded(100)},
                          {QStringLiteral("capabilities"), capabilities},
                          {QStringLiteral("connectionManager"), !chance(6)},
                          {QStringLiteral("factory"), !chance(6)},
                          // The SDK's text buffer holds 254 bytes; longer texts are cut.
                          {QStringLiteral("connection"), chance(6) ? QString(200, QChar(0x6708)) : text(254)}};
        QJsonArray sensors;
        // Zero to four sensors, each a null entry one time in six.
        const int count = bounded(5);
        for (int i = 0; i < count; ++i)
            sensors.append(chance(6) ? QJsonValue() : QJsonValue(sensor(i, faults)));
        entry.insert(QStringLiteral("sensors"), sensors);
        // An explicit sensor count, when present, lies between 0 and the number of entries, so it
        // can be smaller than the list.
        if (chance(5))
            entry.insert(QStringLiteral("sensorCount"), bounded(count + 1));
        // No filter wheel, a wheel with only a model (255 one time in three), or a model with up
        // to five names, some of them null.
        switch (bounded(3)) {
        case 0: break;
        case 1:
            entry.insert(QStringLiteral("filterWheel"),
                         QJsonObject{{QStringLiteral("model"), chance(3) ? 255 : bounded(40)}});
            break;
        default: {
            QJsonArray names;
            for (int i = bounded(6); i > 0; --i)
                names.append(chance(5) ? QJsonValue() : QJsonValue(text(60)));
            entry.insert(QStringLiteral("filterWheel"),
                         QJsonObject{{QStringLiteral("model"), bounded(40)},
                                     {QStringLiteral("wheels"), names}});
        }
        }
        if (chance(2))
            entry.insert(QStringLiteral("adaptiveOptics"),
                         QJsonObject{{QStringLiteral("model"), chance(3) ? 255 : bounded(4)}});
        // Network cameras always have a network block; the passphrase is a prefix of 0 to 20 of
        // DistinctPassphrase's 20 characters, sometimes followed by 22 é (44 bytes).
        if (chance(2) || onNetwork)
            entry.insert(QStringLiteral("network"),
                         QJsonObject{{QStringLiteral("mode"), chance(8) ? 9 : bounded(5)},
                                     {QStringLiteral("ssid"), text(32)},
                                     {QStringLiteral("passphrase"),
                                      QString::fromLatin1(DistinctPassphrase.left(bounded(21)))
                                          + (chance(3) ? QString(22, QChar(0x00E9)) : QString())},
                                     {QStringLiteral("isHex"), chance(2)}});
        // Camera-level faults name the object "camera", unlike the sensor faults, which name a
        // sensor or nothing.
        const auto cameraFault = [&](const char* op) {
            faults.append(QJsonObject{{QStringLiteral("op"), QLatin1String(op)},
                                      {QStringLiteral("object"), QStringLiteral("camera")},
                                      {QStringLiteral("effect"), QStringLiteral("fail")}});
        };
        for (const char* op : {"queryStatus", "queryInfo", "getConnectionDetails", "getNetworkConfig",
                               "hasCapability", "getCameraInfo", "getCameraModel"}) {
            if (chance(12))
                cameraFault(op);
        }
        for (const char* op : {"getSensor", "getFilterWheel", "getAdaptiveOptics"}) {
            if (chance(15))
                cameraFault(op);
        }
        // Wheel-name and model faults carry no object, so they hit such calls on any object.
        if (chance(12))
            faults.append(QJsonObject{{QStringLiteral("op"), QStringLiteral("getWheelName")},
                                      {QStringLiteral("effect"), QStringLiteral("fail")}});
        if (chance(12))
            faults.append(QJsonObject{{QStringLiteral("op"), QStringLiteral("getModel")},
                                      {QStringLiteral("effect"), QStringLiteral("fail")}});
        // The "faults" key is written only when at least one fault was drawn.
        if (!faults.isEmpty())
            entry.insert(QStringLiteral("faults"), faults);
        return entry;
    }

    QRandomGenerator random;
};

// A copy of the terminal program beside the simulator, run in a folder of its own.
class Terminal {
public:
    // The program and the simulator library are copied into program/ under their own file names,
    // so the program runs beside the simulator inside a temporary folder removed with this object.
    Terminal()
    {
        QDir(dir.path()).mkpath(QStringLiteral("program"));
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        // Under the platform's own names (vozavi-cli.exe and kvapi.dll on Windows).
        QFile::copy(QStringLiteral(VOZAVI_CLI_PATH), path(programName()));
        QFile::copy(SimSdk::libraryPath(), path(QStringLiteral("program/") + libraryName()));
    }
    static QString libraryName() { return QFileInfo(SimSdk::libraryPath()).fileName(); }
    static QString programName()
    {
        return QStringLiteral("program/") + QFileInfo(QStringLiteral(VOZAVI_CLI_PATH)).fileName();
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    struct Result {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // HOME and the XDG folders point into the temporary folder so settings and update history stay
    // out of the user's own; the scenario and the trace file reach the simulator through KVSIM_
    // variables.
    Result run(const QStringList& arguments, const QString& scenario) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("KVSIM_SCENARIO"), scenario);
        env.insert(QStringLiteral("KVSIM_TRACE"), path(QStringLiteral("trace.txt")));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(path(programName()), arguments);
        // Closing stdin means a prompt reads end of input instead of waiting until the timeout.
        process.closeWriteChannel();
        Result result;
        // After five minutes the process is killed, and a crashed or killed run reports exit code
        // -1.
        if (!process.waitForFinished(300000))
            process.kill();
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    // Returns the file's path even when it could not be opened.
    QString writeScenario(const QString& name, const QJsonObject& scenario) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(scenario).toJson());
        return file.fileName();
    }

    QTemporaryDir dir;
};

}   // namespace

class TestCameraTwin : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void passphraseNeverLeaves();
    void flashIsReadWithTheProtectionSet();
    void regionStates_data();
    void regionStates();
    void bootStateAfterEachWayAnUpdateEnds_data();
    void bootStateAfterEachWayAnUpdateEnds();
    void bootStateFromHistory_data();
    void bootStateFromHistory();
    void regionTwinVerifiesAsTheCamera();
    void terminalTwinAndReplay();
    void terminalStatus();

private:
    // Captures every available camera of the scenario and replays each twin; the window's
    // reading of the replayed camera must be the camera's own, byte for byte and call for call.
    void checkRoundTrip(const QByteArray& scenario);
};

void TestCameraTwin::roundTrip_data()
{
    QTest::addColumn<QByteArray>("scenario");
    // Rows: the built-in demo, each fixture scenario, and 300 generated scenarios with seeds 1 to
    // 300.
    QTest::newRow("demo") << QByteArray();
    const QDir fixtures(QStringLiteral(VOZAVI_TEST_FIXTURES "/scenarios"));
    for (const QString& name : fixtures.entryList({QStringLiteral("*.json")}, QDir::Files))
        QTest::newRow(qPrintable(QStringLiteral("fixture ") + name))
            << readFile(fixtures.filePath(name));
    for (quint32 seed = 1; seed <= 300; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed)))
            << QJsonDocument(Generator(seed).scenario()).toJson();
}

void TestCameraTwin::roundTrip()
{
    QFETCH(QByteArray, scenario);
    checkRoundTrip(scenario);
}

// Every available camera is read and captured while the original simulator lives; the scope ends
// it before any replay simulator is made.
void TestCameraTwin::checkRoundTrip(const QByteArray& scenario)
{
    struct Captured {
        Found found;
        Reading reading;
        QJsonObject twin;
    };
    QVector<Captured> captured;
    {
        SimSdk original(scenario);
        QVERIFY(original.isLoaded());
        // The scenario must load without any messages, as each twin must below.
        QCOMPARE(original.loadMessages(), QStringList());
        for (const FoundCamera& found : discoverCameras(original.gateway())) {
            if (!found.available)
                continue;
            // The reading happens before the capture, and readAsWindow clears the trace, so the
            // capture's calls are in neither reading.
            Captured entry{{found.connection, found.serial}, {}, {}};
            entry.reading = readAsWindow(original, found.camera, found.connection);
            // Empty options capture no flash; the path is passed to the capture but nothing is
            // saved there.
            const CameraTwin twin = captureCameraTwin(found.camera, found.connection, {},
                                                      original.filePath(QStringLiteral("t.json")));
            QCOMPARE(twin.problem, QString());
            entry.twin = twin.scenario;
            captured.append(entry);
        }
    }
    // Fails a scenario with no available camera, since nothing would then be compared.
    QVERIFY(!captured.isEmpty());
    for (const Captured& entry : qAsConst(captured)) {
        const QByteArray twinText = QJsonDocument(entry.twin).toJson();
        SimSdk replay(twinText);
        QCOMPARE(replay.loadMessages(), QStringList());
        kv::ICamera* camera = findCamera(replay.gateway(), entry.found);
        QVERIFY2(camera, qPrintable(entry.found.serial));
        const Reading reading = readAsWindow(replay, camera, entry.found.connection);
        // Compared as strings so that a mismatch prints readable JSON.
        QCOMPARE(QString::fromUtf8(reading.json), QString::fromUtf8(entry.reading.json));
        // The replay must make the same calls in the same order, so the twin answers exactly what
        // the reading asked.
        QCOMPARE(reading.trace, entry.reading.trace);
        // The twin text is checked for the passphrase's first eight characters, so prefixes
        // shorter than eight go unchecked.
        QVERIFY(!twinText.contains(DistinctPassphrase.left(8)));
    }
}

void TestCameraTwin::passphraseNeverLeaves()
{
    // A camera with a distinctive passphrase: neither the twin, its trace nor the replay's
    // reading holds it; the twin's placeholder has its length and its Hex flag.
    const QJsonObject scenario{
        {QStringLiteral("network"),
         QJsonArray{QJsonObject{{QStringLiteral("serial"), QStringLiteral("GX-1")},
                                {QStringLiteral("capabilities"), QJsonArray{7}},
                                {QStringLiteral("network"),
                                 QJsonObject{{QStringLiteral("mode"), 4},
                                             {QStringLiteral("ssid"), QStringLiteral("Dome")},
                                             {QStringLiteral("passphrase"),
                                              QString::fromLatin1(DistinctPassphrase)},
                                             {QStringLiteral("isHex"), true}}}}}}};
    SimSdk sim(scenario);
    kv::ICamera* camera = sim.networkCamera();
    QVERIFY(camera);
    const QString path = sim.filePath(QStringLiteral("twin.json"));
    const CameraTwin twin = captureCameraTwin(camera, CameraConnection::Network, {}, path);
    // An empty string from saveCameraTwin means the save succeeded.
    QCOMPARE(saveCameraTwin(twin, path), QString());
    const QByteArray saved = readFile(path);
    QVERIFY(!saved.contains(DistinctPassphrase));
    QVERIFY(!readFile(sim.tracePath()).contains(DistinctPassphrase));
    const QJsonObject network = QJsonDocument::fromJson(saved)
                                    .object()[QStringLiteral("network")]
                                    .toArray()
                                    .at(0)
                                    .toObject()[QStringLiteral("network")]
                                    .toObject();
    // The placeholder keeps the passphrase's UTF-8 length (20 bytes) but not its text.
    QCOMPARE(network[QStringLiteral("passphrase")].toString().toUtf8().size(),
             DistinctPassphrase.size());
    QCOMPARE(network[QStringLiteral("isHex")].toBool(), true);
    QCOMPARE(network[QStringLiteral("ssid")].toString(), QStringLiteral("Dome"));

    // The terminal program: the twin with its flash, the support report, the status and info
    // of the camera and of its twin, and the simulator's trace of all of them.
    Terminal terminal;
    const QString scenarioPath = terminal.writeScenario(QStringLiteral("owner.json"), scenario);
    const QString twinPath = terminal.path(QStringLiteral("twin.json"));
    QByteArray printed;
    // Collects stdout and stderr of every run, so the last check covers all printed output.
    const auto run = [&](const QStringList& arguments, const QString& from) {
        const Terminal::Result result = terminal.run(arguments, from);
        printed += result.out + result.err;
        return result.exitCode;
    };
    // Capturing with "--flash all" also writes twin.flash beside twin.json, which the file loop
    // below requires to be non-empty.
    QCOMPARE(run({QStringLiteral("twin"), QStringLiteral("--camera"), QStringLiteral("GX-1"),
                  QStringLiteral("--output"), twinPath, QStringLiteral("--flash"),
                  QStringLiteral("all")},
                 scenarioPath),
             0);
    const QString report = terminal.path(QStringLiteral("report.txt"));
    QCOMPARE(run({QStringLiteral("report"), QStringLiteral("--output"), report}, scenarioPath), 0);
    // status and info run against both the real scenario and the twin, and every one of these runs
    // also writes to the shared trace file.
    for (const QString& from : {scenarioPath, twinPath}) {
        QCOMPARE(run({QStringLiteral("status"), QStringLiteral("--camera"), QStringLiteral("GX-1")},
                     from),
                 0);
        QCOMPARE(run({QStringLiteral("info"), QStringLiteral("GX-1"), QStringLiteral("--json"),
                      QStringLiteral("--region")},
                     from),
                 0);
    }
    // Each file must exist and be non-empty before its contents are checked, because readFile
    // turns a missing file into empty bytes that would hold no passphrase.
    for (const QString& file : {twinPath, terminal.path(QStringLiteral("twin.flash")), report,
                                terminal.path(QStringLiteral("trace.txt"))}) {
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
        QVERIFY2(!readFile(file).contains(DistinctPassphrase), qPrintable(file));
    }
    QVERIFY(!printed.contains(DistinctPassphrase));
}

void TestCameraTwin::flashIsReadWithTheProtectionSet()
{
    // Reading asks for no unlock: the protected flash answers every read of a whole capture.
    firmwarerig::Rig rig(0);
    // A model 0 rig whose flash starts protected.
    QCOMPARE(rig.status(), kv::Factory::FlashStatusProtected);
    rig.sim.clearTrace();
    TwinOptions options;
    options.flash = TwinFlash::All;
    const CameraTwin twin =
        captureCameraTwin(rig.sim.usbCamera(), CameraConnection::Usb, options,
                          rig.dir.filePath(QStringLiteral("twin.json")));
    QCOMPARE(twin.problem, QString());
    // The captured image equals the whole flash, so every read succeeded without unlocking.
    QCOMPARE(twin.flashImage, rig.flash());
    // No flash command and no write were traced, and the protection is the same afterwards.
    QCOMPARE(rig.sim.traceMatching(QStringLiteral("flashCommand")), QStringList());
    QCOMPARE(rig.sim.traceMatching(QStringLiteral("writeFlash")), QStringList());
    QCOMPARE(rig.status(), kv::Factory::FlashStatusProtected);
}

void TestCameraTwin::regionStates_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QString>("expected");
    // Wraps one firmwarerig fault as a one-element list, with arg -1 for none.
    const auto fault = [](const char* op, int nth, const char* effect, int arg = -1) {
        return QJsonArray{firmwarerig::fault(op, nth, effect, arg)};
    };
    QTest::newRow("new camera") << "none" << QJsonArray() << "empty";
    QTest::newRow("successful update") << "update" << QJsonArray() << "bootable";
    // The word is cleared first and the region's first sector erased next: a run that stops in
    // between leaves the region invalidated, one that stops later leaves it erased.
    QTest::newRow("cancelled after the invalidation")
        << "cancel at invalidation" << QJsonArray() << "invalidated";
    QTest::newRow("first erase fails") << "update" << fault("flashCommand", 0, "fail", 2)
                                       << "invalidated";
    QTest::newRow("cancelled during the upload") << "cancel at upload" << QJsonArray() << "empty";
    QTest::newRow("write fails during the upload")
        << "update" << fault("writeFlash", 40, "fail") << "empty";
    QTest::newRow("read-back fails") << "update" << fault("readFlash", 30, "fail") << "empty";
    // No update runs, and a failing first read makes the head's state unknown, not empty.
    QTest::newRow("read of the head fails") << "none" << fault("readFlash", 0, "fail") << "unknown";
}

void TestCameraTwin::regionStates()
{
    QFETCH(QString, how);
    QFETCH(QJsonArray, faults);
    QFETCH(QString, expected);
    firmwarerig::Rig rig(0, faults);
    // Only rows beginning with "cancel" install the handler, which cancels at the first message
    // that starts with the phase's text.
    const QString cancelAt = how == QLatin1String("cancel at invalidation")
                               ? QStringLiteral("Invalidating the previous firmware image")
                               : QStringLiteral("Uploading Flash Sectors");
    if (how.startsWith(QLatin1String("cancel")))
        rig.onMessage = [&rig, cancelAt](const QString& text) {
            if (text.startsWith(cancelAt))
                rig.controller.cancel();
        };
    // "none" runs no update, so the state is that of a new camera or of the injected fault alone.
    if (how != QLatin1String("none"))
        rig.run(rig.writeFirmware(firmwarerig::bitFile(0, 200000)));
    // The second argument matches the model the rig was built with.
    QCOMPARE(regionStateName(readRegionState(rig.simCamera, 0)), expected);
}

// Updates as both programs run them (a firmware session with its history), one after another on
// one camera; then what the window, the support report and `status` say the camera boots.
void TestCameraTwin::bootStateAfterEachWayAnUpdateEnds_data()
{
    // Each run: "ok", "cancel <phase>" (at the phase's first percentage, or as the invalidation
    // starts), "decline" (at the question) or "refused" (a file of another model).
    QTest::addColumn<QStringList>("runs");
    // Faults go to the single camera and apply to every run of the row.
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QString>("head");   // what the head alone says
    QTest::addColumn<QString>("expected");
    const auto fault = [](const char* op, int nth, const char* effect, int arg = -1) {
        return QJsonArray{firmwarerig::fault(op, nth, effect, arg)};
    };
    const QJsonArray none;
    QTest::newRow("new camera") << QStringList() << none << "empty"
                                << "empty";
    QTest::newRow("successful update") << QStringList{"ok"} << none << "bootable"
                                       << "bootable";
    // The word is cleared first and the region's first sector erased next: a run that stops in
    // between leaves a cleared word; one that stops later an erased head, which only the history
    // tells from a camera never updated.
    QTest::newRow("cancelled right after the invalidation")
        << QStringList{"cancel Invalidating"} << none << "invalidated"
        << "invalidated";
    // Each cancelled phase after the invalidation leaves an erased head that the history turns
    // into "invalidated".
    QTest::newRow("cancelled during the erase")
        << QStringList{"cancel Erasing"} << none << "empty"
        << "invalidated";
    QTest::newRow("cancelled during the upload")
        << QStringList{"cancel Uploading"} << none << "empty"
        << "invalidated";
    QTest::newRow("cancelled during the read-back")
        << QStringList{"cancel Validating"} << none << "empty"
        << "invalidated";
    QTest::newRow("first erase fails") << QStringList{"ok"} << fault("flashCommand", 0, "fail", 2)
                                       << "invalidated"
                                       << "invalidated";
    QTest::newRow("third erase fails") << QStringList{"ok"} << fault("flashCommand", 3, "fail", 2)
                                       << "empty"
                                       << "invalidated";
    QTest::newRow("write fails during the upload")
        << QStringList{"ok"} << fault("writeFlash", 40, "fail") << "empty"
        << "invalidated";
    QTest::newRow("read-back fails") << QStringList{"ok"} << fault("readFlash", 30, "fail")
                                     << "empty"
                                     << "invalidated";
    // A cancel during the upload whose protection restore is ignored still ends as invalidated,
    // not bootable.
    QTest::newRow("protection not restored")
        << QStringList{"cancel Uploading"} << fault("flashCommand", 2, "ignore", 1) << "empty"
        << "invalidated";
    // The failed unlock writes nothing, yet the history still reports the camera as invalidated.
    QTest::newRow("unlock fails: nothing written") << QStringList{"ok"}
                                                   << fault("flashCommand", 1, "fail", 1)
                                                   << "empty"
                                                   << "invalidated";
    // Runs that touched nothing leave what was there.
    QTest::newRow("declined at the question") << QStringList{"decline"} << none << "empty"
                                              << "empty";
    QTest::newRow("file refused") << QStringList{"refused"} << none << "empty"
                                  << "empty";
    // A declined run after a good update leaves the camera bootable.
    QTest::newRow("update, then declined")
        << QStringList{"ok", "decline"} << none << "bootable"
        << "bootable";
    QTest::newRow("cancelled, then declined")
        << QStringList{"cancel Uploading", "decline"} << none << "empty"
        << "invalidated";
    QTest::newRow("cancelled, then updated")
        << QStringList{"cancel Uploading", "ok"} << none << "bootable"
        << "bootable";
    // A later run decides, so a cancel after a good update turns bootable into invalidated.
    QTest::newRow("updated, then cancelled")
        << QStringList{"ok", "cancel Erasing"} << none << "empty"
        << "invalidated";
    QTest::newRow("read of the head fails")
        << QStringList() << fault("readFlash", 0, "fail") << "unknown"
        << "unknown";
}

// All runs share one history file, so each later run and the final boot state see every earlier
// record.
void TestCameraTwin::bootStateAfterEachWayAnUpdateEnds()
{
    QFETCH(QStringList, runs);
    QFETCH(QJsonArray, faults);
    QFETCH(QString, head);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto write = [&dir](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return file.fileName();
    };
    // A 200000-byte model 0 image for the camera, and a small model 4 image that the "refused"
    // runs use as a file of another model.
    const QString good = write(QStringLiteral("model0.bit"), firmwarerig::bitFile(0, 200000));
    const QString otherModel = write(QStringLiteral("model4.bit"), firmwarerig::bitFile(4, 2000));
    SimSdk sim(QJsonObject{
        {QStringLiteral("usb"),
         QJsonArray{QJsonObject{{QStringLiteral("serial"), QStringLiteral("KV-7")},
                                {QStringLiteral("model"), 0},
                                {QStringLiteral("faults"), faults}}}}});
    // The region and boot state are read through the factory interface of the same camera that the
    // sessions update.
    auto* camera = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    QVERIFY(camera);
    const UpdateHistory history(dir.filePath(QStringLiteral("history.jsonl")));
    for (const QString& run : qAsConst(runs)) {
        FirmwareSession session(history);
        session.lockFolder = dir.filePath(QStringLiteral("locks"));
        FirmwareController& controller = session.controller();
        // Pauses are skipped so the test runs without waiting; only "decline" answers no to the
        // question.
        controller.sleepMilliseconds = [](int) {};
        controller.askConfirmation = [run] { return run != QLatin1String("decline"); };
        // The phase name is the run's second word: "cancel Erasing" gives "Erasing", while "ok",
        // "decline" and "refused" give an empty string.
        const QString cancelIn = run.section(QLatin1Char(' '), 1);
        // Cancels at the named phase's first report with a nonzero percent, or at once for
        // Invalidating; the session as context object ends the connection along with the session.
        QObject::connect(&session, &FirmwareSession::progressed, &session,
                         [&](const UpdateProgress& progress) {
                             if (updatePhaseName(progress.phase) == cancelIn
                                 && (progress.percent
                                     || progress.phase == UpdatePhase::Invalidating))
                                 controller.cancel();
                         });
        session.run(sim.usbCamera(), QStringLiteral("KV-7"), QStringLiteral("usb"),
                    FirmwareImageSource::file(run == QLatin1String("refused") ? otherModel : good));
    }
    // The head alone, then the head read together with KV-7's history.
    QCOMPARE(regionStateName(readRegionState(camera, 0)), head);
    QCOMPARE(regionStateName(readBootState(camera, QStringLiteral("KV-7"), history.read())),
             expected);
    // Another camera's runs say nothing about this one.
    QCOMPARE(regionStateName(readBootState(camera, QStringLiteral("KV-8"), history.read())),
             head);
}

// The history's part, alone: which of the camera's records is its last update, and what an
// erased head is after it.
void TestCameraTwin::bootStateFromHistory_data()
{
    QTest::addColumn<QStringList>("records");   // "serial outcome run|-|unlocked", oldest first
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("lastOutcome");   // of lastUpdateOf; empty: none

    QTest::newRow("no history") << QStringList() << "empty"
                                << "empty"
                                << "";
    QTest::newRow("interrupted run") << QStringList{"KV-1 interrupted run"} << "empty"
                                     << "invalidated"
                                     << "interrupted";
    QTest::newRow("run still going elsewhere") << QStringList{"KV-1 started run"} << "empty"
                                               << "invalidated"
                                               << "started";
    QTest::newRow("failed after its unlock, one-line record")
        << QStringList{"KV-1 failed unlocked"} << "empty"
        << "invalidated"
        << "failed";
    QTest::newRow("failed before the question") << QStringList{"KV-1 failed -"} << "empty"
                                                << "empty"
                                                << "";
    QTest::newRow("aborted and refused runs touched nothing")
        << QStringList{"KV-1 aborted -", "KV-1 refused -"} << "empty"
        << "empty"
        << "";
    QTest::newRow("refused after a cancelled run")
        << QStringList{"KV-1 cancelled run", "KV-1 refused -"} << "empty"
        << "invalidated"
        << "cancelled";
    QTest::newRow("succeeded after a failed run")
        << QStringList{"KV-1 failed run", "KV-1 succeeded run"} << "empty"
        << "empty"
        << "succeeded";
    QTest::newRow("another camera's failed run")
        << QStringList{"KV-1 succeeded run", "KV-2 failed run"} << "empty"
        << "empty"
        << "succeeded";
    QTest::newRow("a bootable head stands") << QStringList{"KV-1 failed run"} << "bootable"
                                            << "bootable"
                                            << "failed";
    QTest::newRow("a cleared word stands") << QStringList{"KV-1 succeeded run"} << "invalidated"
                                           << "invalidated"
                                           << "succeeded";
    QTest::newRow("an unknown head stands") << QStringList{"KV-1 failed run"} << "unknown"
                                            << "unknown"
                                            << "failed";
}

void TestCameraTwin::bootStateFromHistory()
{
    QFETCH(QStringList, records);
    QFETCH(QString, head);
    QFETCH(QString, expected);
    QFETCH(QString, lastOutcome);

    QVector<UpdateRecord> history;
    for (const QString& line : qAsConst(records)) {
        // Each record line splits into serial, outcome and a third word: "run" gives a run id,
        // "unlocked" adds the unlock message, and "-" neither.
        const QStringList parts = line.split(QLatin1Char(' '));
        UpdateRecord record;
        record.serial = parts.at(0);
        record.outcome = parts.at(1);
        // Every record starts with the status-check message, so only the unlock message and the
        // run id tell records apart.
        record.messages = QStringList{QStringLiteral("Checking status of Camera's Flash I/O...")};
        if (parts.at(2) == QLatin1String("run"))
            record.run = QStringLiteral("run-%1").arg(history.size());
        else if (parts.at(2) == QLatin1String("unlocked"))
            record.messages.append(QStringLiteral("Unlocking Flash memory for bulk I/O..."));
        history.append(record);
    }
    // From the rows: "failed -", "aborted -" and "refused -" count as no update, while "KV-1
    // cancelled run" followed by "KV-1 refused -" gives "cancelled", and KV-2's records are never
    // chosen.
    const std::optional<UpdateRecord> last = lastUpdateOf(history, QStringLiteral("KV-1"));
    QCOMPARE(last ? last->outcome : QString(), lastOutcome);
    const QHash<QString, firmware::RegionState> states{
        {QStringLiteral("empty"), firmware::RegionState::Empty},
        {QStringLiteral("bootable"), firmware::RegionState::Bootable},
        {QStringLiteral("invalidated"), firmware::RegionState::Invalidated},
        {QStringLiteral("unknown"), firmware::RegionState::Unknown}};
    // An erased head with a last update becomes invalidated, while bootable, invalidated and
    // unknown heads stand whatever the history holds.
    QCOMPARE(regionStateName(bootState(states.value(head), last)), expected);
}

void TestCameraTwin::regionTwinVerifiesAsTheCamera()
{
    // An updated camera captured with its update region: on the twin the programmed file
    // verifies and the region says the same as on the camera.
    firmwarerig::Rig rig(4);
    // A 300000-byte model 4 image, programmed before the capture.
    const QString file = rig.writeFirmware(firmwarerig::bitFile(4, 300000));
    rig.run(file);
    QCOMPARE(regionStateName(readRegionState(rig.simCamera, 4)), QStringLiteral("bootable"));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("owner.json"));
    TwinOptions options;
    options.flash = TwinFlash::Region;
    qint64 lastDone = 0;
    // Keeps the last byte count reported and keeps going while done has not passed total.
    options.progress = [&lastDone](qint64 done, qint64 total) {
        lastDone = done;
        return done <= total;
    };
    const CameraTwin twin = captureCameraTwin(rig.sim.usbCamera(), CameraConnection::Usb,
                                              options, path);
    QCOMPARE(twin.problem, QString());
    // The region capture of this model reports 4 MiB in the end.
    QCOMPARE(lastDone, qint64(4 * 1024 * 1024));
    QCOMPARE(saveCameraTwin(twin, path), QString());
    // Saving writes owner.flash beside owner.json.
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("owner.flash"))));

    SimSdk replay(SimSdk::ScenarioFile{path});
    QCOMPARE(replay.loadMessages(), QStringList());
    auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(replay.usbCamera());
    QVERIFY(factory);
    QCOMPARE(regionStateName(readRegionState(factory, 4)), QStringLiteral("bootable"));
    QString detail;
    QCOMPARE(regionMatchName(compareRegionWithFile(factory, 4, file, &detail)),
             QStringLiteral("matches"));
    // A file the camera does not hold is told apart on the twin as well.
    const QString other = rig.writeFirmware(firmwarerig::bitFile(4, 300001));
    QCOMPARE(regionMatchName(compareRegionWithFile(factory, 4, other, &detail)),
             QStringLiteral("differs"));
}

void TestCameraTwin::terminalTwinAndReplay()
{
    Terminal terminal;
    const QString scenario = QStringLiteral(VOZAVI_TEST_FIXTURES "/scenarios/network-hex.json");
    const QString output = terminal.path(QStringLiteral("owner.json"));
    const QStringList twinArguments{QStringLiteral("twin"), QStringLiteral("--camera"),
                                    QStringLiteral("GX-30877"), QStringLiteral("--output"),
                                    output};
    const Terminal::Result saved = terminal.run(twinArguments, scenario);
    // Prints the program's stderr when the capture fails.
    QVERIFY2(saved.exitCode == 0, saved.err.constData());

    // The same document from the camera and from its twin.
    const QStringList info{QStringLiteral("info"), QStringLiteral("GX-30877"),
                           QStringLiteral("--json")};
    const Terminal::Result original = terminal.run(info, scenario);
    const Terminal::Result replayed = terminal.run(info, output);
    QCOMPARE(original.exitCode, 0);
    QCOMPARE(replayed.exitCode, 0);
    QCOMPARE(replayed.err, QByteArray());   // capturedBy is no unknown key
    QCOMPARE(replayed.out, original.out);

    const QJsonObject capturedBy =
        QJsonDocument::fromJson(readFile(output)).object()[QStringLiteral("capturedBy")].toObject();
    QVERIFY(capturedBy[QStringLiteral("sdkLibrary")].toString().endsWith(Terminal::libraryName()));
    QVERIFY(capturedBy[QStringLiteral("time")].toString().endsWith(QLatin1Char('Z')));
    QVERIFY(!capturedBy[QStringLiteral("program")].toString().isEmpty());

    // An existing twin is kept unless --force; a usage error and an unknown camera have their
    // codes.
    const QByteArray before = readFile(output);
    // Without --force an existing twin is left untouched, exits with code 1 and writes no flash
    // file.
    QCOMPARE(terminal.run(twinArguments + QStringList{QStringLiteral("--flash"), QStringLiteral("region")},
                          scenario)
                 .exitCode,
             1);
    QCOMPARE(readFile(output), before);
    QVERIFY(!QFile::exists(terminal.path(QStringLiteral("owner.flash"))));
    const Terminal::Result forced =
        terminal.run(twinArguments + QStringList{QStringLiteral("--force"), QStringLiteral("--flash"), QStringLiteral("region")},
                     scenario);
    QCOMPARE(forced.exitCode, 0);
    QVERIFY(forced.err.contains("Reading flash: 100%"));
    // The forced region capture reports progress on stderr and writes an 8 MiB flash file.
    QCOMPARE(QFileInfo(terminal.path(QStringLiteral("owner.flash"))).size(), qint64(8 * 1024 * 1024));
    // An unknown --flash value is a usage error, code 2, and an unknown camera gives code 3.
    QCOMPARE(terminal.run(twinArguments + QStringList{QStringLiteral("--flash"), QStringLiteral("some")},
                          scenario)
                 .exitCode,
             2);
    QCOMPARE(terminal.run({QStringLiteral("twin"), QStringLiteral("--camera"), QStringLiteral("NOPE"),
                           QStringLiteral("--output"), terminal.path(QStringLiteral("x.json"))},
                          scenario)
                 .exitCode,
             3);

    // info gains the region's state only when asked.
    const Terminal::Result region = terminal.run(info + QStringList{QStringLiteral("--region")}, scenario);
    QCOMPARE(region.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(region.out).object()[QStringLiteral("updateRegion")].toString(),
             QStringLiteral("empty"));
    // A twin of the region alone keeps its factory half erased: with the whole flash reading
    // alike, no read can be told apart from the one before it, and the state is not claimed.
    const Terminal::Result replayedRegion =
        terminal.run(info + QStringList{QStringLiteral("--region")}, output);
    QCOMPARE(replayedRegion.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(replayedRegion.out).object()[QStringLiteral("updateRegion")].toString(),
             QStringLiteral("unknown"));
    // Without --region the key is there, null: info reads no flash unless asked to.
    const QJsonObject plain = QJsonDocument::fromJson(replayed.out).object();
    QVERIFY(plain.contains(QStringLiteral("updateRegion")));
    QVERIFY(plain[QStringLiteral("updateRegion")].isNull());
}

void TestCameraTwin::terminalStatus()
{
    Terminal terminal;
    // A model 0 camera whose flash image lives in kv9.flash.
    const QJsonObject camera{{QStringLiteral("serial"), QStringLiteral("KV-9")},
                             {QStringLiteral("model"), 0},
                             {QStringLiteral("flash"),
                              QJsonObject{{QStringLiteral("image"), QStringLiteral("kv9.flash")}}}};
    const QString scenario = terminal.writeScenario(
        QStringLiteral("scenario.json"), QJsonObject{{QStringLiteral("usb"), QJsonArray{camera}}});
    const QStringList status{QStringLiteral("status"), QStringLiteral("--camera"),
                             QStringLiteral("KV-9")};
    // Before any update the region is empty and the history holds nothing for KV-9.
    Terminal::Result result = terminal.run(status, scenario);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains("Update region: empty"), result.out.constData());
    QVERIFY(result.out.contains("Last update: none recorded"));

    const QString file = terminal.path(QStringLiteral("fw.bit"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(firmwarerig::bitFile(0, 5000));
    }
    // --yes answers the question, so the flash runs without input.
    const Terminal::Result flashed = terminal.run(
        {QStringLiteral("flash"), file, QStringLiteral("--camera"), QStringLiteral("KV-9"),
         QStringLiteral("--yes")},
        scenario);
    QVERIFY2(flashed.exitCode == 0, flashed.err.constData());
    // A new process sees the update, so the simulated flash outlives the flashing run, and status
    // compares the region with the file the history names.
    result = terminal.run(status, scenario);
    QVERIFY2(result.out.contains("Update region: bootable"), result.out.constData());
    QVERIFY(result.out.contains("File matches: the update region holds this file"));

    // The file changed since the update: not compared.
    {
        QFile out(file);
        // One appended byte is enough to have the file reported as changed instead of compared,
        // and a removed file is reported as gone.
        QVERIFY(out.open(QIODevice::Append));
        out.write("x");
    }
    result = terminal.run(status, scenario);
    QVERIFY2(result.out.contains("the file changed since the update"), result.out.constData());
    QFile::remove(file);
    result = terminal.run(status, scenario);
    QVERIFY2(result.out.contains("the file is gone"), result.out.constData());

    // A status register that cannot be read: said, with the exit code of a failure, and the
    // rest still told.
    QJsonObject refusing = camera;
    refusing.insert(QStringLiteral("faults"),
                    QJsonArray{firmwarerig::fault("readFlashStatus", 0, "fail")});
    const QString refusingScenario = terminal.writeScenario(
        QStringLiteral("refusing.json"),
        QJsonObject{{QStringLiteral("usb"), QJsonArray{refusing}}});
    result = terminal.run(status, refusingScenario);
    // The unreadable status gives exit code 1, yet status still prints the region line after the
    // protection line.
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.out.startsWith("Flash protection: unknown - the status could not be read: "
                                   "Simulated failure\nUpdate region: bootable"),
             result.out.constData());
    QVERIFY2(result.err.contains("Could not read the flash status of camera KV-9: Simulated "
                                 "failure"),
             result.err.constData());
}

QTEST_MAIN(TestCameraTwin)
#include "tst_cameratwin.moc"
