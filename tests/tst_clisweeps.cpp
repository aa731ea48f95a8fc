// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal program's update where the host dies (crash) or the camera drops off the link
// (disconnect) at a call of the run: the real vozavi-cli, run as a separate process on the
// simulator, once per chosen call of a run without a fault. After each: the factory image in the
// lower half is untouched, a valid synchronisation word stands only over the whole file's data
// (or over the earlier image, untouched), `vozavi-cli history --json` shows a run whose host died
// after its started line as interrupted, a camera that stopped answering was named with what it
// will start, and a following normal update succeeds and `verify` passes.
//
// In the test suite the calls are a seeded sample that always holds the first and last flash
// command, the unlock, the invalidation, the first erase, the synchronisation word's write and
// the last write (tst_outagesweeps takes every call of the run, in process through the same
// session); built as sweep_cli (outside the suite), every call of the run.

#include "bitgen.h"
#include "firmware/flashbackup.h"

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr int Region = 0x100000;   // model 0: the update region starts at 1 MiB
const QByteArray SyncWord("\xAA\x99\x55\x66", 4);
const QString Serial = QStringLiteral("CC-1");
constexpr quint32 Seed = 20261217;
#ifdef VOZAVI_FULL_SWEEPS
constexpr bool FullSweeps = true;
constexpr int RandomCalls = -1;   // every call
#else
constexpr bool FullSweeps = false;
constexpr int RandomCalls = 1;
#endif
// Under AddressSanitizer every start of the program costs several times what it costs in a plain
// build, and the suite runs in both: the sanitizer build runs the host dying on two of the four
// flashes, the plain build on all four.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

const QString Again = QStringLiteral("; reconnect it and run the update again.");
const QString KeepsIt = QStringLiteral("The camera stopped answering before the update changed its "
                                       "firmware. It keeps the firmware it had")
                      + Again;
const QString WhileRelocking = QStringLiteral(
                                   "The camera stopped answering while its flash protection was being restored. It will start "
                                   "the new firmware, but its flash may be left unprotected")
                             + Again;
// The lines that promise the factory firmware: the region then holds no valid word.
const QStringList Factory{
    QStringLiteral("The camera stopped answering during the erase. It will start its factory "
                   "firmware")
        + Again,
    QStringLiteral("The camera stopped answering during the upload. It will start its factory "
                   "firmware")
        + Again,
    QStringLiteral("The camera stopped answering during the verification. It will start its "
                   "factory firmware")
        + Again};

QByteArray firmwareFile(int configurationBytes, std::uint32_t seed)
{
    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(bitgen::HeaderStyle::Current, 0);
    bitstream.configurationBytes = static_cast<std::size_t>(configurationBytes);
    bitstream.seed = seed;
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

QByteArray dataAfterSync(const QByteArray& file)
{
    return file.mid(file.indexOf(SyncWord) + 4);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

struct Run {
    bool killed = false;   // ended by SIGKILL
    int exitCode = -1;
    QString err;
};

// A folder with the scenario, the camera's flash image and status file, the trace and the
// program's data (its update history), and the program run in it.
class Sandbox {
public:
    Sandbox()
    {
        // The user's runtime folder (camera locks) must be private to the user.
        QDir(root.path()).mkdir(QStringLiteral("runtime"));
        QFile::setPermissions(path(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
    }

    QString path(const QString& name) const { return root.filePath(name); }
    QString image() const { return path(QStringLiteral("CC-1.flash")); }
    QString status() const { return image() + QStringLiteral(".status"); }

    void setScenario(const QJsonObject& cameraKeys, const QJsonArray& faults) const
    {
        QJsonObject camera = cameraKeys;
        camera.insert(QStringLiteral("serial"), Serial);
        if (!camera.contains(QStringLiteral("model")))
            camera.insert(QStringLiteral("model"), 0);
        camera.insert(QStringLiteral("flash"), QJsonObject{{QStringLiteral("image"), image()}});
        camera.insert(QStringLiteral("faults"), faults);
        writeAll(path(QStringLiteral("scenario.json")),
                 QJsonDocument(QJsonObject{{QStringLiteral("usb"), QJsonArray{camera}}}).toJson());
    }

    Run run(const QStringList& arguments, QString* out = nullptr) const
    {
        QFile::remove(path(QStringLiteral("trace.txt")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("KVSIM_SCENARIO"), path(QStringLiteral("scenario.json")));
        env.insert(QStringLiteral("KVSIM_TRACE"), path(QStringLiteral("trace.txt")));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(NOSLEEP_PATH));
        // A sanitizer build checks that its run-time comes first; the preloaded sleeps do.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess process;
        process.setProgram(QStringLiteral(VOZAVI_CLI_PATH));
        process.setArguments(arguments);
        process.setWorkingDirectory(root.path());
        process.setProcessEnvironment(env);
        process.start();
        process.closeWriteChannel();
        Run result;
        // A bound for a hung program, not a measure of speed.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            result.err = QStringLiteral("(hung)");
            return result;
        }
        result.killed = process.exitStatus() == QProcess::CrashExit;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.err += QString::fromUtf8(process.readAllStandardError());
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput());
        return result;
    }

    // The camera's calls of the last run, from its trace.
    QStringList cameraCalls() const
    {
        QStringList calls;
        const QString prefix = Serial + QLatin1Char(' ');
        for (const QString& line :
             QString::fromUtf8(readAll(path(QStringLiteral("trace.txt")))).split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix))
                calls << line;
        }
        return calls;
    }

    // The records of `vozavi-cli history --json`: the next program start's view of the history.
    QJsonArray history() const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VOZAVI_CLI_PATH), {QStringLiteral("history"), QStringLiteral("--json")});
        process.waitForFinished(60000);
        return QJsonDocument::fromJson(process.readAllStandardOutput())
            .object()
            .value(QStringLiteral("updates"))
            .toArray();
    }

    QTemporaryDir root;
};

QString operationOf(const QString& call)
{
    return call.section(QLatin1Char(' '), 1).section(QLatin1Char('('), 0, 0);
}

int countOutcome(const QJsonArray& records, const QString& outcome)
{
    int count = 0;
    for (const QJsonValue& record : records)
        count += record.toObject().value(QStringLiteral("outcome")).toString() == outcome;
    return count;
}

}   // namespace

class TestCliSweeps : public QObject {
    Q_OBJECT
private slots:
    void sweep_data();
    void sweep();
    void readFaultsSweep_data();
    void readFaultsSweep();
    void modelReadFaults_data();
    void modelReadFaults();
};

void TestCliSweeps::sweep_data()
{
    QTest::addColumn<QString>("effect");
    QTest::addColumn<int>("reconnectAfterMs");   // -1: the camera stays gone
    QTest::addColumn<bool>("silentRefusals");
    QTest::addColumn<bool>("programmed");   // the region holds an earlier update

    for (const bool silent : {false, true}) {
        for (const bool programmed : {false, true}) {
            const QString where = QStringLiteral("%1, %2")
                                      .arg(programmed ? "programmed region" : "erased region",
                                           silent ? "silent refusals" : "refusals reported");
            if (FullSweeps || !Sanitized || silent == programmed)
                QTest::newRow(qPrintable(QStringLiteral("crash, ") + where))
                    << "crash" << -1 << silent << programmed;
            // In the suite, the camera dropping off on two of the four flashes: the erased one
            // that refuses what it cannot do, the programmed one that ignores it.
            if (!FullSweeps && silent != programmed)
                continue;
            QTest::newRow(qPrintable(QStringLiteral("disconnect, ") + where))
                << "disconnect" << -1 << silent << programmed;
            if (FullSweeps || !silent)
                QTest::newRow(qPrintable(QStringLiteral("disconnect and back after 20 ms, ") + where))
                    << "disconnect" << 20 << silent << programmed;
        }
    }
}

void TestCliSweeps::sweep()
{
    QFETCH(QString, effect);
    QFETCH(int, reconnectAfterMs);
    QFETCH(bool, silentRefusals);
    QFETCH(bool, programmed);

    Sandbox box;
    QVERIFY(box.root.isValid());
    const QJsonObject keys{{QStringLiteral("silentRefusals"), silentRefusals}};
    // A small file: a run of a few hundred calls, so that the whole sweep (sweep_cli) stays
    // within a coffee break; files of several sectors are the controller's sampled sweep's.
    const QByteArray file = firmwareFile(300, 7);
    const QByteArray data = dataAfterSync(file);
    const QString filePath = box.path(QStringLiteral("update.bit"));
    QVERIFY(writeAll(filePath, file));
    const QStringList flash{QStringLiteral("flash"), filePath, QStringLiteral("--camera"), Serial,
                            QStringLiteral("--yes")};
    const QStringList verify{QStringLiteral("verify"), filePath, QStringLiteral("--camera"), Serial};

    // The camera's flash at the start of every run: new, or after an update with another file.
    box.setScenario(keys, {});
    if (programmed) {
        const QString earlier = box.path(QStringLiteral("earlier.bit"));
        QVERIFY(writeAll(earlier, firmwareFile(3000, 99)));
        const Run run = box.run({QStringLiteral("flash"), earlier, QStringLiteral("--camera"),
                                 Serial, QStringLiteral("--yes")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    } else {
        QVERIFY(box.run({QStringLiteral("list")}).exitCode == 0);
    }
    const QByteArray startImage = readAll(box.image());
    const QByteArray startStatus = readAll(box.status());
    QCOMPARE(startImage.size(), 2 * Region);

    // The calls of a run without a fault.
    const Run clean = box.run(flash);
    QVERIFY2(clean.exitCode == 0, qPrintable(clean.err));
    const QStringList calls = box.cameraCalls();
    QVERIFY(calls.size() > 100);
    QVector<int> nths;
    QHash<QString, int> nthOf;
    for (const QString& call : calls)
        nths.append(++nthOf[operationOf(call)]);

    // The calls to put the fault on.
    QVector<int> chosen;
    if (RandomCalls < 0) {
        for (int i = 0; i < calls.size(); ++i)
            chosen.append(i);
    } else {
        const auto first = [&](const QString& text) {
            for (int i = 0; i < calls.size(); ++i) {
                if (calls.at(i).contains(text))
                    return i;
            }
            return -1;
        };
        const auto last = [&](const QString& text) {
            for (int i = calls.size() - 1; i >= 0; --i) {
                if (calls.at(i).contains(text))
                    return i;
            }
            return -1;
        };
        const QString wordWrite = QStringLiteral("writeFlash(%1,4)").arg(Region + 4);
        chosen = {first(QStringLiteral("flashCommand(")),         // the first flash command
                  first(QStringLiteral("flashCommand(1,240)")),   // the unlock
                  first(wordWrite),                               // the invalidation
                  first(QStringLiteral("flashCommand(2,")),       // the first erase
                  last(wordWrite),                                // the synchronisation word
                  last(QStringLiteral("flashCommand(")),          // the relock, the last command
                  last(QStringLiteral("getFlashStatus(")),        // the relock's last status read
                  int(calls.size()) - 1};                         // the program's last call
        QRandomGenerator random(Seed + qHash(QByteArray(QTest::currentDataTag())));
        for (int i = 0; i < RandomCalls; ++i)
            chosen.append(random.bounded(calls.size()));
        QVERIFY(!chosen.contains(-1));
        std::sort(chosen.begin(), chosen.end());
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    }
    const int unlock = calls.indexOf(QRegularExpression(QStringLiteral(".*flashCommand\\(1,240\\).*")));
    // The update's last call on the flash (the relock's last status read): the program records
    // the run's outcome right after it, and its calls after that (letting the camera go) no
    // longer touch the update.
    const int updateEnd = calls.lastIndexOf(QRegularExpression(QStringLiteral(".*[Ff]lash.*")));

    QStringList failures;
    int runs = 0;
    QElapsedTimer timer;
    timer.start();
    for (const int index : chosen) {
        const QString operation = operationOf(calls.at(index));
        const QString what = QStringLiteral("call %1 (%2)").arg(index).arg(calls.at(index));
        QVERIFY(writeAll(box.image(), startImage));
        QVERIFY(writeAll(box.status(), startStatus));
        QJsonObject fault{{QStringLiteral("op"), operation},
                          {QStringLiteral("object"), QStringLiteral("camera")},
                          {QStringLiteral("nth"), nths.at(index)},
                          {QStringLiteral("effect"), effect}};
        if (reconnectAfterMs >= 0)
            fault.insert(QStringLiteral("reconnectAfterMs"), reconnectAfterMs);
        box.setScenario(keys, {fault});
        const QJsonArray recordsAtStart = box.history();
        const int interruptedBefore = countOutcome(recordsAtStart, QStringLiteral("interrupted"));
        const int recordsBefore = recordsAtStart.size();

        const Run faulted = box.run(flash);
        ++runs;
        if (effect == QLatin1String("crash") && !faulted.killed)
            failures << what + QStringLiteral(": the program was not ended (exit %1)").arg(faulted.exitCode);
        // A camera that stays gone fails the update; one that comes back in time may not.
        if (effect == QLatin1String("disconnect") && reconnectAfterMs < 0 && faulted.exitCode == 0
            && index <= updateEnd)
            failures << what + QStringLiteral(": success reported");

        const QByteArray after = readAll(box.image());
        if (after.left(Region) != startImage.left(Region))
            failures << what + QStringLiteral(": the lower half changed");
        const QByteArray region = after.mid(Region);
        const bool newImage = region.mid(8, data.size()) == data;
        if (region.mid(4, 4) == SyncWord && !newImage && region != startImage.mid(Region))
            failures << what + QStringLiteral(": a synchronisation word over other data");

        if (effect == QLatin1String("disconnect") && faulted.exitCode != 0) {
            // The one line that tells the owner, true of the flash.
            // (Without the program's name that starts every line on standard error.)
            const QStringList lines = faulted.err.split(QLatin1Char('\n'))
                                          .filter(QStringLiteral("The camera stopped answering"))
                                          .replaceInStrings(QRegularExpression(
                                                                QStringLiteral("^vozavi-cli: ")),
                                                            QString());
            // A camera that stays gone is named on every run it made fail: the relock fails too,
            // so such a run ends with the protection warning (exit 5), and a run refused before
            // the flash (exit 1 or 3) names it not. One that comes back before the run notices may
            // leave only the failure's own line.
            const bool gone = faulted.exitCode == 5;
            if (reconnectAfterMs < 0 ? lines.size() != (gone ? 1 : 0) : lines.size() > 1)
                failures << what + QStringLiteral(": %1 lines on the camera stopping:\n").arg(lines.size())
                                + faulted.err;
            const QString said = lines.value(0);
            if (said == KeepsIt && region != startImage.mid(Region))
                failures << what + QStringLiteral(": said unchanged over a changed region");
            if (Factory.contains(said) && region.mid(4, 4) == SyncWord)
                failures << what + QStringLiteral(": said factory firmware over a valid word");
            if (said == WhileRelocking && !newImage)
                failures << what + QStringLiteral(": said new firmware without it");
        }

        // The next program start's view of the run: a host that died after the run's started
        // line (written just before the unlock) leaves it interrupted, one that died before
        // leaves nothing, one that died once the update had ended leaves its outcome.
        const QJsonArray records = box.history();
        if (effect == QLatin1String("crash")) {
            const int expected = index >= unlock ? 1 : 0;
            const int interrupted = index >= unlock && index <= updateEnd ? 1 : 0;
            if (countOutcome(records, QStringLiteral("interrupted")) != interruptedBefore + interrupted
                || records.size() != recordsBefore + expected)
                failures << what + QStringLiteral(": %1 records, %2 interrupted (before: %3, %4)").arg(records.size()).arg(countOutcome(records, QStringLiteral("interrupted"))).arg(recordsBefore).arg(interruptedBefore);
        }

        // The owner runs the update again, on the camera as it was left.
        box.setScenario(keys, {});
        const Run again = box.run(flash);
        if (again.exitCode != 0)
            failures << what + QStringLiteral(": the following update exited %1:\n").arg(again.exitCode)
                            + again.err;
        const Run verified = box.run(verify);
        if (verified.exitCode != 0)
            failures << what + QStringLiteral(": verify after it exited %1").arg(verified.exitCode);
        if (readAll(box.image()).left(Region) != startImage.left(Region))
            failures << what + QStringLiteral(": the lower half changed in the following update");
        if (failures.size() > 20)
            break;
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    qInfo("%s: %d calls in the run, %d runs (each followed by an update and a verify), %.1f s",
          QTest::currentDataTag(), int(calls.size()), runs, timer.elapsed() / 1000.0);
}

namespace {

// The commands that read the flash and say what it holds: backup ("Saved"), verify and verify
// --image ("holds"), twin --flash region ("Saved the twin").
const QStringList ReadCommands{QStringLiteral("backup"), QStringLiteral("verify"),
                               QStringLiteral("verify --image"),
                               QStringLiteral("twin --flash region")};

// The camera every run of the read sweep starts with: a factory half, and an update region that
// holds the file as an update leaves it, but for its last byte of data (so that the camera
// differs from the file) and the byte at flash address 0x1F0000 (so that it differs from the
// backup, which holds the rest of the region as the camera does).
struct ReadCamera {
    QByteArray file;
    QByteArray image;
    QByteArray backup;
    int fileDiffersAt = 0;   // flash addresses
    int backupDiffersAt = 0x1F0000;
};

ReadCamera readCamera()
{
    ReadCamera camera;
    camera.file = firmwareFile(3000, 11);
    const QByteArray data = dataAfterSync(camera.file);
    QByteArray factory(Region, '\0');
    for (int i = 0; i < Region; ++i)
        factory[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    QByteArray region = QByteArray(4, '\xFF') + SyncWord + data;
    region.append(QByteArray(Region - region.size(), '\xFF'));
    camera.fileDiffersAt = Region + 8 + data.size() - 1;
    region[camera.fileDiffersAt - Region] = static_cast<char>(~data.back());
    camera.backup = firmware::backupBytes(Serial, 0, Region, region);
    region[camera.backupDiffersAt - Region] = '\x00';
    camera.image = factory + region;
    return camera;
}

QStringList readArguments(const QString& command, const Sandbox& box)
{
    if (command == QLatin1String("backup"))
        return {QStringLiteral("backup"), QStringLiteral("--camera"), Serial,
                QStringLiteral("--output"), box.path(QStringLiteral("saved.vzb"))};
    if (command == QLatin1String("verify"))
        return {QStringLiteral("verify"), box.path(QStringLiteral("update.bit")),
                QStringLiteral("--camera"), Serial};
    if (command == QLatin1String("verify --image"))
        return {QStringLiteral("verify"), QStringLiteral("--image"),
                box.path(QStringLiteral("region.vzb")), QStringLiteral("--camera"), Serial};
    return {QStringLiteral("twin"), QStringLiteral("--camera"), Serial, QStringLiteral("--output"),
            box.path(QStringLiteral("twin.json")), QStringLiteral("--flash"),
            QStringLiteral("region")};
}

// Every effect the simulator accepts on a camera operation.
QStringList readEffectsOf(const QString& operation)
{
    static const QStringList withResult{"queryInfo", "queryStatus", "readFlashStatus",
                                        "flashCommand", "readFlash", "writeFlash"};
    static const QStringList reading{"readFlash", "getFlashReadData", "readFlashStatus",
                                     "getFlashStatus"};
    QStringList effects{QStringLiteral("fail"), QStringLiteral("ignore")};
    if (withResult.contains(operation))
        effects << QStringLiteral("lostReply");
    if (reading.contains(operation))
        effects << QStringLiteral("corrupt");
    return effects << QStringLiteral("disconnect");
}

// The address a readFlash line reads from, or -1.
qint64 readAddress(const QString& call)
{
    static const QRegularExpression read(QStringLiteral(" readFlash\\((\\d+),(\\d+)\\)"));
    const QRegularExpressionMatch match = read.match(call);
    return match.hasMatch() ? match.captured(2).toLongLong() : -1;
}

QJsonObject cameraFault(const QString& operation, int nth, const QString& effect)
{
    return {{QStringLiteral("op"), operation},
            {QStringLiteral("object"), QStringLiteral("camera")},
            {QStringLiteral("nth"), nth},
            {QStringLiteral("effect"), effect}};
}

// What a run of a read command said that the camera does not bear out; empty when all it said
// is true.
QStringList readUntruths(const QString& command, const Sandbox& box, const ReadCamera& camera,
                         const Run& run, const QString& out)
{
    QStringList untrue;
    const QByteArray flash = readAll(box.image());
    if (flash != camera.image)
        untrue << QStringLiteral("the flash changed");
    const QByteArray region = camera.image.mid(Region);
    const QString said = out + run.err;
    if (command == QLatin1String("backup")) {
        const QByteArray saved = readAll(box.path(QStringLiteral("saved.vzb")));
        if (run.exitCode == 0 || said.contains(QLatin1String("Saved"))) {
            const std::optional<firmware::Backup> backup = firmware::parseBackup(saved);
            if (!backup || backup->data != region || backup->header.model != 0
                || backup->header.regionStart != static_cast<std::uint32_t>(Region))
                untrue << QStringLiteral("saved a backup that is not the camera's region");
        } else if (!saved.isEmpty()) {
            untrue << QStringLiteral("a failed backup left a file");
        }
    } else if (command.startsWith(QLatin1String("verify"))) {
        // The camera differs from both: never "holds", never success.
        if (run.exitCode == 0 || said.contains(QLatin1String(" holds ")))
            untrue << QStringLiteral("said the camera holds what it does not");
        // A difference is said only as the flash holds it.
        static const QRegularExpression differs(
            QStringLiteral("at flash address 0x([0-9A-F]{8}): expected ([0-9A-F]{2}), found ([0-9A-F]{2})"));
        const QRegularExpressionMatch match = differs.match(said);
        if (match.hasMatch()) {
            const int address = match.captured(1).toInt(nullptr, 16);
            const int found = match.captured(3).toInt(nullptr, 16);
            const int expected = match.captured(2).toInt(nullptr, 16);
            const int want = command == QLatin1String("verify") ? camera.fileDiffersAt
                                                                : camera.backupDiffersAt;
            if (address != want || found != static_cast<quint8>(flash.at(address))
                || expected == found)
                untrue << QStringLiteral("a difference the flash does not hold: ")
                              + match.captured(0);
        }
    } else {
        const QByteArray image = readAll(box.path(QStringLiteral("twin.flash")));
        if (run.exitCode == 0 || said.contains(QLatin1String("Saved the twin"))) {
            const QJsonObject scenario =
                QJsonDocument::fromJson(readAll(box.path(QStringLiteral("twin.json")))).object();
            const QJsonObject twin =
                scenario.value(QStringLiteral("usb")).toArray().first().toObject();
            if (image.mid(Region) != region || twin.value(QStringLiteral("model")).toInt(-1) != 0)
                untrue << QStringLiteral("saved a twin that is not the camera");
        }
    }
    return untrue;
}

// Puts the camera and the files back as every run starts with them.
bool prepareReadRun(const Sandbox& box, const ReadCamera& camera)
{
    for (const char* name : {"saved.vzb", "twin.json", "twin.flash"})
        QFile::remove(box.path(QLatin1String(name)));
    return writeAll(box.image(), camera.image)
        && writeAll(box.path(QStringLiteral("update.bit")), camera.file)
        && writeAll(box.path(QStringLiteral("region.vzb")), camera.backup);
}

#ifdef VOZAVI_FULL_SWEEPS
constexpr int ReadPairs = 60;   // per command
constexpr int ReadRandomCalls = 6;
#else
constexpr int ReadPairs = 10;
constexpr int ReadRandomCalls = 0;
#endif

}   // namespace

void TestCliSweeps::readFaultsSweep_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonArray>("faults");

    // For each command, from its run without a fault: every operation it calls, at its first
    // and last call (and, in sweep_cli, at random ones), with every effect the operation takes
    // (the camera dropping off among them); for verify, every call on the piece where the
    // camera differs; then seeded random pairs, each fault on one of those calls or on any call
    // of the run.
    const ReadCamera camera = readCamera();
    QRandomGenerator random(Seed + 2);
    for (const QString& command : ReadCommands) {
        Sandbox box;
        QVERIFY(prepareReadRun(box, camera));
        box.setScenario({}, {});
        QString out;
        const Run clean = box.run(readArguments(command, box), &out);
        QCOMPARE(clean.exitCode, command.startsWith(QLatin1String("verify")) ? 1 : 0);
        QVERIFY2(readUntruths(command, box, camera, clean, out).isEmpty(), qPrintable(clean.err));
        const QStringList calls = box.cameraCalls();
        QVector<int> nths;
        QHash<QString, int> nthOf;
        QHash<QString, QVector<int>> indicesOf;
        for (int i = 0; i < calls.size(); ++i) {
            const QString operation = operationOf(calls.at(i));
            nths.append(++nthOf[operation]);
            indicesOf[operation].append(i);
        }
        QVector<int> chosen;
        for (auto it = indicesOf.cbegin(); it != indicesOf.cend(); ++it) {
            // The calls that find the camera and its model are made once each in the suite's
            // sample; the flash's reads at their first and last call.
            const bool reading = it.key().contains(QLatin1String("Flash"));
            chosen << it.value().first();
            if (reading || FullSweeps)
                chosen << it.value().last();
            for (int i = 0; i < ReadRandomCalls; ++i)
                chosen << it.value().at(random.bounded(it.value().size()));
        }
        if (command.startsWith(QLatin1String("verify"))) {
            const qint64 differs = command == QLatin1String("verify") ? camera.fileDiffersAt
                                                                      : camera.backupDiffersAt;
            for (int i = 0; i < calls.size(); ++i) {
                const qint64 address = readAddress(calls.at(i));
                if (address >= 0 && address <= differs && differs < address + 104) {
                    chosen << i;
                    if (i + 1 < calls.size())
                        chosen << i + 1;
                }
            }
        }
        std::sort(chosen.begin(), chosen.end());
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        for (const int index : chosen) {
            const QString operation = operationOf(calls.at(index));
            for (const QString& effect : readEffectsOf(operation)) {
                QTest::addRow("%s: call %d (%s #%d) %s", qPrintable(command), index,
                              qPrintable(operation), nths.at(index), qPrintable(effect))
                    << command << QJsonArray{cameraFault(operation, nths.at(index), effect)};
            }
        }
        for (int pair = 0; pair < ReadPairs; ++pair) {
            QJsonArray faults;
            QStringList what;
            for (int i = 0; i < 2; ++i) {
                const int index = random.bounded(2) ? chosen.at(random.bounded(chosen.size()))
                                                    : random.bounded(calls.size());
                const QString operation = operationOf(calls.at(index));
                const QStringList effects = readEffectsOf(operation);
                const QString effect = effects.at(random.bounded(effects.size()));
                faults.append(cameraFault(operation, nths.at(index), effect));
                what << QStringLiteral("call %1 (%2 #%3) %4")
                            .arg(index)
                            .arg(operation)
                            .arg(nths.at(index))
                            .arg(effect);
            }
            QTest::addRow("%s: pair %d: %s", qPrintable(command), pair,
                          qPrintable(what.join(QStringLiteral(", "))))
                << command << faults;
        }
    }
}

void TestCliSweeps::readFaultsSweep()
{
    QFETCH(QString, command);
    QFETCH(QJsonArray, faults);

    static const ReadCamera camera = readCamera();
    Sandbox box;
    QVERIFY(box.root.isValid());
    QVERIFY(prepareReadRun(box, camera));
    box.setScenario({}, faults);
    QString out;
    const Run run = box.run(readArguments(command, box), &out);
    QVERIFY2(!run.killed && run.exitCode >= 0, qPrintable(run.err));
    const QStringList untrue = readUntruths(command, box, camera, run, out);
    QVERIFY2(untrue.isEmpty(), qPrintable(untrue.join('\n') + QLatin1Char('\n') + out + run.err));
}

void TestCliSweeps::modelReadFaults_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("nth");   // 0: every model read
    QTest::addColumn<QString>("effect");

    // A model 4 camera (a 4 MiB update region at 0x400000) whose model reads go wrong: a failed
    // read delivers 0, the code of a 1 MiB region that lies inside the factory half.
    for (const QString& command : {QStringLiteral("backup"), QStringLiteral("twin --flash region")}) {
        for (const int nth : {1, 2, 3, 0}) {
            for (const char* effect : {"fail", "ignore"}) {
                QTest::addRow("%s, %s model read %s", qPrintable(command),
                              nth ? qPrintable(QStringLiteral("read %1").arg(nth)) : "every",
                              effect)
                    << command << nth << QString(effect);
            }
        }
    }
}

void TestCliSweeps::modelReadFaults()
{
    QFETCH(QString, command);
    QFETCH(int, nth);
    QFETCH(QString, effect);

    constexpr int LargeRegion = 0x400000;
    Sandbox box;
    QVERIFY(box.root.isValid());
    QJsonObject fault{{QStringLiteral("op"), QStringLiteral("getCameraModel")},
                      {QStringLiteral("effect"), effect}};
    if (nth > 0)
        fault.insert(QStringLiteral("nth"), nth);
    box.setScenario({{QStringLiteral("model"), 4}}, {fault});
    QString out;
    const Run run = box.run(readArguments(command, box), &out);
    QVERIFY2(run.exitCode >= 0, qPrintable(run.err));
    const QByteArray flash = readAll(box.image());
    QCOMPARE(flash.size(), 2 * LargeRegion);
    if (run.exitCode != 0) {
        // Refused before the flash was saved: the model could not be trusted.
        QVERIFY2(run.err.contains(QLatin1String("The camera's model could not be read reliably")),
                 qPrintable(run.err));
        return;
    }
    // Saved only as the camera is: model 4 and its region.
    if (command == QLatin1String("backup")) {
        const std::optional<firmware::Backup> backup =
            firmware::parseBackup(readAll(box.path(QStringLiteral("saved.vzb"))));
        QVERIFY(backup);
        QCOMPARE(backup->header.model, 4);
        QCOMPARE(backup->header.regionStart, static_cast<std::uint32_t>(LargeRegion));
        QVERIFY(backup->data == flash.mid(LargeRegion));
    } else {
        const QJsonObject twin = QJsonDocument::fromJson(readAll(box.path(QStringLiteral("twin.json"))))
                                     .object()
                                     .value(QStringLiteral("usb"))
                                     .toArray()
                                     .first()
                                     .toObject();
        QCOMPARE(twin.value(QStringLiteral("model")).toInt(), 4);
        QVERIFY(readAll(box.path(QStringLiteral("twin.flash"))).mid(LargeRegion) == flash.mid(LargeRegion));
    }
}

QTEST_GUILESS_MAIN(TestCliSweeps)
#include "tst_clisweeps.moc"
