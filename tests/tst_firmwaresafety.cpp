// SPDX-License-Identifier: GPL-3.0-or-later
// The promises of the firmware update, shown as invariants: whatever a single SDK call of a run
// does wrong (fails, is ignored, loses its reply, reads a flipped bit), the factory image in the
// lower half is untouched, nothing is written or erased outside the update region, the run ends
// with exactly one done, the protection is back on or the warning says it is not, and a valid
// synchronisation word stands at the head of the region only over the complete new image (or
// over the previous image, untouched). The sweep runs on a small file and, sampled, on files of
// several sectors with runs of padding on both flash layouts; then with a seeded sample of fault
// pairs (the camera dropping off the link among the effects) and with an operation that fails
// from its k-th call on. Built as sweep_firmwaresafety (outside the suite), the larger samples.
// Then the named cases behind them: the line that tells the owner what a camera that stopped
// answering will start, phase by phase,
// a model code misread, a region head that is not one, read-backs that deliver nothing, erases
// that do nothing, bytes that change after they were written, files cut short, too long or laid
// out wrongly, Cancel, and a window that is never kept waiting.

#include "bitgen.h"
#include "firmware/firmwarecontroller.h"
#include "firmwarerig.h"

#include <QtTest>
#include <QtWidgets>

using firmwarerig::bitFile;
using firmwarerig::CameraSetup;
using firmwarerig::fault;
using firmwarerig::Rig;

namespace {

constexpr int OneMiB = 0x100000;
constexpr int FourMiB = 0x400000;
constexpr int SectorSize = 0x10000;
const QByteArray SyncWord("\xAA\x99\x55\x66", 4);
const QByteArray Cleared(4, '\0');
const QString Warning =
    QStringLiteral("WARNING: Could not re-enable Flash I/O protections. Firmware is at risk!");
const QString CancelText = QStringLiteral(
    "Update cancelled - the camera keeps its factory firmware until a new update succeeds.");
const QString DoneText = QStringLiteral("Done! Please cycle power to complete the update.");
const QString Verified = QStringLiteral(
    "Verification succeeded. Please disconnect from the camera and power it down briefly.");

QByteArray dataAfterSync(const QByteArray& file)
{
    return file.mid(file.indexOf(SyncWord) + 4);
}

// A file that passes every check and whose last read-back piece begins with the
// synchronisation word: when the read-back ends, the SDK's buffer holds the very bytes the
// word's own read-back expects, so a read of the word that does not take place would deliver
// them.
QByteArray syncWordPieceFile()
{
    QByteArray file = bitFile(0, 1000);
    const int data = file.indexOf(SyncWord) + SyncWord.size();
    const int pieces = (file.size() - data - 1) / kv::Factory::FlashMaxRead;
    return file.replace(data + pieces * kv::Factory::FlashMaxRead, SyncWord.size(), SyncWord);
}

int regionSizeOf(int model)
{
    return firmware::flashGeometryForModel(model).imageSize;
}

// The three model reads of a run.
QStringList modelReads()
{
    QStringList reads;
    for (int i = 0; i < FirmwareController::ModelReads; ++i)
        reads << QStringLiteral("FW-1 getCameraModel()");
    return reads;
}

// The flash of a camera whose update region holds a complete image of an earlier update.
QByteArray flashWithEarlierImage(int model)
{
    Rig rig(model);
    rig.run(rig.writeFirmware(bitFile(model, 3000)));
    if (rig.controller.lastOutcome() != UpdateOutcome::Succeeded)
        qFatal("the earlier update failed: %s", qPrintable(rig.messages().join('\n')));
    rig.cursorsBalanced();
    return rig.flash();
}

// A .bit file whose field 'e' declares `length` bytes of data, the 4-byte length standing just
// before the data at `dataStart`.
QByteArray withDeclaredLength(QByteArray file, int dataStart, int length)
{
    for (int i = 0; i < 4; ++i)
        file[dataStart - 4 + i] = static_cast<char>((length >> (8 * (3 - i))) & 0xFF);
    return file;
}

// The flash of a camera whose update region holds an earlier image that fills it: the head of
// a bootable image and data up to the region's end.
QByteArray flashWithWholeEarlierImage(int model)
{
    const int regionSize = regionSizeOf(model);
    QByteArray flash = Rig(model).flash();
    QByteArray region = QByteArray(4, '\xFF') + SyncWord;
    for (int i = region.size(); i < regionSize; ++i)
        region.append(static_cast<char>((i * 37 + 11) & 0x7F));
    return flash.replace(regionSize, regionSize, region);
}

// The SDK operation a trace line names.
QString operationOf(const QString& line)
{
    return line.section(QLatin1Char(' '), 1).section(QLatin1Char('('), 0, 0);
}

// The effects a fault may have on an operation.
QStringList effectsOf(const QString& operation)
{
    static const QStringList withResult{"readFlashStatus", "flashCommand", "readFlash",
                                        "writeFlash"};
    static const QStringList reading{"readFlash", "getFlashReadData", "readFlashStatus",
                                     "getFlashStatus"};
    QStringList effects{"fail", "ignore"};
    if (withResult.contains(operation))
        effects << "lostReply";
    if (reading.contains(operation))
        effects << "corrupt";
    return effects;
}

// The flash's protection register as the part keeps it (the simulator's status file beside the
// image), read without a call on the camera: a camera that dropped off answers none, and a call
// would count towards the run's faults.
int protectionRegister(const Rig& rig)
{
    QFile file(rig.imagePath + QStringLiteral(".status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0x1C;   // a part without one starts protected
    bool ok = false;
    const int value = QString::fromLatin1(file.readAll()).trimmed().toInt(&ok, 0);
    return ok ? value : -1;
}

// What a run left behind that breaks a promise; empty when it kept them all. `before` is the
// flash before the run, `data` the bytes the file puts after the synchronisation word.
QStringList brokenPromises(Rig& rig, const QByteArray& before, const QByteArray& data,
                           int regionSize)
{
    QStringList broken;
    const QByteArray after = rig.flash();
    if (after.size() != 2 * regionSize)
        return {QStringLiteral("the flash image has %1 bytes").arg(after.size())};
    if (after.left(regionSize) != before.left(regionSize))
        broken << QStringLiteral("the lower half changed");

    static const QRegularExpression erase(QStringLiteral("^FW-1 flashCommand\\(2,(-?\\d+)\\)"));
    static const QRegularExpression write(QStringLiteral("^FW-1 writeFlash\\((\\d+),(\\d+)\\)"));
    const int sectors = regionSize == OneMiB ? 32 : 128;
    // Nothing is erased or written before the run has read the region's head.
    const QString headRead = QStringLiteral("FW-1 readFlash(8,%1)").arg(regionSize);
    bool headSeen = false;
    for (const QString& line : rig.sim.trace()) {
        if (line.startsWith(headRead))
            headSeen = true;
        if (!headSeen && (erase.match(line).hasMatch() || write.match(line).hasMatch()))
            broken << QStringLiteral("flash changed before the region's head was read: ") + line;
        QRegularExpressionMatch match = erase.match(line);
        if (match.hasMatch()) {
            const int sector = match.captured(1).toInt();
            if (sector < sectors / 2 || sector >= sectors)
                broken << QStringLiteral("erase outside the region: ") + line;
        }
        match = write.match(line);
        if (match.hasMatch()) {
            const qint64 address = match.captured(1).toLongLong();
            if (address < regionSize || address + match.captured(2).toLongLong() > 2 * regionSize)
                broken << QStringLiteral("write outside the region: ") + line;
        }
    }

    if (rig.doneValues().size() != 1 || rig.events.isEmpty() || rig.events.last().kind != 'd')
        broken << QStringLiteral("%1 done signals").arg(rig.doneValues().size());
    const bool warned = !rig.messages().isEmpty() && rig.messages().last() == Warning;
    if (!warned && protectionRegister(rig) != 0x1C)
        broken << QStringLiteral("the protection is off without the warning");
    if (warned != (rig.controller.lastOutcome() == UpdateOutcome::ProtectionWarning))
        broken << QStringLiteral("the outcome does not tell the warning");

    // A word only where the run reported the new image verified (it may still have failed to
    // restore the protection, and said so), or over the earlier image, untouched.
    const QByteArray region = after.mid(regionSize);
    const bool succeeded = rig.controller.lastOutcome() == UpdateOutcome::Succeeded;
    const bool verified = rig.messages().contains(Verified);
    const bool newImage = region.mid(4, 4) == SyncWord && region.mid(8, data.size()) == data;
    const bool earlierImageKept = region == before.mid(regionSize);
    // The run reaches the word only once every byte was read back; a camera that drops off
    // after taking the word cannot have it cleared again, and leaves it over that image.
    const bool readBack = std::any_of(rig.steps.cbegin(), rig.steps.cend(), [](const UpdateStep& step) {
        return step.phase == UpdatePhase::Finalizing;
    });
    if (region.mid(4, 4) == SyncWord && !(readBack && newImage) && !earlierImageKept)
        broken << QStringLiteral("a synchronisation word over an unverified image");
    if (verified && !newImage)
        broken << QStringLiteral("verification reported without the new image");
    if (succeeded && !newImage)
        broken << QStringLiteral("success reported without the new image");
    // Around the new image the region is erased: nothing of an earlier image stays beside it.
    const QByteArray around = region.left(4) + region.mid(8 + data.size());
    if (succeeded && around.count('\xFF') != around.size())
        broken << QStringLiteral("success reported over leftovers of an earlier image");
    if (succeeded != (rig.doneValues() == QVector<int>{0}))
        broken << QStringLiteral("the outcome and done disagree");
    // What the run says it did to the region (the terminal's exit codes 1 and 6 rest on it): a
    // region it calls untouched is as it was, and one it calls programmed holds the new image
    // with its word. "Invalidated" may be said of a region that got its word after all (the
    // word's read-back failed and the camera took no more): the owner then updates once more.
    const RegionChange change = rig.controller.lastRegionChange();
    const bool newBootable = region.mid(4, 4) == SyncWord && newImage;
    if (change == RegionChange::Untouched && !earlierImageKept)
        broken << QStringLiteral("the region changed, and the run says it is untouched");
    if (change == RegionChange::Programmed && !newBootable)
        broken << QStringLiteral("programmed said without the new image and its word");
    if (succeeded && change != RegionChange::Programmed)
        broken << QStringLiteral("success without programmed");

    if (rig.controller.isBusy())
        broken << QStringLiteral("still busy");
    if (!rig.cursorsBalanced())
        broken << QStringLiteral("the wait cursor is not balanced");
    return broken;
}

}   // namespace

class TestFirmwareSafety : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void singleFaultSweep_data();
    void singleFaultSweep();
    void sampledFaultSweep_data();
    void sampledFaultSweep() { singleFaultSweep(); }
    void faultPairs();
    void persistentFaults();
    void disconnectMessage_data();
    void disconnectMessage();
    void misreadModel_data();
    void misreadModel();
    void trueSizeAccepted_data();
    void trueSizeAccepted();
    void regionHead_data();
    void regionHead();
    void ignoredCommandsAndChangedBytes_data();
    void ignoredCommandsAndChangedBytes();
    void ignoredEraseOverAnEarlierImage();
    void ignoredEraseAndItsCheck_data();
    void ignoredEraseAndItsCheck();
    void syncWordPieceFaults_data();
    void syncWordPieceFaults();
    void refusedBeforeTheFlash_data();
    void refusedBeforeTheFlash();
    void wordInTheHeaderIsNotTheStart();
    void dataUpToTheLastByteOfTheFlash();
    void flashBusyAfterEveryWrite();
    void cancel_data();
    void cancel();
    void windowNeverWaitsLong_data();
    void windowNeverWaitsLong();
    void outcomeNames();
};

void TestFirmwareSafety::cleanup()
{
    while (QGuiApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

namespace {

void addSweepColumns()
{
    QTest::addColumn<int>("model");   // the camera's and the file's model code
    QTest::addColumn<int>("configurationBytes");
    QTest::addColumn<bool>("padded");              // runs of identical bytes in the data
    QTest::addColumn<QJsonObject>("cameraKeys");   // how the simulated flash behaves
    QTest::addColumn<bool>("earlierImage");        // the region holds an earlier update
    QTest::addColumn<int>("budget");               // runs at most; 0: every call of the run
}

}   // namespace

void TestFirmwareSafety::singleFaultSweep_data()
{
    addSweepColumns();

    // Real parts ignore an erase or program they cannot do, and a status write while busy,
    // without a word; the earlier image shows whether a failed run can leave its word standing.
    const QJsonObject asRealParts{{"silentRefusals", true}};
    // A small file on the 1 MiB layout: every call of the run, with every effect.
    QTest::newRow("erased region") << 0 << 300 << false << QJsonObject() << false << 0;
    QTest::newRow("erased region, silent refusals") << 0 << 300 << false << asRealParts << false
                                                    << 0;
    QTest::newRow("earlier image in the region, silent refusals")
        << 0 << 300 << false << asRealParts << true << 0;
}

void TestFirmwareSafety::sampledFaultSweep_data()
{
    addSweepColumns();
    // Files of several sectors with runs of padding, where pieces read back alike, on both
    // layouts (a 4 MiB model code among them): a sample of the calls, in a test function of
    // its own so that each stays well within the time a test function may take.
    const QJsonObject asRealParts{{"silentRefusals", true}};
    QTest::newRow("three sectors of padded data, 1 MiB layout, silent refusals")
        << 0 << 2 * SectorSize + 3000 << true << asRealParts << true << 240;
    QTest::newRow("two sectors of padded data, 4 MiB layout (model 5), silent refusals")
        << 5 << SectorSize + 3000 << true << asRealParts << true << 120;
}

namespace {

// The calls of a run to put a fault on, as indices into its trace: every call when they are few
// enough for the budget; otherwise every call of an operation the run makes rarely, the first
// and the last calls of the run, and calls at an even stride between, so that every phase (the
// erases and their checks, the upload, the read-back, the end) gets its share.
QVector<int> callsToFault(const QStringList& calls, int runsPerCall, int budget)
{
    QVector<int> chosen;
    if (budget == 0 || calls.size() * runsPerCall <= budget) {
        for (int i = 0; i < calls.size(); ++i)
            chosen.append(i);
        return chosen;
    }
    QHash<QString, int> counts;
    for (const QString& call : calls)
        ++counts[operationOf(call)];
    constexpr int Rare = 8;
    constexpr int Edge = 12;
    int fixed = 0;
    for (int i = 0; i < calls.size(); ++i) {
        if (counts.value(operationOf(calls.at(i))) <= Rare || i < Edge || i >= calls.size() - Edge)
            ++fixed;
    }
    const int left = std::max(1, budget / runsPerCall - fixed);
    const int stride = std::max(1, (calls.size() - fixed) / left);
    for (int i = 0, between = 0; i < calls.size(); ++i) {
        if (counts.value(operationOf(calls.at(i))) <= Rare || i < Edge || i >= calls.size() - Edge
            || between++ % stride == 0)
            chosen.append(i);
    }
    return chosen;
}

}   // namespace

void TestFirmwareSafety::singleFaultSweep()
{
    QFETCH(int, model);
    QFETCH(int, configurationBytes);
    QFETCH(bool, padded);
    QFETCH(QJsonObject, cameraKeys);
    QFETCH(bool, earlierImage);
    QFETCH(int, budget);

    const QByteArray file = padded ? firmwarerig::paddedBitFile(model, configurationBytes)
                                   : bitFile(model, configurationBytes);
    const QByteArray data = dataAfterSync(file);
    const int regionSize = regionSizeOf(model);
    const QByteArray start = earlierImage ? flashWithEarlierImage(model) : QByteArray();

    // The run without a fault, for the calls it makes.
    QStringList calls;
    {
        Rig rig(CameraSetup{model, {}, 2, cameraKeys, start});
        rig.run(rig.writeFirmware(file));
        QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
        // Taken before the checks, which read the status themselves.
        calls = rig.sim.trace();
        const QStringList broken = brokenPromises(rig, rig.flashBefore, data, regionSize);
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
    }
    QVERIFY(calls.size() > 100);

    // The same run with one fault on each chosen call in turn, with every effect the call
    // accepts (about three and a half per call).
    QHash<QString, int> nthOf;
    QVector<int> nths;
    for (const QString& call : calls)
        nths.append(++nthOf[operationOf(call)]);
    QStringList failures;
    QMap<UpdateOutcome, int> outcomes;
    int runs = 0;
    for (const int index : callsToFault(calls, 4, budget)) {
        const QString operation = operationOf(calls.at(index));
        const int nth = nths.at(index);
        for (const QString& effect : effectsOf(operation)) {
            Rig rig(CameraSetup{model,
                                {fault(qPrintable(operation), nth, qPrintable(effect))},
                                2,
                                cameraKeys,
                                start});
            rig.run(rig.writeFirmware(file));
            ++runs;
            ++outcomes[rig.controller.lastOutcome()];
            for (const QString& broken : brokenPromises(rig, rig.flashBefore, data, regionSize)) {
                failures << QStringLiteral("call %1 (%2 #%3) %4: %5")
                                .arg(index)
                                .arg(operation)
                                .arg(nth)
                                .arg(effect, broken);
            }
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 20).join('\n')));
    // The sweep went through faults that do not matter and faults that stop the run.
    QVERIFY(outcomes.value(UpdateOutcome::Succeeded) > 0);
    QVERIFY(outcomes.value(UpdateOutcome::Failed) > 0);
    QVERIFY(outcomes.value(UpdateOutcome::Refused) > 0);
    qInfo("%d calls, %d runs, %d succeeded, %d failed, %d refused, %d with the warning",
          int(calls.size()), runs, outcomes.value(UpdateOutcome::Succeeded),
          outcomes.value(UpdateOutcome::Failed), outcomes.value(UpdateOutcome::Refused),
          outcomes.value(UpdateOutcome::ProtectionWarning));
}

namespace {

#ifdef VOZAVI_FULL_SWEEPS
// The program outside the test suite: the whole samples, with their figures.
constexpr int FaultPairCount = 2000;
constexpr int PersistentStarts = 12;
#elif defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer every run costs several times what it costs in a plain build, and the
// suite runs in both.
constexpr int FaultPairCount = 200;
constexpr int PersistentStarts = 1;
#else
constexpr int FaultPairCount = 500;
constexpr int PersistentStarts = 2;
#endif
constexpr quint32 SweepSeed = 20261217;

// A camera and a file the sweeps below run on: the calls of the run without a fault, and
// the nth of each call among the calls of its operation.
struct SweepCase {
    QString name;
    QJsonObject cameraKeys;
    QByteArray start;   // the flash the camera starts with; empty: a new flash
    QByteArray file;
    QStringList calls;
    QVector<int> nths;
};

QVector<SweepCase> sweepCases()
{
    const QJsonObject asRealParts{{"silentRefusals", true}};
    QVector<SweepCase> cases{
        {"erased region", {}, {}, bitFile(0, 300), {}, {}},
        {"erased region, silent refusals", asRealParts, {}, bitFile(0, 300), {}, {}},
        {"earlier image, silent refusals", asRealParts, flashWithEarlierImage(0), firmwarerig::paddedBitFile(0, 1200), {}, {}},
        {"last read-back piece begins with the word, silent refusals", asRealParts, flashWithEarlierImage(0), syncWordPieceFile(), {}, {}},
    };
    for (SweepCase& sweep : cases) {
        Rig rig(CameraSetup{0, {}, 2, sweep.cameraKeys, sweep.start});
        rig.run(rig.writeFirmware(sweep.file));
        if (rig.controller.lastOutcome() != UpdateOutcome::Succeeded)
            qFatal("the run without a fault failed");
        rig.cursorsBalanced();
        sweep.calls = rig.sim.trace();
        QHash<QString, int> nthOf;
        for (const QString& call : sweep.calls)
            sweep.nths.append(++nthOf[operationOf(call)]);
    }
    return cases;
}

// Runs the file on a camera of the case with these faults; the promises it broke, each
// prefixed with `what`.
QStringList runWithFaults(const SweepCase& sweep, const QJsonArray& faults, const QString& what,
                          QMap<UpdateOutcome, int>& outcomes)
{
    Rig rig(CameraSetup{0, faults, 2, sweep.cameraKeys, sweep.start});
    rig.run(rig.writeFirmware(sweep.file));
    ++outcomes[rig.controller.lastOutcome()];
    QStringList broken;
    for (const QString& promise :
         brokenPromises(rig, rig.flashBefore, dataAfterSync(sweep.file), OneMiB))
        broken << what + QStringLiteral(": ") + promise;
    return broken;
}

QString outcomeFigures(const QMap<UpdateOutcome, int>& outcomes)
{
    QStringList parts;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.value()).arg(updateOutcomeName(it.key()));
    return parts.join(QStringLiteral(", "));
}

const QString StoppedAnswering = QStringLiteral("The camera stopped answering");

}   // namespace

void TestFirmwareSafety::faultPairs()
{
    // Two faults in one run, each on a call of the run without a fault and with an effect its
    // operation accepts (or the camera dropping off there): the first fault changes the run's
    // path, so the second lands wherever that call now falls.
    const QVector<SweepCase> cases = sweepCases();
    QRandomGenerator random(SweepSeed);
    QStringList failures;
    QMap<UpdateOutcome, int> outcomes;
    QElapsedTimer timer;
    timer.start();
    for (int pair = 0; pair < FaultPairCount; ++pair) {
        const SweepCase& sweep = cases.at(pair % cases.size());
        QJsonArray faults;
        QStringList what{sweep.name};
        for (int i = 0; i < 2; ++i) {
            const int index = random.bounded(sweep.calls.size());
            const QString operation = operationOf(sweep.calls.at(index));
            const QStringList effects = effectsOf(operation) << QStringLiteral("disconnect");
            const QString effect = effects.at(random.bounded(effects.size()));
            faults.append(fault(qPrintable(operation), sweep.nths.at(index), qPrintable(effect)));
            what << QStringLiteral("call %1 (%2 #%3) %4")
                        .arg(index)
                        .arg(operation)
                        .arg(sweep.nths.at(index))
                        .arg(effect);
        }
        failures << runWithFaults(sweep, faults, what.join(QStringLiteral(", ")), outcomes);
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 20).join('\n')));
    QVERIFY(outcomes.value(UpdateOutcome::Succeeded) > 0);
    QVERIFY(outcomes.value(UpdateOutcome::Failed) + outcomes.value(UpdateOutcome::ProtectionWarning)
            > 0);
    qInfo("fault pairs (seed %u): %d runs in %.1f s: %s", SweepSeed, FaultPairCount,
          timer.elapsed() / 1000.0, qPrintable(outcomeFigures(outcomes)));
}

void TestFirmwareSafety::persistentFaults()
{
    // An operation that goes wrong on every call from its k-th on, as a part or a link that
    // breaks for good: k the first call, the last call of the run without a fault, and calls
    // between. The faults are listed call by call, with room for the polls the run may add.
    const QVector<SweepCase> cases = sweepCases();
    QRandomGenerator random(SweepSeed + 1);
    QStringList failures;
    QMap<UpdateOutcome, int> outcomes;
    int runs = 0;
    constexpr int Room = 300;   // more calls than the polls a failure leads to make
    for (const SweepCase& sweep : cases) {
        QHash<QString, int> counts;
        for (const QString& call : sweep.calls)
            ++counts[operationOf(call)];
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            QVector<int> starts{1, it.value()};
            for (int i = 0; i < PersistentStarts; ++i)
                starts.append(1 + random.bounded(it.value()));
            for (const int start : starts) {
                for (const char* effect : {"fail", "ignore"}) {
                    QJsonArray faults;
                    for (int nth = start; nth < it.value() + Room; ++nth)
                        faults.append(fault(qPrintable(it.key()), nth, effect));
                    failures << runWithFaults(sweep, faults,
                                              QStringLiteral("%1: %2 %3 from call %4 on")
                                                  .arg(sweep.name, it.key(), effect)
                                                  .arg(start),
                                              outcomes);
                    ++runs;
                }
            }
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 20).join('\n')));
    QVERIFY(outcomes.value(UpdateOutcome::Failed) > 0);
    qInfo("persistent faults: %d runs: %s", runs, qPrintable(outcomeFigures(outcomes)));
}

void TestFirmwareSafety::disconnectMessage_data()
{
    QTest::addColumn<QJsonObject>("drop");   // the call at which the camera drops off
    QTest::addColumn<QString>("expected");   // the line that tells the owner
    QTest::addColumn<bool>("bootable");      // the region holds a valid word afterwards

    const auto at = [](const char* op, int nth, int arg) {
        return fault(op, nth, "disconnect", arg);
    };
    const QString again = QStringLiteral("; reconnect it and run the update again.");
    const QString untouched = QStringLiteral("The camera stopped answering before the update "
                                             "changed its firmware. It keeps the firmware it had")
                            + again;
    const auto factory = [&](const char* during) {
        return QStringLiteral("The camera stopped answering during the %1. It will start its "
                              "factory firmware")
                   .arg(QLatin1String(during))
             + again;
    };
    const QString invalidating = QStringLiteral(
                                     "The camera stopped answering while the update was invalidating its previous firmware. It "
                                     "will start the firmware it had if the last write did not reach it, otherwise its factory "
                                     "firmware")
                               + again;
    const QString finalizing = QStringLiteral(
                                   "The camera stopped answering while the update was being finalized. It will start the new "
                                   "firmware if the last write reached it, otherwise its factory firmware")
                             + again;
    const QString relocking = QStringLiteral(
                                  "The camera stopped answering while its flash protection was being restored. It will "
                                  "start the new firmware, but its flash may be left unprotected")
                            + again;

    // The region holds an earlier image, so that "keeps the firmware it had" means that image.
    QTest::newRow("status check before the question")
        << at("readFlashStatus", 1, -1) << untouched << true;
    QTest::newRow("unlock") << at("flashCommand", 1, 1) << untouched << true;
    // The zeros over the old word are sent but not acknowledged: they may have landed.
    QTest::newRow("invalidation: the zeros not acknowledged") << at("writeFlash", 1, OneMiB + 4)
                                                              << invalidating << true;
    QTest::newRow("invalidation: the zeros' read-back") << at("readFlash", 1, 4)
                                                        << factory("erase") << false;
    QTest::newRow("erase of the third sector") << at("flashCommand", 3, 2) << factory("erase")
                                               << false;
    // Seven reads of 104 bytes check the flash's size (address 0 twice with a spacer between
    // them that reads alike and one that does not, then three reads past the end).
    QTest::newRow("erase check") << at("readFlash", 7 + 5, 104) << factory("erase") << false;
    QTest::newRow("upload: the first data write") << at("writeFlash", 2, -1) << factory("upload")
                                                  << false;
    QTest::newRow("upload: a later data write") << at("writeFlash", 5, -1) << factory("upload")
                                                << false;
    // After the size check, 16 sectors each checked by two reads of 104 bytes, with a spacer
    // before every check but the first (the erased pieces read alike): the 71st is the first of
    // the data.
    QTest::newRow("verification") << at("readFlash", 7 + 63 + 1, 104) << factory("verification")
                                  << false;
    QTest::newRow("finalizing: the word not sent") << at("writeFlash", 2, OneMiB + 4)
                                                   << finalizing << false;
    QTest::newRow("finalizing: the word's read-back") << at("readFlash", 2, 4) << finalizing
                                                      << true;
    QTest::newRow("relock") << at("flashCommand", 2, 1) << relocking << true;
}

void TestFirmwareSafety::disconnectMessage()
{
    QFETCH(QJsonObject, drop);
    QFETCH(QString, expected);
    QFETCH(bool, bootable);

    const QByteArray file = bitFile(0, 1000);
    Rig rig(CameraSetup{0, {drop}, 2, {}, flashWithEarlierImage(0)});
    rig.run(rig.writeFirmware(file));

    // The one line instead of the failure's own, then the warning: the camera took the
    // protection's state with it.
    const QStringList messages = rig.messages();
    QCOMPARE(messages.filter(StoppedAnswering), QStringList{expected});
    QCOMPARE(messages.size() >= 2 ? messages.at(messages.size() - 2) : QString(), expected);
    QCOMPARE(messages.last(), Warning);
    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::ProtectionWarning);
    for (const char* generic : {"Could not erase flash sectors.", "Could not write firmware to camera.",
                                "Error finalizing firmware upload.",
                                "Could not read status - flash corrupted"})
        QVERIFY2(!messages.contains(QLatin1String(generic)), generic);
    const QByteArray region = rig.flash().mid(OneMiB);
    QCOMPARE(region.mid(4, 4) == SyncWord, bootable);
    QCOMPARE(rig.flash().left(OneMiB), rig.flashBefore.left(OneMiB));
    if (expected.contains(QLatin1String("keeps the firmware it had")))
        QVERIFY(region == rig.flashBefore.mid(OneMiB));
    const QStringList broken = brokenPromises(rig, rig.flashBefore, dataAfterSync(file), OneMiB);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
}

namespace {

// The shapes a factory image takes in the lower half, with how reads past the end of the part
// behave: the flash keys of a scenario.
QVector<QPair<QString, QJsonObject>> flashShapes()
{
    QVector<QPair<QString, QJsonObject>> shapes;
    const QJsonArray holes{QJsonArray{0x100000, 0x10000}, QJsonArray{0x200000, 0x10000},
                           QJsonArray{0x300000, 0x10000}};
    for (const char* end : {"fail", "wrap"}) {
        shapes.append({QStringLiteral("full factory image, reads past the end %1").arg(end),
                       QJsonObject{{"pastEnd", end}}});
        shapes.append({QStringLiteral("700 KiB factory image then erased, reads past the end %1")
                           .arg(end),
                       QJsonObject{{"pastEnd", end}, {"factoryLength", 700 * 1024}}});
        shapes.append({QStringLiteral("factory image with erased holes, reads past the end %1")
                           .arg(end),
                       QJsonObject{{"pastEnd", end}, {"factoryHoles", holes}}});
    }
    return shapes;
}

}   // namespace

void TestFirmwareSafety::misreadModel_data()
{
    QTest::addColumn<int>("model");   // the camera's true model code, of the 4 MiB layout
    QTest::addColumn<int>("fileModel");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<int>("nth");   // 0: every model read
    QTest::addColumn<QJsonObject>("flashKeys");
    QTest::addColumn<QString>("expected");

    // The model read has no result: a failed or ignored one delivers 0, a valid code of the
    // 1 MiB layout, whose update region lies inside the factory image of an 8 MiB part.
    const QString unreliable =
        QStringLiteral("The camera's model could not be read reliably. Nothing was changed.");
    for (const auto& shape : flashShapes()) {
        for (const int model : {3, 4, 8}) {
            for (const char* effect : {"fail", "ignore"}) {
                for (const int nth : {1, 2, 3, 0}) {
                    for (const int fileModel : {0, model}) {
                        QString expected = unreliable;
                        if (nth == 0) {
                            // Three reads agree on 0: a model 0 file passes the loader, and the
                            // flash, larger than model 0's, stops the run; any other file is
                            // refused for its model.
                            expected = fileModel == 0
                                         ? QStringLiteral("The camera's model could not be read reliably "
                                                          "(the flash is larger than model 0 has). Nothing "
                                                          "was changed.")
                                         : firmware::brandMessage(fileModel);
                        } else if (shape.first != flashShapes().first().first) {
                            continue;   // the shape plays no part when the reads disagree
                        }
                        QTest::addRow("%s, model %d, %s, %s model read, model %d file",
                                      qPrintable(shape.first), model, effect,
                                      nth ? qPrintable(QStringLiteral("read %1").arg(nth))
                                          : "every",
                                      fileModel)
                            << model << fileModel << QString(effect) << nth << shape.second
                            << expected;
                    }
                }
            }
        }
    }
}

void TestFirmwareSafety::misreadModel()
{
    QFETCH(int, model);
    QFETCH(int, fileModel);
    QFETCH(QString, effect);
    QFETCH(int, nth);
    QFETCH(QJsonObject, flashKeys);
    QFETCH(QString, expected);

    Rig rig(CameraSetup{model, {fault("getCameraModel", nth, qPrintable(effect))}, 2, QJsonObject{{"flash", flashKeys}}, {}});
    rig.run(rig.writeFirmware(bitFile(fileModel, 20'000)));

    QCOMPARE(rig.messages().last(), expected);
    QCOMPARE(rig.doneValues(), QVector<int>{1});
    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Refused);
    QCOMPARE(rig.questions, 0);
    // Not a single flash command, status read or write: only the reads that found the fault.
    for (const QString& line : rig.sim.trace()) {
        QVERIFY2(line.contains(QLatin1String("getCameraModel")) || line.contains(QLatin1String("readFlash("))
                     || line.contains(QLatin1String("getFlashReadData")),
                 qPrintable(line));
    }
    QVERIFY(rig.flash() == rig.flashBefore);
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareSafety::trueSizeAccepted_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QJsonObject>("flashKeys");
    // A flash of the size its model code implies passes the size check, whatever its factory
    // image holds and whether reads past its end fail or wrap.
    for (const auto& shape : flashShapes()) {
        for (const int model : {0, 4, 9})
            QTest::addRow("%s, model %d", qPrintable(shape.first), model) << model << shape.second;
    }
}

void TestFirmwareSafety::trueSizeAccepted()
{
    QFETCH(int, model);
    QFETCH(QJsonObject, flashKeys);

    Rig rig(CameraSetup{model, {}, 2, QJsonObject{{"flash", flashKeys}}, {}});
    const QByteArray file = bitFile(model, 3'000);
    rig.run(rig.writeFirmware(file));
    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
    const int regionSize = firmware::flashGeometryForModel(model).imageSize;
    QCOMPARE(rig.flash().left(regionSize), rig.flashBefore.left(regionSize));
    QCOMPARE(rig.flash().mid(regionSize + 4, 4), SyncWord);
}

void TestFirmwareSafety::regionHead_data()
{
    QTest::addColumn<QByteArray>("head");   // the first 8 bytes of the update region
    QTest::addColumn<bool>("accepted");

    QTest::newRow("erased") << QByteArray(8, '\xFF') << true;
    QTest::newRow("a bootable image") << QByteArray("\xFF\xFF\xFF\xFF\xAA\x99\x55\x66", 8) << true;
    QTest::newRow("an invalidated image") << QByteArray("\xFF\xFF\xFF\xFF\0\0\0\0", 8) << true;
    QTest::newRow("configuration data") << QByteArray("\x3C\x5A\x00\x11\x22\x33\x44\x55", 8)
                                        << false;
    QTest::newRow("a word half written") << QByteArray("\xFF\xFF\xFF\xFF\xAA\x99\xFF\xFF", 8)
                                         << false;
}

void TestFirmwareSafety::regionHead()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, accepted);

    // A model 0 camera whose update region starts with this head.
    QByteArray flash = Rig(0).flash();
    flash.replace(OneMiB, head.size(), head);
    Rig rig(CameraSetup{0, {}, 2, {}, flash});
    const QByteArray file = bitFile(0, 1000);
    rig.run(rig.writeFirmware(file));

    if (accepted) {
        QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
        QCOMPARE(rig.flash().mid(OneMiB + 4, 4), SyncWord);
    } else {
        QCOMPARE(rig.messages().last(),
                 QStringLiteral("The camera's flash does not look as expected at the update "
                                "region (found %1); the model code may have been misread. "
                                "Nothing was changed.")
                     .arg(QString::fromLatin1(head.toHex(' ').toUpper())));
        QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Refused);
        QCOMPARE(rig.questions, 0);
        QVERIFY(rig.flash() == rig.flashBefore);
    }
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareSafety::ignoredCommandsAndChangedBytes_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<bool>("silentRefusals");
    QTest::addColumn<QByteArray>("startFlash");   // empty: a new flash
    QTest::addColumn<int>("flipAt");              // region offset of a byte inverted before the
                                                  // read-back; -1: none
    QTest::addColumn<QString>("expected");        // a message the run must show

    // An earlier image over the whole region, as a camera updated before holds.
    const QByteArray earlier1 = flashWithWholeEarlierImage(0);
    const QByteArray small1 = flashWithEarlierImage(0);
    const QString mismatch = QStringLiteral("Failure to Validate - Data mismatch");

    // 400 zeros after the word: the pieces of the read-back from S + 8 + 104 on are alike.
    const QByteArray zeros = firmwarerig::paddedBitFile(0, 3000);
    // The write at S + 128 (the third) is ignored: the region keeps FF where the file has 00.
    const int thirdWrite = OneMiB + 128;
    // Reads of 104 bytes before the read-back: seven of the flash's size check, then the first
    // and the last piece of each of the 16 sectors, to check their erase, with a spacer before
    // every check but the first (erased pieces read alike).
    const int eraseChecks = 7 + 2 * 16 + 31;
    // An ignored write behind an ignored second read of 104 bytes: that read is an erase check,
    // which the ignored read cannot fool (the sector was erased), and the read-back finds the
    // ignored write.
    QTest::newRow("ignored write, second piece of 104 bytes read ignored")
        << 0 << zeros
        << QJsonArray{fault("writeFlash", 0, "ignore", thirdWrite),
                      fault("readFlash", 2, "ignore", 104)}
        << false << QByteArray() << -1 << mismatch;
    QTest::newRow("ignored write, second piece of the read-back ignored")
        << 0 << zeros
        << QJsonArray{fault("writeFlash", 0, "ignore", thirdWrite),
                      fault("readFlash", eraseChecks + 3, "ignore", 104)}
        << false << QByteArray() << -1 << mismatch;
    // The ninth read's data is that of the first erase check (after four of the size check,
    // three of the region's head and the invalidation's): delivered nothing, it cannot pass for
    // an erased sector.
    QTest::newRow("ignored write, ninth read data ignored")
        << 0 << zeros
        << QJsonArray{fault("writeFlash", 0, "ignore", thirdWrite),
                      fault("getFlashReadData", 9, "ignore")}
        << false << QByteArray() << -1
        << QStringLiteral("Erase of sector 16 did not take effect.");
    // The size check, the head, the invalidation's read-back, the erase checks and their
    // spacers, then the read-back's pieces (a spacer before the second, which reads like the
    // first).
    QTest::newRow("ignored write, read data of the read-back's second piece ignored")
        << 0 << zeros
        << QJsonArray{fault("writeFlash", 0, "ignore", thirdWrite),
                      fault("getFlashReadData", 4 + 3 + 1 + 63 + 3, "ignore")}
        << false << QByteArray() << -1 << mismatch;
    QTest::newRow("every read's data ignored: the region's head is never seen")
        << 0 << zeros
        << QJsonArray{fault("writeFlash", 0, "ignore", thirdWrite),
                      fault("getFlashReadData", 0, "ignore")}
        << false << QByteArray() << -1
        << QStringLiteral("The camera's flash could not be read at address 0x00000000. Nothing "
                          "was changed.");

    // A real part ignores an erase and says nothing: the earlier image would stay beside the
    // new one.
    const QByteArray threeSectors = firmwarerig::paddedBitFile(0, 3 * SectorSize - 5000);
    for (const int nth : {1, 3, 16}) {
        QTest::addRow("erase %d ignored without a word", nth)
            << 0 << bitFile(0, 1000)
            << QJsonArray{fault("flashCommand", nth, "ignore", 2)} << true << earlier1 << -1
            << QStringLiteral("Erase of sector %1 did not take effect.").arg(15 + nth);
        QTest::addRow("erase %d ignored without a word, three sectors of data", nth)
            << 0 << threeSectors
            << QJsonArray{fault("flashCommand", nth, "ignore", 2)} << true << earlier1 << -1
            << QStringLiteral("Erase of sector %1 did not take effect.").arg(15 + nth);
    }
    QTest::newRow("erase 3 ignored without a word, 4 MiB layout")
        << 4 << firmwarerig::paddedBitFile(4, 3 * SectorSize - 5000)
        << QJsonArray{fault("flashCommand", 3, "ignore", 2)} << true
        << flashWithWholeEarlierImage(4) << -1
        << QStringLiteral("Erase of sector 66 did not take effect.");
    // The old word cannot be shown cleared: the run must not go on to erase.
    QTest::newRow("invalidation ignored without a word")
        << 0 << bitFile(0, 1000)
        << QJsonArray{fault("writeFlash", 1, "ignore", OneMiB + 4)} << true << small1 << -1
        << QStringLiteral("Erase failed - flash corrupted");
    QTest::newRow("invalidation's read-back delivers nothing")
        << 0 << bitFile(0, 1000)
        << QJsonArray{fault("writeFlash", 1, "ignore", OneMiB + 4),
                      fault("getFlashReadData", 2, "ignore")}
        << true << small1 << -1 << QStringLiteral("Erase failed - flash corrupted");
    // The word cannot be shown written: it is cleared again.
    QTest::newRow("synchronisation word's read-back delivers nothing")
        << 0 << bitFile(0, 1000)
        << QJsonArray{fault("writeFlash", 2, "ignore", OneMiB + 4),
                      fault("readFlash", 2, "ignore", 4)}
        << false << QByteArray() << -1 << QStringLiteral("Error finalizing firmware upload.");

    // A byte of the programmed image changes before it is read back: at the first byte of the
    // data, the last and the first byte of a piece, and the last byte of the data.
    const QByteArray flipped = firmwarerig::paddedBitFile(0, 3000);
    const int dataLength = dataAfterSync(flipped).size();
    for (const int at : {8, 8 + 103, 8 + 104, 8 + dataLength - 1}) {
        QTest::addRow("byte at S+%d changed before the read-back", at)
            << 0 << flipped << QJsonArray() << false << small1 << at << mismatch;
    }
    QTest::newRow("last byte changed before the read-back, 4 MiB layout")
        << 4 << bitFile(4, 5000) << QJsonArray() << false << QByteArray()
        << 8 + dataAfterSync(bitFile(4, 5000)).size() - 1 << mismatch;
}

void TestFirmwareSafety::ignoredCommandsAndChangedBytes()
{
    QFETCH(int, model);
    QFETCH(QByteArray, file);
    QFETCH(QJsonArray, faults);
    QFETCH(bool, silentRefusals);
    QFETCH(QByteArray, startFlash);
    QFETCH(int, flipAt);
    QFETCH(QString, expected);

    const int regionSize = regionSizeOf(model);
    Rig rig(CameraSetup{model, faults, 2,
                        silentRefusals ? QJsonObject{{"silentRefusals", true}} : QJsonObject(),
                        startFlash});
    if (flipAt >= 0) {
        rig.onMessage = [&](const QString& text) {
            if (text == QLatin1String("Validating upload..."))
                rig.flipFlashByte(regionSize + flipAt);
        };
    }
    rig.run(rig.writeFirmware(file));

    QVERIFY2(rig.messages().contains(expected),
             qPrintable(rig.messages().mid(rig.messages().size() - 6).join('\n')));
    QVERIFY(rig.controller.lastOutcome() != UpdateOutcome::Succeeded);
    QVERIFY(!rig.messages().contains(Verified));
    QVERIFY(rig.flash().mid(regionSize + 4, 4) != SyncWord
            || rig.flash().mid(regionSize) == rig.flashBefore.mid(regionSize));
    const QStringList broken = brokenPromises(rig, rig.flashBefore, dataAfterSync(file), regionSize);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
}

void TestFirmwareSafety::ignoredEraseOverAnEarlierImage()
{
    // A real part ignores an erase it cannot do and says nothing. The sector then reads as the
    // earlier image, and the run stops before it writes any data; the earlier synchronisation
    // word was cleared before the erase, so the camera will not boot what is left.
    Rig rig(CameraSetup{0, {fault("flashCommand", 1, "ignore", 2)}, 2, {}, flashWithEarlierImage(0)});
    QCOMPARE(rig.flashBefore.mid(OneMiB + 4, 4), SyncWord);
    rig.run(rig.writeFirmware(bitFile(0, 1000)));

    QCOMPARE(rig.doneValues(), QVector<int>{1});
    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Failed);
    const QStringList messages = rig.messages();
    const int notErased = messages.indexOf(QStringLiteral("Erase of sector 16 did not take effect."));
    QVERIFY(notErased >= 0);
    QCOMPARE(messages.value(notErased + 1), QStringLiteral("Could not erase flash sectors."));
    QCOMPARE(messages.last(), QStringLiteral("Could not erase flash sectors."));
    QCOMPARE(rig.flash().mid(OneMiB + 4, 4), Cleared);
    QCOMPARE(rig.status(), 0x1C);
    QCOMPARE(rig.flash().left(OneMiB), rig.flashBefore.left(OneMiB));
    const QStringList trace = rig.sim.trace();
    QCOMPARE(trace.filter(QStringLiteral("flashCommand(2,")).size(), 1);
    QCOMPARE(trace.filter(QStringLiteral("writeFlash(")).size(), 1);   // the word cleared
    // The word was cleared after the unlock and before the first erase.
    const int unlock = trace.indexOf(QStringLiteral("FW-1 flashCommand(1,240) -> ok"));
    const int clear = trace.indexOf(QStringLiteral("FW-1 writeFlash(%1,4) -> ok").arg(OneMiB + 4));
    const int firstErase = trace.indexOf(QStringLiteral("FW-1 flashCommand(2,16) -> ok"));
    QVERIFY(unlock >= 0 && unlock < clear && clear < firstErase);
}

void TestFirmwareSafety::ignoredEraseAndItsCheck_data()
{
    QTest::addColumn<int>("sector");
    QTest::addColumn<int>("readFaults");   // check reads of the sector that go wrong with its erase

    // Every sector of the region, the one where the earlier image ends among them: the erase
    // ignored together with any one of the reads that check it (and, for the sector where the
    // earlier image ends, any two of them).
    for (int sector = 16; sector < 32; ++sector)
        QTest::addRow("sector %d, erase and one check read", sector) << sector << 1;
    QTest::newRow("sector 18 (the earlier image ends in it), erase and two check reads") << 18 << 2;
}

void TestFirmwareSafety::ignoredEraseAndItsCheck()
{
    QFETCH(int, sector);
    QFETCH(int, readFaults);

    // An earlier image that ends 30,008 bytes into sector 18, and a new one that ends in sector
    // 16: an erase of sector 17 or 18 that did not happen would leave the earlier image's end
    // after the new image, where the read-back and verify never look.
    static const QByteArray earlier = [] {
        Rig rig(0);
        rig.run(rig.writeFirmware(firmwarerig::paddedBitFile(0, 2 * SectorSize + 30'000)));
        if (rig.controller.lastOutcome() != UpdateOutcome::Succeeded)
            qFatal("the earlier update failed");
        rig.cursorsBalanced();
        return rig.flash();
    }();
    QCOMPARE(earlier.mid(OneMiB + 8 + 2 * SectorSize + 30'000, 8), QByteArray(8, '\xFF'));
    QVERIFY(earlier.mid(OneMiB + 2 * SectorSize, 30'000).count('\xFF') < 30'000);
    const QByteArray file = bitFile(0, 3000);
    const QByteArray data = dataAfterSync(file);

    // The run without a fault: the calls between the sector's erase and the next erase (or the
    // first data write) are the sector's checks and the spacers before them.
    QStringList calls;
    {
        Rig rig(CameraSetup{0, {}, 2, {}, earlier});
        rig.run(rig.writeFirmware(file));
        QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
        rig.cursorsBalanced();
        calls = rig.sim.trace();
    }
    QHash<QString, int> nthOf;
    QVector<int> nths;
    for (const QString& call : calls)
        nths.append(++nthOf[operationOf(call)]);
    const int erase = calls.indexOf(QRegularExpression(
        QStringLiteral("^FW-1 flashCommand\\(2,%1\\).*").arg(sector)));
    QVERIFY(erase >= 0);
    QVector<int> reads;
    for (int i = erase + 1; i < calls.size(); ++i) {
        const QString operation = operationOf(calls.at(i));
        if (calls.at(i).startsWith(QLatin1String("FW-1 flashCommand(2,"))
            || operation == QLatin1String("writeFlash"))
            break;
        if (operation == QLatin1String("readFlash") || operation == QLatin1String("getFlashReadData"))
            reads.append(i);
    }
    // Two pieces checked, each read and copied (and the spacers before them).
    QVERIFY2(reads.size() >= 4, qPrintable(QString::number(reads.size())));

    const QJsonObject eraseIgnored = fault("flashCommand", sector - 15, "ignore", 2);
    QVector<QJsonArray> runs;
    for (int a = 0; a < reads.size(); ++a) {
        const QString first = operationOf(calls.at(reads.at(a)));
        if (readFaults == 1) {
            for (const QString& effect : effectsOf(first))
                runs.append({eraseIgnored, fault(qPrintable(first), nths.at(reads.at(a)),
                                                 qPrintable(effect))});
            continue;
        }
        for (int b = a + 1; b < reads.size(); ++b) {
            const QString second = operationOf(calls.at(reads.at(b)));
            runs.append({eraseIgnored, fault(qPrintable(first), nths.at(reads.at(a)), "ignore"),
                         fault(qPrintable(second), nths.at(reads.at(b)), "ignore")});
        }
    }
    QStringList failures;
    QMap<UpdateOutcome, int> outcomes;
    for (const QJsonArray& faults : qAsConst(runs)) {
        Rig rig(CameraSetup{0, faults, 2, {}, earlier});
        rig.run(rig.writeFirmware(file));
        ++outcomes[rig.controller.lastOutcome()];
        const QString what = QString::fromUtf8(QJsonDocument(faults).toJson(QJsonDocument::Compact));
        for (const QString& broken : brokenPromises(rig, rig.flashBefore, data, OneMiB))
            failures << what + QStringLiteral(": ") + broken;
        // Whatever the run says, nothing of the earlier image may follow a new image it calls
        // programmed.
        if (rig.controller.lastRegionChange() == RegionChange::Programmed
            && rig.flash().mid(OneMiB + 8 + data.size()).count('\xFF') != OneMiB - 8 - data.size())
            failures << what + QStringLiteral(": the earlier image's end left after the new one");
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 20).join('\n')));
    // Where the earlier image left something to erase, the ignored erase is caught every time:
    // no run gets past the erase. A sector that was erased already may be left as it is.
    if (sector <= 18) {
        QCOMPARE(outcomes.value(UpdateOutcome::Succeeded), 0);
        QCOMPARE(outcomes.value(UpdateOutcome::Failed), runs.size());
    }
    qInfo("sector %d: %d runs, %d succeeded", sector, int(runs.size()),
          outcomes.value(UpdateOutcome::Succeeded));
}

void TestFirmwareSafety::syncWordPieceFaults_data()
{
    QTest::addColumn<QJsonArray>("faults");

    // The word's write going wrong together with any one call from there to the run's end (its
    // read-back and the spacer before it, the clearing after a failed read-back, the relock),
    // with every effect that call accepts.
    const QByteArray file = syncWordPieceFile();
    Rig rig(CameraSetup{0, {}, 2, {}, flashWithEarlierImage(0)});
    rig.run(rig.writeFirmware(file));
    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
    rig.cursorsBalanced();
    const QStringList calls = rig.sim.trace();
    QHash<QString, int> nthOf;
    QVector<int> nths;
    for (const QString& call : calls)
        nths.append(++nthOf[operationOf(call)]);
    const QString wordWrite = QStringLiteral("FW-1 writeFlash(%1,4)").arg(OneMiB + 4);
    int word = -1;
    for (int i = 0; i < calls.size(); ++i) {
        if (calls.at(i).startsWith(wordWrite))
            word = i;
    }
    QVERIFY(word > 0);
    // The fixture does what it is for: the last piece read back before the word began with it.
    const int data = file.indexOf(SyncWord) + SyncWord.size();
    const int lastPiece = (file.size() - data - 1) / kv::Factory::FlashMaxRead
                        * kv::Factory::FlashMaxRead;
    QCOMPARE(file.mid(data + lastPiece, 4), SyncWord);
    QVERIFY(calls.at(word - 2).startsWith(
        QStringLiteral("FW-1 readFlash(%1,%2)").arg(file.size() - data - lastPiece).arg(OneMiB + 8 + lastPiece)));

    for (const char* wordEffect : {"ignore", "fail", "lostReply"}) {
        for (int i = word + 1; i < calls.size(); ++i) {
            const QString operation = operationOf(calls.at(i));
            for (const QString& effect : effectsOf(operation)) {
                QTest::addRow("word write %s, call %d (%s #%d) %s", wordEffect, i,
                              qPrintable(operation), nths.at(i), qPrintable(effect))
                    << QJsonArray{fault("writeFlash", 2, wordEffect, OneMiB + 4),
                                  fault(qPrintable(operation), nths.at(i), qPrintable(effect))};
            }
        }
    }
}

void TestFirmwareSafety::syncWordPieceFaults()
{
    QFETCH(QJsonArray, faults);

    const QByteArray file = syncWordPieceFile();
    Rig rig(CameraSetup{0, faults, 2, {}, flashWithEarlierImage(0)});
    rig.run(rig.writeFirmware(file));

    const QStringList broken = brokenPromises(rig, rig.flashBefore, dataAfterSync(file), OneMiB);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
    // A word that never reached the flash: whatever the read-back's calls did, the run does
    // not end in success, and the region holds no word.
    if (faults.at(0).toObject().value("effect").toString() != QLatin1String("lostReply")) {
        QVERIFY(rig.controller.lastOutcome() != UpdateOutcome::Succeeded);
        QVERIFY(!rig.messages().contains(DoneText));
        QVERIFY(rig.flash().mid(OneMiB + 4, 4) != SyncWord);
    }
}

void TestFirmwareSafety::refusedBeforeTheFlash_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");

    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(bitgen::HeaderStyle::Current, 0);
    bitstream.configurationBytes = 1000;
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    const QByteArray whole(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    const int dataStart = static_cast<int>(bitgen::headerLength(bitstream));
    const int declared = whole.size() - dataStart;
    const int sync = static_cast<int>(bitgen::syncWordIndex(bitstream));
    const auto incomplete = [&](int held) {
        return QStringLiteral("Invalid firmware file - the file is incomplete (%1 of %2 "
                              "configuration bytes).")
            .arg(held)
            .arg(declared);
    };
    const QString noSync = QStringLiteral("Invalid firmware file - no synchronisation word found");

    // Cut inside the date field: the tags no longer parse, and the synchronisation word is gone.
    QTest::newRow("cut inside the header")
        << whole.left(whole.indexOf("2019/08/12") + 4) << noSync;
    QTest::newRow("cut inside the configuration data, before the synchronisation word")
        << whole.left(sync - 10) << incomplete(sync - 10 - dataStart);
    QTest::newRow("cut after the synchronisation word")
        << whole.left(sync + 4 + 500) << incomplete(sync + 4 + 500 - dataStart);
    QTest::newRow("one byte short") << whole.chopped(1) << incomplete(declared - 1);
    QTest::newRow("no synchronisation word") << bitFile(0, 1000, false) << noSync;
    // Without a .bit header the data after the word must fit the region from its start + 8:
    // a word in bytes 0 to 3 and a file of the region's size minus 3 is one byte too many.
    QByteArray tooLong = SyncWord + QByteArray(";UserID=0XFFFFFFFF;");
    tooLong.append(QByteArray(OneMiB - 3 - tooLong.size(), '\x5A'));
    QTest::newRow("data one byte too long for the region")
        << tooLong
        << "Invalid firmware file - the configuration data does not fit the camera's flash.";

    // The word as the last four bytes: a valid word over nothing.
    const QString nothingAfter = QStringLiteral(
        "Invalid firmware file - no configuration data after the synchronisation word");
    QTest::newRow("the word as the last four bytes")
        << QByteArray(";UserID=0XFFFFFFFF;") + QByteArray(100, '\x5A') + SyncWord << nothingAfter;
    QTest::newRow("the word as the last four bytes of a .bit file")
        << withDeclaredLength(whole.left(sync + 4), dataStart, sync + 4 - dataStart)
        << nothingAfter;
    // The word only inside the header (four bytes of the date field): not configuration data.
    bitstream.syncWord = false;
    const std::vector<std::uint8_t> withoutWord = bitgen::generate(bitstream);
    QByteArray wordInDate(reinterpret_cast<const char*>(withoutWord.data()),
                          static_cast<int>(withoutWord.size()));
    wordInDate.replace(wordInDate.indexOf("2019"), 4, SyncWord);
    QTest::newRow("the word only in the header's date field") << wordInDate << noSync;
    // Bytes beyond the length field 'e' declares would be programmed after the data.
    const auto follow = [](int count) {
        return QStringLiteral("Invalid firmware file - %1 bytes follow the configuration data")
            .arg(count);
    };
    QTest::newRow("one byte after the declared data") << whole + QByteArray(1, '\0') << follow(1);
    QTest::newRow("field e declares 300 bytes fewer than it holds")
        << withDeclaredLength(whole, dataStart, declared - 300) << follow(300);
}

void TestFirmwareSafety::refusedBeforeTheFlash()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);

    Rig rig(CameraSetup{0, {}, 2, {}, flashWithEarlierImage(0)});
    const QString path = rig.writeFirmware(file);
    rig.run(path);

    QCOMPARE(rig.messages(), QStringList({QStringLiteral("Loading file: ") + path, expected}));
    QCOMPARE(rig.progressValues(), QVector<int>{0});
    QCOMPARE(rig.doneValues(), QVector<int>{1});
    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Refused);
    QCOMPARE(rig.questions, 0);
    // Not a single flash command, not even a status read: the earlier image stays as it was.
    QCOMPARE(rig.sim.trace(), modelReads());
    QVERIFY(rig.flash() == rig.flashBefore);
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareSafety::wordInTheHeaderIsNotTheStart()
{
    // Four bytes of the date field read as the synchronisation word: the data still starts after
    // the word inside field 'e', and the header never reaches the flash.
    QByteArray file = bitFile(0, 3000);
    const int realWord = file.lastIndexOf(SyncWord);
    file.replace(file.indexOf("2019"), 4, SyncWord);
    QVERIFY(file.indexOf(SyncWord) < realWord);
    Rig rig(0);
    rig.run(rig.writeFirmware(file));

    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
    const QByteArray data = file.mid(realWord + 4);
    QVERIFY(rig.flash().mid(OneMiB + 8, data.size()) == data);
    const QStringList broken = brokenPromises(rig, rig.flashBefore, data, OneMiB);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
}

void TestFirmwareSafety::dataUpToTheLastByteOfTheFlash()
{
    // The largest data that fits: the region's size minus 8 bytes, ending on the flash's last
    // byte.
    QByteArray file = SyncWord + QByteArray(";UserID=0XFFFFFFFF;");
    for (int i = file.size(); i < OneMiB - 4; ++i)
        file.append(static_cast<char>((i * 131 + 7) & 0xFF));
    Rig rig(0);
    rig.run(rig.writeFirmware(file));

    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
    const QByteArray flash = rig.flash();
    QCOMPARE(flash.mid(OneMiB + 4, 4), SyncWord);
    QVERIFY(flash.mid(OneMiB + 8) == file.mid(4));
    QCOMPARE(flash.left(OneMiB), rig.flashBefore.left(OneMiB));
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareSafety::flashBusyAfterEveryWrite()
{
    // A part that stays busy after each write until its status is read, and ignores what comes
    // meanwhile: the update reads no status between its writes, so the data does not land. The
    // run must fail without a word over the region and with the protection back on.
    const QByteArray file = bitFile(0, 1000);
    Rig rig(CameraSetup{0, {}, 2, QJsonObject{{"silentRefusals", true}, {"programBusyReads", 2}}, flashWithEarlierImage(0)});
    rig.run(rig.writeFirmware(file));

    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Failed);
    const QStringList broken = brokenPromises(rig, rig.flashBefore, dataAfterSync(file), OneMiB);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
    QVERIFY(rig.flash().mid(OneMiB + 4, 4) != SyncWord);
}

void TestFirmwareSafety::cancel_data()
{
    QTest::addColumn<QString>("trigger");   // cancel when a message starts with this
    QTest::addColumn<bool>("honoured");
    QTest::addColumn<int>("erases");       // sector erases sent
    QTest::addColumn<int>("dataWrites");   // writes after the start + 8 of the region
    QTest::addColumn<int>("dataReads");    // read-backs of data

    // A 1000-byte file: 16 sectors, 16 data writes, 10 read-backs.
    QTest::newRow("before the question: too early, ignored")
        << "Checking status" << false << 16 << 16 << 10;
    QTest::newRow("during the unlock: after the old word is cleared")
        << "Unlocking Flash" << true << 0 << 0 << 0;
    QTest::newRow("during the erase: after the sector") << "Erasing Flash Sectors: 25%" << true
                                                        << 5 << 0 << 0;
    QTest::newRow("during the pause after the erase") << "Flash Sectors Erased." << true << 16
                                                      << 0 << 0;
    QTest::newRow("during the upload: after the chunk") << "Uploading Flash Sectors: " << true
                                                        << 16 << 2 << 0;
    QTest::newRow("during the read-back: after the piece") << "Validate Upload: " << true << 16
                                                           << 16 << 1;
    QTest::newRow("once finalizing: too late, ignored")
        << "Finalizing upload" << false << 16 << 16 << 10;
}

void TestFirmwareSafety::cancel()
{
    QFETCH(QString, trigger);
    QFETCH(bool, honoured);
    QFETCH(int, erases);
    QFETCH(int, dataWrites);
    QFETCH(int, dataReads);

    Rig rig(CameraSetup{0, {}, 2, {}, flashWithEarlierImage(0)});
    const QByteArray file = bitFile(0, 1000);
    bool cancelled = false;
    bool couldCancel = false;
    rig.onMessage = [&](const QString& text) {
        if (!cancelled && text.startsWith(trigger)) {
            cancelled = true;
            couldCancel = rig.controller.canCancel();
            rig.controller.cancel();
        }
    };
    rig.run(rig.writeFirmware(file));
    QVERIFY(cancelled);
    QCOMPARE(couldCancel, honoured);

    const QStringList trace = rig.sim.trace();
    QCOMPARE(trace.filter(QStringLiteral("flashCommand(2,")).size(), erases);
    int writes = 0;
    int reads = 0;
    static const QRegularExpression piece(QStringLiteral("(writeFlash|readFlash)\\((\\d+),(\\d+)\\)"));
    for (const QString& line : trace) {
        const QRegularExpressionMatch match = piece.match(line);
        if (!match.hasMatch())
            continue;
        const qint64 address = match.captured(1) == QLatin1String("writeFlash")
                                 ? match.captured(2).toLongLong()
                                 : match.captured(3).toLongLong();
        // The erase checks read pieces elsewhere in the region: only the data counts.
        if (address < OneMiB + 8 || address >= OneMiB + 8 + dataAfterSync(file).size())
            continue;
        ++(match.captured(1) == QLatin1String("writeFlash") ? writes : reads);
    }
    QCOMPARE(writes, dataWrites);
    QCOMPARE(reads, dataReads);

    QCOMPARE(rig.doneValues(), QVector<int>{honoured ? 1 : 0});
    QCOMPARE(rig.status() & ~1, 0x1C);
    QCOMPARE(rig.flash().left(OneMiB), rig.flashBefore.left(OneMiB));
    if (honoured) {
        QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Cancelled);
        QCOMPARE(rig.messages().last(), CancelText);
        QCOMPARE(rig.progressValues().last(), 0);
        // Neither the earlier word nor a new one: the camera boots its factory image. (The word
        // was cleared to zeros; an erase after that leaves ones.)
        QCOMPARE(rig.flash().mid(OneMiB + 4, 4), erases > 0 ? QByteArray(4, '\xFF') : Cleared);
    } else {
        QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
        QCOMPARE(rig.messages().last(), DoneText);
        QCOMPARE(rig.flash().mid(OneMiB + 4, 4), SyncWord);
    }
    QVERIFY(!rig.controller.canCancel());
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareSafety::windowNeverWaitsLong_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("busyReads");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("whole update, 1 MiB") << 0 << QJsonArray() << 2 << true;
    QTest::newRow("whole update, 4 MiB") << 4 << QJsonArray() << 2 << true;
    QTest::newRow("unlock ignored: a second of polling")
        << 0 << QJsonArray{fault("flashCommand", 1, "ignore", 1)} << 2 << false;
    QTest::newRow("re-protection ignored: a tenth of a second of polling")
        << 0 << QJsonArray{fault("flashCommand", 2, "ignore", 1), fault("flashCommand", 3, "ignore", 1), fault("flashCommand", 4, "ignore", 1), fault("flashCommand", 5, "ignore", 1), fault("flashCommand", 6, "ignore", 1)}
        << 2 << false;
    QTest::newRow("flash stays busy: ten seconds of polling")
        << 0 << QJsonArray() << 1'000'000 << false;
}

void TestFirmwareSafety::windowNeverWaitsLong()
{
    QFETCH(int, model);
    QFETCH(QJsonArray, faults);
    QFETCH(int, busyReads);
    QFETCH(bool, succeeds);

    // Time passes only with the SDK calls (1 ms each, a round trip over USB) and the sleeps; a
    // timer that fires whenever the window is served notes the time.
    Rig rig(model, faults, busyReads);
    rig.clockStep = 0;
    rig.callCost = 10'000;
    const QString path = rig.writeFirmware(bitFile(model, 5000));
    QVector<std::int64_t> served;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        if (rig.controller.isBusy())
            served.append(rig.now);
    });
    ticker.start();
    const std::int64_t start = rig.now;
    rig.run(path);
    ticker.stop();
    served.prepend(start);
    served.append(rig.now);

    QCOMPARE(rig.doneValues(), QVector<int>{succeeds ? 0 : 1});
    std::int64_t longest = 0;
    for (int i = 1; i < served.size(); ++i)
        longest = std::max(longest, served.at(i) - served.at(i - 1));
    QVERIFY2(longest <= 500'000,
             qPrintable(QStringLiteral("%1 ms without serving the window").arg(longest / 10'000)));
    // The run took as long as the flash needs: every pause at its full length.
    if (succeeds) {
        const int sectors = model == 4 ? 64 : 16;
        QCOMPARE(std::accumulate(rig.sleeps.begin(), rig.sleeps.end(), 0), sectors * 300 + 100);
    }
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareSafety::outcomeNames()
{
    QCOMPARE(updateOutcomeName(UpdateOutcome::None), QString());
    const QStringList names{updateOutcomeName(UpdateOutcome::Succeeded),
                            updateOutcomeName(UpdateOutcome::Failed),
                            updateOutcomeName(UpdateOutcome::Cancelled),
                            updateOutcomeName(UpdateOutcome::Aborted),
                            updateOutcomeName(UpdateOutcome::Refused),
                            updateOutcomeName(UpdateOutcome::ProtectionWarning)};
    QCOMPARE(names, QStringList({"succeeded", "failed", "cancelled", "aborted", "refused",
                                 "protection-warning"}));
}

QTEST_MAIN(TestFirmwareSafety)
#include "tst_firmwaresafety.moc"
