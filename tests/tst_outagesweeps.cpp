// SPDX-License-Identifier: GPL-3.0-or-later
// The update where the host dies (crash) or the camera drops off the link (disconnect) at a call
// of a run, through the session both programs run an update in, at every call of a run without a
// fault (every third in a sanitizer build): on a 1 MiB camera with a small file, with and without
// silent refusals, over an erased and over a programmed region. The camera that drops off stays
// gone (or, in a seeded sample, comes back at once). A host that dies after call k leaves what a
// run leaves once call k has taken effect and nothing after it does: here the camera drops off
// from call k + 1 on, so that the flash stays as call k left it, and the update history is taken
// as it stood at call k, before the run could write its outcome (the terminal program's sweep,
// tst_clisweeps, ends real processes with SIGKILL; a forked child per call would cost this
// program several times its time). After each run:
//   - the lower half of the flash is unchanged, byte for byte;
//   - a valid synchronisation word stands at the region's start only over the whole file's data
//     (or over the earlier image, untouched);
//   - a run whose host died after its started line is closed as interrupted at the next start,
//     one that died before it left no line; a run whose camera dropped off ends with its outcome
//     recorded, and tells the owner in one line what happened and what the camera will start,
//     and that line is true of the flash;
//   - the next update (the camera reconnected) says whether it found the protection off, as the
//     flash shows it, succeeds and leaves the new image.
// The terminal program's own sweep (tst_clisweeps) runs a sample of these calls through real
// processes.

#include "firmwarerig.h"
#include "firmware/firmwaresession.h"
#include "simsdk.h"

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

using firmwarerig::bitFile;

namespace {

constexpr int Region = 0x100000;   // model 0: the update region starts at 1 MiB
const QByteArray SyncWord("\xAA\x99\x55\x66", 4);
const QString Serial = QStringLiteral("CC-1");
const QString Connection = QStringLiteral("usb");
constexpr quint32 Seed = 20261217;
// Under AddressSanitizer every run costs several times what it costs in a plain build, and the
// suite runs in both: the sanitizer build takes every third call of the run (which third differs
// from row to row), the plain build every call.
#if defined(__SANITIZE_ADDRESS__)
constexpr int CallStride = 3;
#else
constexpr int CallStride = 1;
#endif

// What the owner is told when the camera stops answering, phase by phase.
const QString Again = QStringLiteral("; reconnect it and run the update again.");
const QString KeepsIt = QStringLiteral("The camera stopped answering before the update changed its "
                                       "firmware. It keeps the firmware it had")
                      + Again;
const QString WhileInvalidating = QStringLiteral(
                                      "The camera stopped answering while the update was invalidating its previous firmware. It will "
                                      "start the firmware it had if the last write did not reach it, otherwise its factory firmware")
                                + Again;
QString factoryAfter(const char* during)
{
    return QStringLiteral("The camera stopped answering during the %1. It will start its factory "
                          "firmware")
               .arg(QLatin1String(during))
         + Again;
}
const QString WhileFinalizing = QStringLiteral(
                                    "The camera stopped answering while the update was being finalized. It will start the new "
                                    "firmware if the last write reached it, otherwise its factory firmware")
                              + Again;
const QString WhileRelocking = QStringLiteral(
                                   "The camera stopped answering while its flash protection was being restored. It will start "
                                   "the new firmware, but its flash may be left unprotected")
                             + Again;
const QString StoppedAnswering = QStringLiteral("The camera stopped answering");
const QString ProtectionWasOff = QStringLiteral(
    "The flash protection was off when this update started: an earlier update did not finish.");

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

QString operationOf(const QString& call)
{
    return call.section(QLatin1Char(' '), 1).section(QLatin1Char('('), 0, 0);
}

struct Run {
    UpdateOutcome outcome = UpdateOutcome::None;
    QStringList messages;
    std::optional<bool> protectionOffAtStart;
};

// A camera's flash, the firmware file and the program's update history in one folder, and
// updates run on them as the programs run them: a simulator loaded afresh (the camera
// reconnected, or the program started again) and a FirmwareSession.
class Bench {
public:
    Bench(const QJsonObject& cameraKeys, const QByteArray& file) : keys(cameraKeys)
    {
        filePath = dir.filePath(QStringLiteral("update.bit"));
        writeAll(filePath, file);
    }

    QString image() const { return dir.filePath(QStringLiteral("camera.flash")); }
    QString status() const { return image() + QStringLiteral(".status"); }
    QString historyPath() const { return dir.filePath(QStringLiteral("history.jsonl")); }

    // The flash protection register as the part keeps it (its status file), read without a call
    // on the camera.
    int protectionRegister() const
    {
        bool ok = false;
        const int value = QString::fromLatin1(readAll(status())).trimmed().toInt(&ok, 0);
        return ok ? value : -1;
    }

    // An update with these faults. With `historyAtCall` ≥ 0, the update history is kept as it
    // stood when the run made that call on the camera (counting the calls of the run, from 0), in
    // *history (null when there was no file yet).
    Run update(const QJsonArray& faults, const QString& path = QString(), QStringList* trace = nullptr,
               int historyAtCall = -1, std::optional<QByteArray>* history = nullptr)
    {
        QJsonObject camera = keys;
        camera.insert(QStringLiteral("serial"), Serial);
        camera.insert(QStringLiteral("model"), 0);
        camera.insert(QStringLiteral("flash"), QJsonObject{{QStringLiteral("image"), image()}});
        camera.insert(QStringLiteral("faults"), faults);
        SimSdk sim(QJsonObject{{QStringLiteral("usb"), QJsonArray{camera}}});
        kv::ICamera* const simCamera = sim.usbCamera();
        // The run's calls go through a pass-through that counts them.
        int calls = 0;
        const QString historyFile = historyPath();
        firmwarerig::TimedCamera counted(kv::interfaceCast<kv::Factory::IFactoryCamera>(simCamera),
                                         simCamera, [&] {
                                             if (calls++ != historyAtCall || !history)
                                                 return;
                                             *history = std::nullopt;
                                             if (QFile::exists(historyFile))
                                                 *history = readAll(historyFile);
                                         });
        FirmwareSession session{UpdateHistory(historyFile)};
        session.lockFolder = dir.filePath(QStringLiteral("locks"));
        FirmwareController& controller = session.controller();
        controller.askConfirmation = [] { return true; };
        controller.sleepMilliseconds = [](int) {};
        std::int64_t now = 0;
        controller.clock100ns = [&now] { return now += 100'000; };
        Run run;
        QObject::connect(&session, &FirmwareSession::message, &session,
                         [&run](const QString& text) { run.messages << text; });
        if (trace)
            sim.clearTrace();
        run.outcome = session.run(counted.camera(), Serial, Connection,
                                  FirmwareImageSource::file(path.isEmpty() ? filePath : path));
        run.protectionOffAtStart = controller.lastProtectionOffAtStart();
        if (trace)
            *trace = sim.trace();
        return run;
    }

    // The update with these faults, its host dying once the call `k` (of the run's calls) has
    // taken effect: `faults` make the camera drop off from the next call on.
    void updateDyingAt(const QJsonArray& faults, int k)
    {
        std::optional<QByteArray> history;
        update(faults, QString(), nullptr, k, &history);
        // What the run wrote after call k never happened.
        QFile::remove(historyPath());
        if (history)
            writeAll(historyPath(), *history);
    }

    // The next program start: closes the runs left unfinished (no other program runs here) and
    // returns them.
    QVector<UpdateRecord> closeInterrupted() const
    {
        return UpdateHistory(historyPath()).markInterrupted([](const UpdateRecord&) { return false; });
    }

    QTemporaryDir dir{firmwarerig::temporaryFolderTemplate()};
    QJsonObject keys;
    QString filePath;
};

// What the line on the camera stopping says about the region, against what the region holds:
// empty when true.
QString untrueLine(const QString& said, const QByteArray& region, const QByteArray& before,
                   const QByteArray& data)
{
    const bool unchanged = region == before;
    const bool word = region.mid(4, 4) == SyncWord;
    const bool newImage = word && region.mid(8, data.size()) == data;
    bool holds = false;
    if (said == KeepsIt)
        holds = unchanged;
    else if (said == WhileInvalidating)
        holds = unchanged || !word;
    else if (said == factoryAfter("erase") || said == factoryAfter("upload")
             || said == factoryAfter("verification"))
        holds = !word;
    else if (said == WhileFinalizing)
        holds = newImage || !word;
    else if (said == WhileRelocking)
        holds = newImage;
    if (holds)
        return QString();
    const char* const found = unchanged ? "the region as it was"
                            : word      ? "a valid word"
                                        : "a region without a valid word";
    return QStringLiteral("said \"%1\" over %2").arg(said, QLatin1String(found));
}

}   // namespace

class TestOutageSweeps : public QObject {
    Q_OBJECT
private slots:
    void sweep_data();
    void sweep();
};

void TestOutageSweeps::sweep_data()
{
    QTest::addColumn<QString>("effect");
    QTest::addColumn<bool>("silentRefusals");
    QTest::addColumn<bool>("programmed");   // the region holds an earlier update

    for (const char* effect : {"crash", "disconnect"}) {
        for (const bool programmed : {false, true}) {
            for (const bool silent : {false, true}) {
                QTest::addRow("%s, %s, %s", effect, programmed ? "programmed region" : "erased region",
                              silent ? "silent refusals" : "refusals reported")
                    << QString::fromLatin1(effect) << silent << programmed;
            }
        }
    }
}

void TestOutageSweeps::sweep()
{
    QFETCH(QString, effect);
    QFETCH(bool, silentRefusals);
    QFETCH(bool, programmed);
    const bool crash = effect == QLatin1String("crash");

    const QByteArray file = bitFile(0, 300);
    const QByteArray data = file.mid(file.indexOf(SyncWord) + 4);
    Bench bench(QJsonObject{{QStringLiteral("silentRefusals"), silentRefusals}}, file);
    QVERIFY(bench.dir.isValid());
    if (programmed) {
        const QString earlier = bench.dir.filePath(QStringLiteral("earlier.bit"));
        QVERIFY(writeAll(earlier, bitFile(0, 3000)));
        QCOMPARE(bench.update({}, earlier).outcome, UpdateOutcome::Succeeded);
    } else {
        // A new flash: the simulator creates it, protected, at its first load.
        QCOMPARE(bench.update({}, bench.dir.filePath(QStringLiteral("missing.bit"))).outcome,
                 UpdateOutcome::Refused);
    }
    QFile::remove(bench.historyPath());
    const QByteArray startImage = readAll(bench.image());
    const QByteArray startStatus = readAll(bench.status());
    QCOMPARE(startImage.size(), 2 * Region);
    const QByteArray startRegion = startImage.mid(Region);

    // The calls of a run without a fault, and the first flash command: the run has written its
    // started line just before it. Every call of the run is the camera's, so that a call's place
    // in the trace is its place among the run's calls.
    QStringList calls;
    QCOMPARE(bench.update({}, QString(), &calls).outcome, UpdateOutcome::Succeeded);
    QCOMPARE(calls.filter(QRegularExpression(QStringLiteral("^") + Serial + QStringLiteral(" "))),
             calls);
    QVERIFY(calls.size() > 100);
    int firstCommand = -1;
    QVector<int> nths;
    QHash<QString, int> nthOf;
    for (int i = 0; i < calls.size(); ++i) {
        nths.append(++nthOf[operationOf(calls.at(i))]);
        if (firstCommand < 0 && operationOf(calls.at(i)) == QLatin1String("flashCommand"))
            firstCommand = i;
    }
    QVERIFY(firstCommand > 0);

    QRandomGenerator random(Seed + qHash(QByteArray(QTest::currentDataTag())));
    const int strideOffset = random.bounded(CallStride);
    QStringList failures;
    QMap<QString, int> outcomes;
    int runs = 0;
    QElapsedTimer timer;
    timer.start();
    for (int index = strideOffset; index < calls.size(); index += CallStride) {
        // Every call with the camera staying gone (or the host dying); a sample of the calls
        // again with the camera back at once, as a loose connector does.
        for (const int reconnectAfterMs : {-1, 0}) {
            if (reconnectAfterMs >= 0 && (crash || random.bounded(8) != 0))
                continue;
            const QString what = QStringLiteral("call %1 (%2 #%3)%4")
                                     .arg(index)
                                     .arg(calls.at(index))
                                     .arg(nths.at(index))
                                     .arg(reconnectAfterMs >= 0 ? ", back at once" : "");
            QVERIFY(writeAll(bench.image(), startImage));
            QVERIFY(writeAll(bench.status(), startStatus));
            QFile::remove(bench.historyPath());
            // The camera drops off at this call, or (for the host dying here) at the next.
            const int at = crash ? index + 1 : index;
            QJsonArray faults;
            if (at < calls.size()) {
                QJsonObject fault{{QStringLiteral("op"), operationOf(calls.at(at))},
                                  {QStringLiteral("object"), QStringLiteral("camera")},
                                  {QStringLiteral("nth"), nths.at(at)},
                                  {QStringLiteral("effect"), QStringLiteral("disconnect")}};
                if (reconnectAfterMs >= 0)
                    fault.insert(QStringLiteral("reconnectAfterMs"), reconnectAfterMs);
                faults.append(fault);
            }

            Run faulted;
            if (crash) {
                bench.updateDyingAt(faults, index);
                ++outcomes[QStringLiteral("host died")];
            } else {
                faulted = bench.update(faults);
                ++outcomes[updateOutcomeName(faulted.outcome)];
                if (faulted.outcome == UpdateOutcome::Succeeded && reconnectAfterMs < 0)
                    failures << what + QStringLiteral(": success reported");
            }
            ++runs;

            const QByteArray after = readAll(bench.image());
            if (after.left(Region) != startImage.left(Region))
                failures << what + QStringLiteral(": the lower half changed");
            const QByteArray region = after.mid(Region);
            if (region.mid(4, 4) == SyncWord && region.mid(8, data.size()) != data
                && region != startRegion)
                failures << what + QStringLiteral(": a synchronisation word over other data");

            // The next start's view of the run.
            const QVector<UpdateRecord> closed = bench.closeInterrupted();
            const QVector<UpdateRecord> records = UpdateHistory(bench.historyPath()).read();
            if (crash) {
                const int expected = index >= firstCommand ? 1 : 0;
                if (closed.size() != expected || records.size() != expected)
                    failures << what + QStringLiteral(": %1 runs closed as interrupted, %2 records").arg(closed.size()).arg(records.size());
            } else {
                if (!closed.isEmpty() || records.size() != 1
                    || records.value(0).outcome != updateOutcomeName(faulted.outcome))
                    failures << what + QStringLiteral(": the history does not hold the run's outcome");
                // One line that tells the owner, true of the flash, on every run that failed
                // because the camera had gone; a camera back at once may not be noticed.
                const QStringList said = faulted.messages.filter(StoppedAnswering);
                const bool failed = faulted.outcome == UpdateOutcome::Failed
                                 || faulted.outcome == UpdateOutcome::ProtectionWarning;
                if (reconnectAfterMs < 0 ? said.size() != (failed ? 1 : 0) : said.size() > 1)
                    failures << what + QStringLiteral(": %1 lines on the camera stopping in a %2 run").arg(said.size()).arg(updateOutcomeName(faulted.outcome));
                for (const QString& line : said) {
                    const QString untrue = untrueLine(line, region, startRegion, data);
                    if (!untrue.isEmpty())
                        failures << what + QStringLiteral(": ") + untrue;
                    if (!records.value(0).messages.contains(line))
                        failures << what + QStringLiteral(": the history lacks the line");
                }
            }

            // The owner runs the update again, with the camera reconnected.
            const bool wasOff = (bench.protectionRegister() & 0x1C) != 0x1C;
            const Run again = bench.update({});
            const QByteArray flashAgain = readAll(bench.image());
            if (again.outcome != UpdateOutcome::Succeeded)
                failures << what + QStringLiteral(": the following update ended ")
                                + updateOutcomeName(again.outcome) + QLatin1Char('\n')
                                + again.messages.join(QLatin1Char('\n'));
            else if (flashAgain.mid(Region + 4, 4) != SyncWord
                     || flashAgain.mid(Region + 8, data.size()) != data)
                failures << what + QStringLiteral(": the following update left no new image");
            if (flashAgain.left(Region) != startImage.left(Region))
                failures << what + QStringLiteral(": the lower half changed in the following update");
            if (again.protectionOffAtStart != std::optional<bool>(wasOff)
                || again.messages.contains(ProtectionWasOff) != wasOff)
                failures << what + QStringLiteral(": the following update %1 the protection off").arg(wasOff ? "did not say it found" : "said it found");
            if (failures.size() > 20)
                break;
        }
        if (failures.size() > 20)
            break;
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QStringList figures;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        figures << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    qInfo("%s: %d calls in the run, %d runs (each followed by a normal update): %s; %.1f s",
          QTest::currentDataTag(), int(calls.size()), runs, qPrintable(figures.join(", ")),
          timer.elapsed() / 1000.0);
}

QTEST_GUILESS_MAIN(TestOutageSweeps)
#include "tst_outagesweeps.moc"
