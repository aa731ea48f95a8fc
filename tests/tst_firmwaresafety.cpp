// SPDX-License-Identifier: GPL-3.0-or-later
// The promises of the firmware update, shown as invariants: whatever a single SDK call of a run
// does wrong (fails, is ignored, loses its reply, reads a flipped bit), the factory image in the
// lower half is untouched, nothing is written or erased outside the update region, the run ends
// with exactly one done, the protection is back on or the warning says it is not, and a valid
// synchronisation word stands at the head of the region only over the complete new image (or
// over the previous image, untouched). Then the named cases behind them: the model read, files
// cut short or too long, an erase that does nothing, Cancel, and a window that is never kept
// waiting.

#include "bitgen.h"
#include "firmwarecontroller.h"
#include "firmwarerig.h"

#include <QtTest>
#include <QtWidgets>

using firmwarerig::CameraSetup;
using firmwarerig::Rig;
using firmwarerig::bitFile;
using firmwarerig::fault;

namespace {

constexpr int OneMiB = 0x100000;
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

// The flash of a camera whose update region holds a complete image of an earlier update.
QByteArray flashWithEarlierImage(int model)
{
    Rig rig(model);
    rig.run(rig.writeFirmware(bitFile(model, 3000)));
    if (rig.controller.lastOutcome() != UpdateOutcome::Succeeded)
        qFatal("the earlier update failed");
    rig.cursorsBalanced();
    return rig.flash();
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
    for (const QString& line : rig.sim.trace()) {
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
    if (!warned && (rig.status() & ~1) != 0x1C)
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
    if (region.mid(4, 4) == SyncWord && !(verified && newImage) && !earlierImageKept)
        broken << QStringLiteral("a synchronisation word over an unverified image");
    if (verified && !newImage)
        broken << QStringLiteral("verification reported without the new image");
    if (succeeded && !newImage)
        broken << QStringLiteral("success reported without the new image");
    if (succeeded != (rig.doneValues() == QVector<int>{0}))
        broken << QStringLiteral("the outcome and done disagree");

    if (rig.controller.isBusy())
        broken << QStringLiteral("still busy");
    if (!rig.cursorsBalanced())
        broken << QStringLiteral("the wait cursor is not balanced");
    return broken;
}

} // namespace

class TestFirmwareSafety : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void singleFaultSweep_data();
    void singleFaultSweep();
    void modelReadOnce_data();
    void modelReadOnce();
    void ignoredEraseOverAnEarlierImage();
    void refusedBeforeTheFlash_data();
    void refusedBeforeTheFlash();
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

void TestFirmwareSafety::singleFaultSweep_data()
{
    QTest::addColumn<QJsonObject>("cameraKeys");   // how the simulated flash behaves
    QTest::addColumn<bool>("earlierImage");         // the region holds an earlier update

    // Real parts ignore an erase or program they cannot do, and a status write while busy,
    // without a word; the earlier image shows whether a failed run can leave its word standing.
    const QJsonObject asRealParts{{"silentRefusals", true}};
    QTest::newRow("erased region") << QJsonObject() << false;
    QTest::newRow("erased region, silent refusals") << asRealParts << false;
    QTest::newRow("earlier image in the region, silent refusals") << asRealParts << true;
}

void TestFirmwareSafety::singleFaultSweep()
{
    QFETCH(QJsonObject, cameraKeys);
    QFETCH(bool, earlierImage);

    // A small file on the 1 MiB geometry: 16 sectors, a few writes and read-backs.
    const QByteArray file = bitFile(0, 300);
    const QByteArray data = dataAfterSync(file);
    const QByteArray start = earlierImage ? flashWithEarlierImage(0) : QByteArray();

    // The run without a fault, for the calls it makes.
    QStringList calls;
    {
        Rig rig(CameraSetup{0, {}, 2, cameraKeys, start});
        rig.run(rig.writeFirmware(file));
        QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
        // Taken before the checks, which read the status themselves.
        calls = rig.sim.trace();
        const QStringList broken = brokenPromises(rig, rig.flashBefore, data, OneMiB);
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
    }
    QVERIFY(calls.size() > 100);

    // The same run with one fault on each call in turn, with every effect the call accepts.
    QHash<QString, int> seen;
    QStringList failures;
    QMap<UpdateOutcome, int> outcomes;
    int runs = 0;
    for (int index = 0; index < calls.size(); ++index) {
        const QString operation = operationOf(calls.at(index));
        const int nth = ++seen[operation];
        for (const QString& effect : effectsOf(operation)) {
            Rig rig(CameraSetup{0,
                                {fault(qPrintable(operation), nth, qPrintable(effect))},
                                2,
                                cameraKeys,
                                start});
            rig.run(rig.writeFirmware(file));
            ++runs;
            ++outcomes[rig.controller.lastOutcome()];
            for (const QString& broken : brokenPromises(rig, rig.flashBefore, data, OneMiB)) {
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
    qInfo("%d runs, %d succeeded, %d failed, %d with the warning", runs,
          outcomes.value(UpdateOutcome::Succeeded), outcomes.value(UpdateOutcome::Failed),
          outcomes.value(UpdateOutcome::ProtectionWarning));
}

void TestFirmwareSafety::modelReadOnce_data()
{
    QTest::addColumn<int>("nth");
    QTest::addColumn<bool>("programmed");

    // A model 4 camera (4 MiB region) whose first model read fails answers 0: one read decides
    // both the geometry and the check, so the model 4 file is refused for a model 0 camera and
    // nothing reaches the flash. Had the run asked twice, it would have written the model 4
    // file over the 1 MiB geometry, into the factory image of the 8 MiB flash.
    QTest::newRow("first model read fails") << 1 << false;
    // There is no second read to fail: the run programs the 4 MiB region.
    QTest::newRow("second model read fails") << 2 << true;
}

void TestFirmwareSafety::modelReadOnce()
{
    QFETCH(int, nth);
    QFETCH(bool, programmed);

    constexpr int FourMiB = 0x400000;
    Rig rig(4, {fault("getCameraModel", nth, "fail")});
    const QByteArray file = bitFile(4, 2000);
    rig.run(rig.writeFirmware(file));

    QCOMPARE(rig.sim.traceMatching(QStringLiteral("getCameraModel")).size(), 1);
    QCOMPARE(rig.flash().left(FourMiB), rig.flashBefore.left(FourMiB));
    QCOMPARE(rig.doneValues(), QVector<int>{programmed ? 0 : 1});
    if (programmed) {
        QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
        QCOMPARE(rig.controller.lastCameraModel(), 4);
        QCOMPARE(rig.sim.traceMatching(QStringLiteral("flashCommand(2,64)")).size(), 1);
        QCOMPARE(rig.flash().mid(FourMiB + 4, 4), SyncWord);
    } else {
        QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Refused);
        QCOMPARE(rig.controller.lastCameraModel(), 0);
        QCOMPARE(rig.messages().last(), firmware::brandMessage(4));
        QCOMPARE(rig.sim.trace(), QStringList{"FW-1 getCameraModel()"});
        QVERIFY(rig.flash() == rig.flashBefore);
    }
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareSafety::ignoredEraseOverAnEarlierImage()
{
    // A real part ignores an erase it cannot do and says nothing. The first sector of the region
    // then keeps the earlier image, the new data is programmed over it and fails the read-back;
    // the earlier synchronisation word was cleared before the erase, so the camera will not boot
    // the mixture.
    Rig rig(CameraSetup{0, {fault("flashCommand", 1, "ignore", 2)}, 2, {}, flashWithEarlierImage(0)});
    QCOMPARE(rig.flashBefore.mid(OneMiB + 4, 4), SyncWord);
    rig.run(rig.writeFirmware(bitFile(0, 1000)));

    QCOMPARE(rig.doneValues(), QVector<int>{1});
    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Failed);
    QVERIFY(rig.messages().contains(QStringLiteral("Failure to Validate - Data mismatch")));
    QCOMPARE(rig.flash().mid(OneMiB + 4, 4), Cleared);
    QCOMPARE(rig.status(), 0x1C);
    QCOMPARE(rig.flash().left(OneMiB), rig.flashBefore.left(OneMiB));
    // The word was cleared after the unlock and before the first erase.
    const QStringList trace = rig.sim.trace();
    const int unlock = trace.indexOf(QStringLiteral("FW-1 flashCommand(1,240) -> ok"));
    const int clear = trace.indexOf(QStringLiteral("FW-1 writeFlash(%1,4) -> ok").arg(OneMiB + 4));
    const int firstErase = trace.indexOf(QStringLiteral("FW-1 flashCommand(2,16) -> ok"));
    QVERIFY(unlock >= 0 && unlock < clear && clear < firstErase);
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
    QCOMPARE(rig.sim.trace(), QStringList{"FW-1 getCameraModel()"});
    QVERIFY(rig.flash() == rig.flashBefore);
    QVERIFY(rig.cursorsBalanced());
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
    Rig rig(CameraSetup{0, {}, 2, QJsonObject{{"silentRefusals", true}, {"programBusyReads", 2}},
                        flashWithEarlierImage(0)});
    rig.run(rig.writeFirmware(file));

    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Failed);
    const QStringList broken = brokenPromises(rig, rig.flashBefore, dataAfterSync(file), OneMiB);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
    QVERIFY(rig.flash().mid(OneMiB + 4, 4) != SyncWord);
}

void TestFirmwareSafety::cancel_data()
{
    QTest::addColumn<QString>("trigger");       // cancel when a message starts with this
    QTest::addColumn<bool>("honoured");
    QTest::addColumn<int>("erases");            // sector erases sent
    QTest::addColumn<int>("dataWrites");        // writes after the start + 8 of the region
    QTest::addColumn<int>("dataReads");         // read-backs of data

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
        if (address < OneMiB + 8)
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
        << 0 << QJsonArray{fault("flashCommand", 2, "ignore", 1)} << 2 << false;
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
