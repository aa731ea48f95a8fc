// SPDX-License-Identifier: GPL-3.0-or-later
// The flash programming procedure against simulated cameras with flash images: what a successful
// update leaves in the update region on each geometry, the messages and signals of every run,
// and a fault at every step of the way. Whatever goes wrong, a run ends with exactly one done,
// the lower half of the flash is never touched, the synchronisation word is written only after
// every byte read back matches, and the write protection is restored.

#include "bitgen.h"
#include "firmware/firmwarecontroller.h"
#include "sdk/sdk.h"
#include "firmwarerig.h"
#include "simsdk.h"

#include <QtTest>
#include <QtWidgets>

#include <memory>

using firmwarerig::Event;
using firmwarerig::fault;
using firmwarerig::Rig;

namespace {

const QByteArray SyncWord("\xAA\x99\x55\x66", 4);

const QString LoadingPrefix = QStringLiteral("Loading file: ");
const QString Checking = QStringLiteral("Checking status of Camera's Flash I/O...");
const QString Unlocking = QStringLiteral("Unlocking Flash memory for bulk I/O...");
const QString Invalidating = QStringLiteral("Invalidating the previous firmware image...");
const QString Erasing = QStringLiteral("Bulk erasing relevant Flash sectors...");
const QString Erased = QStringLiteral("Flash Sectors Erased.");
const QString Uploading = QStringLiteral("Uploading Firmware...");
const QString Validating = QStringLiteral("Validating upload...");
const QString Finalizing = QStringLiteral("Finalizing upload...");
const QString Verified = QStringLiteral(
    "Verification succeeded. Please disconnect from the camera and power it down briefly.");
const QString DoneText = QStringLiteral("Done! Please cycle power to complete the update.");
const QString Warning =
    QStringLiteral("WARNING: Could not re-enable Flash I/O protections. Firmware is at risk!");
const QString ErasePercent = QStringLiteral("Erasing Flash Sectors: ");
const QString UploadPercent = QStringLiteral("Uploading Flash Sectors: ");
const QString ValidatePercent = QStringLiteral("Validate Upload: ");
const QString TransmissionError = QStringLiteral(
    "Error found during transmission of data. Please re-upload the firmware to the camera.");

// The messages that mark the steps of a successful run, after "Loading file: ".
const QStringList StepMessages = {Checking, Unlocking, Invalidating, Erasing, Erased,
                                  Uploading, Validating, Finalizing, Verified, DoneText};

bool isPercentLine(const QString& text)
{
    return text.startsWith(ErasePercent) || text.startsWith(UploadPercent)
        || text.startsWith(ValidatePercent);
}

QByteArray bitFile(int model, int configurationBytes, bool sync = true,
                   bitgen::HeaderStyle style = bitgen::HeaderStyle::Current)
{
    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(style, model);
    bitstream.configurationBytes = static_cast<std::size_t>(configurationBytes);
    bitstream.syncWord = sync;
    bitstream.seed = static_cast<std::uint32_t>(configurationBytes + model);
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// The step messages of a run, without the percent lines.
QStringList steps(const Rig& rig)
{
    QStringList texts;
    for (const QString& text : rig.messages()) {
        if (!isPercentLine(text))
            texts.append(text);
    }
    return texts;
}

// Checks that hold after every run that got as far as the flash: the lower half untouched, no
// erase or write outside the update region, no read longer than 104 bytes, the cursor balanced.
void checkFlashKeptSafe(Rig& rig, int regionSize, int sectorCount)
{
    const QByteArray after = rig.flash();
    QCOMPARE(after.size(), 2 * regionSize);
    QVERIFY2(after.left(regionSize) == rig.flashBefore.left(regionSize),
             "the lower half of the flash changed");

    static const QRegularExpression erase(QStringLiteral("^FW-1 flashCommand\\(2,(\\d+)\\)"));
    static const QRegularExpression write(QStringLiteral("^FW-1 writeFlash\\((\\d+),(\\d+)\\)"));
    static const QRegularExpression read(QStringLiteral("^FW-1 readFlash\\((\\d+),(\\d+)\\)"));
    for (const QString& line : rig.sim.trace()) {
        QRegularExpressionMatch match = erase.match(line);
        if (match.hasMatch()) {
            const int sector = match.captured(1).toInt();
            QVERIFY2(sector >= sectorCount / 2 && sector < sectorCount, qPrintable(line));
        }
        match = write.match(line);
        if (match.hasMatch()) {
            const qint64 address = match.captured(1).toLongLong();
            QVERIFY2(address >= regionSize && address + match.captured(2).toInt() <= 2 * regionSize,
                     qPrintable(line));
            QVERIFY2(match.captured(2).toInt() <= 64, qPrintable(line));
        }
        match = read.match(line);
        if (match.hasMatch())
            QVERIFY2(match.captured(1).toInt() <= 104, qPrintable(line));
    }
    QVERIFY(!rig.controller.isBusy());
    QVERIFY(rig.cursorsBalanced());
}

// Every percent line must belong to the phase whose step message came last before it.
void checkPercentLinesInTheirPhase(const QStringList& messages)
{
    QString phase;
    for (const QString& text : messages) {
        if (!isPercentLine(text)) {
            phase = text;
            continue;
        }
        if (text.startsWith(ErasePercent))
            QCOMPARE(phase, Erasing);
        else if (text.startsWith(UploadPercent))
            QCOMPARE(phase, Uploading);
        else
            QCOMPARE(phase, Validating);
    }
}

}   // namespace

// Every relock command of a run lost with that effect (the unlock is the first status write).
QJsonArray relockFaults(const char* effect)
{
    QJsonArray faults;
    for (int nth = 2; nth < 2 + FirmwareController::RelockAttempts; ++nth)
        faults.append(fault("flashCommand", nth, effect, 1));
    return faults;
}

class TestFirmwareFlash : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void signalsAndCancelAreTheOnlyMetaMethods();
    void success_data();
    void success();
    void percentages();
    void faults_data();
    void faults();
    void lostProtectionReplies_data();
    void lostProtectionReplies();
    void relockRetried_data();
    void relockRetried();
    void relockAfterBriefDisconnect_data();
    void relockAfterBriefDisconnect();
    void pollBounds_data();
    void pollBounds();
    void failedStatusReadDuringUnlockIsRetried();
    void userAnswersNo();
    void withoutAQuestionEveryRunIsRefused();
    void defaultQuestion_data();
    void defaultQuestion();
    void noCamera();
    void refusedFile_data();
    void refusedFile();
    void windowServedDuringTheLongPhases_data();
    void windowServedDuringTheLongPhases();
    void secondRunWhileBusyIsRefused();
    void nextRunFromDoneHandler();
};

void TestFirmwareFlash::cleanup()
{
    // A failed check leaves the cursors of its run behind; the next test starts clean.
    while (QGuiApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void TestFirmwareFlash::signalsAndCancelAreTheOnlyMetaMethods()
{
    // The three signals in their order, the typed step after them, and cancel as the one slot,
    // which a button connects to.
    const QMetaObject& meta = FirmwareController::staticMetaObject;
    QStringList methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        const QString signature = QString::fromLatin1(method.methodSignature());
        QCOMPARE(method.methodType(),
                 signature == QLatin1String("cancel()") ? QMetaMethod::Slot : QMetaMethod::Signal);
        methods.append(signature);
    }
    QCOMPARE(methods, QStringList({"message(QString,QString)", "done(bool)", "progress(int)",
                                   "step(UpdateStep)", "cancel()"}));
}

void TestFirmwareFlash::success_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("regionSize");
    QTest::addColumn<int>("sectorCount");

    QTest::newRow("model 0, 1000 bytes") << 0 << bitFile(0, 1000) << 0x100000 << 32;
    QTest::newRow("model 5, 128 sectors") << 5 << bitFile(5, 5000) << 0x400000 << 128;
    QTest::newRow("model 9, small geometry") << 9 << bitFile(9, 3000) << 0x100000 << 32;
    QTest::newRow("model 4, older tools")
        << 4 << bitFile(4, 2000, true, bitgen::HeaderStyle::Legacy) << 0x400000 << 128;
    bitgen::Bitstream full;
    full.configurationBytes = bitgen::configurationBytesForFileSize(full, 0x100000);
    const std::vector<std::uint8_t> fullBytes = bitgen::generate(full);
    QTest::newRow("model 0, file of the whole region")
        << 0 << QByteArray(reinterpret_cast<const char*>(fullBytes.data()), 0x100000) << 0x100000
        << 32;
    QTest::newRow("56 bytes: one write") << 0 << bitFile(0, 56) << 0x100000 << 32;
    QTest::newRow("57 bytes: two writes") << 0 << bitFile(0, 57) << 0x100000 << 32;
    QTest::newRow("120 bytes: a full second write") << 0 << bitFile(0, 120) << 0x100000 << 32;
    QTest::newRow("104 bytes: one full read-back") << 0 << bitFile(0, 104) << 0x100000 << 32;
}

void TestFirmwareFlash::success()
{
    QFETCH(int, model);
    QFETCH(QByteArray, file);
    QFETCH(int, regionSize);
    QFETCH(int, sectorCount);

    Rig rig(model);
    QVERIFY(rig.camera);
    const QString path = rig.writeFirmware(file);
    rig.run(path);

    // Messages and signals.
    QCOMPARE(steps(rig), QStringList(LoadingPrefix + path) + StepMessages);
    checkPercentLinesInTheirPhase(rig.messages());
    QCOMPARE(rig.doneValues(), QVector<int>({0}));
    QCOMPARE(rig.events.last().kind, 'd');
    QCOMPARE(rig.events.at(rig.events.size() - 2).kind, 'p');
    QCOMPARE(rig.events.at(rig.events.size() - 2).value, 0);
    QCOMPARE(rig.questions, 1);
    QVERIFY(!rig.waitCursorDuringQuestion);

    const int data = file.size() - (file.indexOf(SyncWord) + 4);
    const QStringList eraseLines = rig.linesStartingWith(ErasePercent);
    QCOMPARE(eraseLines.size(), sectorCount / 2);
    QCOMPARE(eraseLines.first(), ErasePercent + "0%");
    QCOMPARE(eraseLines.last(), ErasePercent + (sectorCount == 32 ? "93%" : "98%"));
    const QStringList uploadLines = rig.linesStartingWith(UploadPercent);
    QCOMPARE(uploadLines.size(), data > 56 ? (data - 56 + 63) / 64 : 0);
    if (!uploadLines.isEmpty())
        QCOMPARE(uploadLines.last(), UploadPercent + "100%");
    const QStringList validateLines = rig.linesStartingWith(ValidatePercent);
    QCOMPARE(validateLines.size(), (data + 103) / 104);
    if (!validateLines.isEmpty())
        QCOMPARE(validateLines.last(), ValidatePercent + "100%");
    // Every pause at its full length, slept in slices short enough to serve the window between.
    int slept = 0;
    for (int slice : rig.sleeps) {
        QVERIFY(slice > 0 && slice <= FirmwareController::WaitSlice);
        slept += slice;
    }
    QCOMPARE(slept, sectorCount / 2 * 300 + 100);

    // The update region: 4 erased bytes, the synchronisation word, the file after its first
    // synchronisation word, erased bytes up to the end.
    const QByteArray flash = rig.flash();
    const QByteArray region = flash.mid(regionSize);
    QCOMPARE(region.left(4), QByteArray(4, '\xFF'));
    QCOMPARE(region.mid(4, 4), SyncWord);
    QVERIFY(region.mid(8, data) == file.right(data));
    QVERIFY(region.mid(8 + data) == QByteArray(regionSize - 8 - data, '\xFF'));
    QCOMPARE(rig.status(), 0x1C);
    QCOMPARE(rig.controller.flashGeometry().imageSize, regionSize);
    QCOMPARE(rig.controller.flashGeometry().sectorCount, sectorCount);
    checkFlashKeptSafe(rig, regionSize, sectorCount);

    // The trace: every sector of the upper half erased once in order, the first write of up to
    // 56 bytes at the region's start + 8, the others on 64-byte boundaries, and the
    // synchronisation word as the last write.
    const QStringList trace = rig.sim.trace();
    QStringList erases = trace.filter(QStringLiteral("flashCommand(2,"));
    QCOMPARE(erases.size(), sectorCount / 2);
    for (int i = 0; i < erases.size(); ++i) {
        QCOMPARE(erases.at(i),
                 QStringLiteral("FW-1 flashCommand(2,%1) -> ok").arg(sectorCount / 2 + i));
    }
    // The old synchronisation word is cleared (and read back) before the first erase.
    const QStringList writes = trace.filter(QStringLiteral("writeFlash("));
    QCOMPARE(writes.first(), QStringLiteral("FW-1 writeFlash(%1,4) -> ok").arg(regionSize + 4));
    QVERIFY(trace.indexOf(writes.first()) < trace.indexOf(erases.first()));
    QCOMPARE(writes.at(1),
             QStringLiteral("FW-1 writeFlash(%1,%2) -> ok").arg(regionSize + 8).arg(qMin(56, data)));
    for (int i = 2; i < writes.size() - 1; ++i) {
        const QString address = writes.at(i).section('(', 1).section(',', 0, 0);
        QCOMPARE(address.toInt() % 64, 0);
    }
    QCOMPARE(writes.last(), QStringLiteral("FW-1 writeFlash(%1,4) -> ok").arg(regionSize + 4));
    QCOMPARE(writes.size(), 3 + (data > 56 ? (data - 56 + 63) / 64 : 0));

    // Writes and read-backs each cover the data once, piece after piece from the region's
    // start + 8; the synchronisation word is read back on its own at the end.
    static const QRegularExpression piece(
        QStringLiteral("^FW-1 (writeFlash|readFlash)\\((\\d+),(\\d+)\\) -> ok$"));
    qint64 nextWrite = regionSize + 8;
    qint64 nextRead = regionSize + 8;
    // Reads outside the region (the flash size check, the spacers in the factory half that the
    // read discipline puts before pieces that read alike) are not the region's pieces.
    QStringList pieces;
    for (const QString& line : trace.filter(piece)) {
        const QRegularExpressionMatch match = piece.match(line);
        const qint64 address = match.captured(match.captured(1) == QLatin1String("readFlash") ? 3 : 2)
                                   .toLongLong();
        if (address >= regionSize && address < 2 * regionSize)
            pieces.append(line);
    }
    QCOMPARE(pieces.takeLast(),
             QStringLiteral("FW-1 readFlash(4,%1) -> ok").arg(regionSize + 4));
    // Before the data, the region's head and the erased sectors are read.
    QCOMPARE(pieces.first(), QStringLiteral("FW-1 readFlash(8,%1) -> ok").arg(regionSize));
    const QStringList beforeData = pieces.mid(0, pieces.indexOf(writes.at(1)));
    QCOMPARE(beforeData.filter(QStringLiteral("readFlash(104,")).size(), sectorCount);
    pieces = pieces.mid(beforeData.size());
    for (const QString& line : pieces) {
        const QRegularExpressionMatch match = piece.match(line);
        if (match.captured(1) == QLatin1String("writeFlash")) {
            if (match.captured(2).toLongLong() == regionSize + 4)
                continue;
            QCOMPARE(match.captured(2).toLongLong(), nextWrite);
            nextWrite += match.captured(3).toInt();
        } else {
            // readFlash(length, address); the read-back of the cleared word is not data.
            if (match.captured(3).toLongLong() == regionSize + 4)
                continue;
            QCOMPARE(match.captured(3).toLongLong(), nextRead);
            nextRead += match.captured(2).toInt();
        }
    }
    QCOMPARE(nextWrite, regionSize + 8 + data);
    QCOMPARE(nextRead, regionSize + 8 + data);
}

void TestFirmwareFlash::percentages()
{
    // 400 header bytes ending in the synchronisation word, then 600 bytes of data: the first 56
    // bytes go without a line, then 8 writes of 64 and one of 32; the read-back is 5 pieces of
    // 104 and one of 80. The header counts as done.
    QByteArray file(400, 'h');
    file.replace(0, 20, "xx;UserID=0XFFFFFFFF");
    file.replace(396, 4, SyncWord);
    for (int i = 0; i < 600; ++i)
        file.append(static_cast<char>((i * 37 + 11) & 0xFF));

    Rig rig(0);
    rig.run(rig.writeFirmware(file));
    QCOMPARE(rig.doneValues(), QVector<int>({0}));

    QStringList erase;
    for (int percent : {0, 6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93})
        erase.append(ErasePercent + QString::number(percent) + '%');
    QCOMPARE(rig.linesStartingWith(ErasePercent), erase);

    QStringList upload;
    for (int percent : {52, 58, 64, 71, 77, 84, 90, 96, 100})
        upload.append(UploadPercent + QString::number(percent) + '%');
    QCOMPARE(rig.linesStartingWith(UploadPercent), upload);

    QStringList validate;
    for (int percent : {50, 60, 71, 81, 92, 100})
        validate.append(ValidatePercent + QString::number(percent) + '%');
    QCOMPARE(rig.linesStartingWith(ValidatePercent), validate);

    // Each line is followed by its value on the progress bar; during the erase the bar shows the
    // share of sectors erased.
    QVector<int> expected{6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93, 100};
    expected << QVector<int>{52, 58, 64, 71, 77, 84, 90, 96, 100} << QVector<int>{50, 60, 71, 81, 92, 100}
             << 0;
    QCOMPARE(rig.progressValues(), expected);
    for (int i = 0; i + 1 < rig.events.size(); ++i) {
        if (rig.events.at(i).kind == 'm' && isPercentLine(rig.events.at(i).text))
            QCOMPARE(rig.events.at(i + 1).kind, 'p');
    }
}

void TestFirmwareFlash::faults_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("busyReads");
    QTest::addColumn<bool>("fileHasSync");
    QTest::addColumn<int>("stepsDone");         // step messages shown before the failure
    QTest::addColumn<QStringList>("failure");   // the messages of the failure, in order
    QTest::addColumn<int>("eraseLines");
    QTest::addColumn<int>("uploadLines");
    QTest::addColumn<int>("validateLines");
    QTest::addColumn<bool>("programmed");   // the image was complete before the failure

    // A 1000-byte file on a model 0 camera: the old synchronisation word at 0x100004 cleared and
    // read back, 16 sectors to erase, 16 writes (56, then 14 of 64 and one of 48), 10 read-backs
    // (9 of 104 and one of 64), the new word at 0x100004. Write and read counts include the
    // clearing of the old word; before the read-backs come 34 other reads: the region's head,
    // the cleared word, and the first and last piece of each erased sector.
    const int syncAddress = 0x100004;
    const QStringList readStatus{QStringLiteral("Could not read status - flash corrupted")};
    const QStringList noUnlock{QStringLiteral("Could not disable write protection")};
    const QStringList eraseFailed{QStringLiteral("Erase failed - flash corrupted"),
                                  QStringLiteral("Could not erase flash sectors.")};
    const QStringList writeFailed{QStringLiteral("Upload failed - flash corrupted"),
                                  QStringLiteral("Could not write firmware to camera.")};
    const QStringList downloadError{QStringLiteral("Failure to Validate - Download Error"),
                                    TransmissionError};
    const QStringList mismatch{QStringLiteral("Failure to Validate - Data mismatch"),
                               TransmissionError};
    const QStringList syncFailed{QStringLiteral("Upload failed - flash corrupted"),
                                 QStringLiteral("Error finalizing firmware upload.")};

    QTest::newRow("first status read fails")
        << QJsonArray{fault("readFlashStatus", 1, "fail")} << 2 << true << 1 << readStatus << 0
        << 0 << 0 << false;
    QTest::newRow("unlock ignored: the poll times out")
        << QJsonArray{fault("flashCommand", 1, "ignore", 1)} << 2 << true << 2 << noUnlock << 0
        << 0 << 0 << false;
    QTest::newRow("unlock fails") << QJsonArray{fault("flashCommand", 1, "fail", 1)} << 2 << true
                                  << 2 << noUnlock << 0 << 0 << 0 << false;
    QTest::newRow("status read before the first erase fails")
        << QJsonArray{fault("readFlashStatus", 3, "fail")} << 2 << true << 4
        << QStringList{QStringLiteral("Could not read status"),
                       QStringLiteral("Could not erase flash sectors.")}
        << 0 << 0 << 0 << false;
    QTest::newRow("first sector erase fails")
        << QJsonArray{fault("flashCommand", 1, "fail", 2)} << 2 << true << 4 << eraseFailed << 0
        << 0 << 0 << false;
    QTest::newRow("middle sector erase fails")
        << QJsonArray{fault("flashCommand", 8, "fail", 2)} << 2 << true << 4 << eraseFailed << 7
        << 0 << 0 << false;
    QTest::newRow("last sector erase fails")
        << QJsonArray{fault("flashCommand", 16, "fail", 2)} << 2 << true << 4 << eraseFailed
        << 15 << 0 << 0 << false;
    QTest::newRow("busy bit stuck")
        << QJsonArray{} << 1'000'000 << true << 4
        << QStringList{QStringLiteral("Flash stayed busy - erase timed out"),
                       QStringLiteral("Could not erase flash sectors.")}
        << 0 << 0 << 0 << false;
    QTest::newRow("first write fails") << QJsonArray{fault("writeFlash", 2, "fail")} << 2 << true
                                       << 6 << writeFailed << 16 << 0 << 0 << false;
    QTest::newRow("middle write fails") << QJsonArray{fault("writeFlash", 9, "fail")} << 2 << true
                                        << 6 << writeFailed << 16 << 6 << 0 << false;
    QTest::newRow("last write fails") << QJsonArray{fault("writeFlash", 17, "fail")} << 2 << true
                                      << 6 << writeFailed << 16 << 14 << 0 << false;
    QTest::newRow("first read-back fails") << QJsonArray{fault("readFlash", 75, "fail")} << 2
                                           << true << 7 << downloadError << 16 << 15 << 0
                                           << false;
    QTest::newRow("middle read-back fails") << QJsonArray{fault("readFlash", 79, "fail")} << 2
                                            << true << 7 << downloadError << 16 << 15 << 4
                                            << false;
    QTest::newRow("last read-back fails") << QJsonArray{fault("readFlash", 84, "fail")} << 2
                                          << true << 7 << downloadError << 16 << 15 << 9
                                          << false;
    QTest::newRow("corrupted read-back") << QJsonArray{fault("readFlash", 79, "corrupt")} << 2
                                         << true << 7 << mismatch << 16 << 15 << 4 << false;
    QTest::newRow("corrupted read data, last piece")
        << QJsonArray{fault("getFlashReadData", 81, "corrupt")} << 2 << true << 7 << mismatch
        << 16 << 15 << 9 << false;
    QTest::newRow("synchronisation word write fails")
        << QJsonArray{fault("writeFlash", 2, "fail", syncAddress)} << 2 << true << 8 << syncFailed
        << 16 << 15 << 10 << false;
    QTest::newRow("synchronisation word write ignored")
        << QJsonArray{fault("writeFlash", 2, "ignore", syncAddress)} << 2 << true << 8
        << syncFailed << 16 << 15 << 10 << false;
    // The relock is sent again until the protection shows: only when every try is lost does
    // the warning come.
    QTest::newRow("re-protection ignored every time")
        << relockFaults("ignore") << 2 << true << 9 << QStringList{Warning} << 16 << 15 << 10
        << true;
    QTest::newRow("re-protection fails every time")
        << relockFaults("fail") << 2 << true << 9 << QStringList{Warning} << 16 << 15 << 10
        << true;
    QJsonArray erase{fault("flashCommand", 5, "fail", 2)};
    for (const QJsonValue& relock : relockFaults("ignore"))
        erase.append(relock);
    QTest::newRow("erase fails, then re-protection ignored every time")
        << erase << 2 << true << 4 << eraseFailed + QStringList{Warning} << 4 << 0 << 0 << false;
}

void TestFirmwareFlash::faults()
{
    QFETCH(QJsonArray, faults);
    QFETCH(int, busyReads);
    QFETCH(bool, fileHasSync);
    QFETCH(int, stepsDone);
    QFETCH(QStringList, failure);
    QFETCH(int, eraseLines);
    QFETCH(int, uploadLines);
    QFETCH(int, validateLines);
    QFETCH(bool, programmed);

    Rig rig(0, faults, busyReads);
    QVERIFY(rig.camera);
    const QByteArray file = bitFile(0, 1000, fileHasSync);
    const QString path = rig.writeFirmware(file);
    rig.run(path);

    // The messages in order, ending in the failure (or the warning), never the success text.
    const QStringList expected =
        QStringList(LoadingPrefix + path) + StepMessages.mid(0, stepsDone) + failure;
    QCOMPARE(steps(rig), expected);
    QVERIFY(!rig.messages().contains(DoneText));
    QCOMPARE(rig.linesStartingWith(ErasePercent).size(), eraseLines);
    QCOMPARE(rig.linesStartingWith(UploadPercent).size(), uploadLines);
    QCOMPARE(rig.linesStartingWith(ValidatePercent).size(), validateLines);
    checkPercentLinesInTheirPhase(rig.messages());
    QCOMPARE(rig.questions, stepsDone >= 2 ? 1 : 0);

    // One done, a failure, after the last message and a progress of 0.
    QCOMPARE(rig.doneValues(), QVector<int>({1}));
    QVERIFY(rig.events.size() >= 3);
    const Event& last = rig.events.at(rig.events.size() - 1);
    const Event& beforeLast = rig.events.at(rig.events.size() - 2);
    const Event& lastMessage = rig.events.at(rig.events.size() - 3);
    QCOMPARE(last.kind, 'd');
    QCOMPARE(beforeLast.kind, 'p');
    QCOMPARE(beforeLast.value, 0);
    QCOMPARE(lastMessage.kind, 'm');
    QCOMPARE(lastMessage.text, failure.last());

    // The protection restored, unless restoring it was what failed.
    const bool relockFaulted = failure.last() == Warning;
    QCOMPARE(rig.status() & ~1, relockFaulted ? 0 : 0x1C);
    // Sent once when it takes effect, every try when it never does.
    QCOMPARE(rig.sim.traceMatching(QStringLiteral("flashCommand(1,15)")).size(),
             relockFaulted ? FirmwareController::RelockAttempts : 1);
    QCOMPARE(rig.controller.lastRelockTries(), relockFaulted ? FirmwareController::RelockAttempts : 1);

    // No synchronisation word anywhere in the update region unless the image was complete.
    const QByteArray region = rig.flash().mid(0x100000);
    if (programmed) {
        QCOMPARE(region.mid(4, 4), SyncWord);
        QCOMPARE(region.mid(8, 1000), file.right(1000));
    } else {
        QCOMPARE(region.indexOf(SyncWord), -1);
    }
    checkFlashKeptSafe(rig, 0x100000, 32);
}

// A protection command whose reply is lost still took effect: the status read that follows
// shows it, and the update goes on as if the command had reported success.
void TestFirmwareFlash::lostProtectionReplies_data()
{
    QTest::addColumn<QJsonArray>("faults");

    QTest::newRow("unlock reply lost") << QJsonArray{fault("flashCommand", 1, "lostReply", 1)};
    QTest::newRow("re-protection reply lost")
        << QJsonArray{fault("flashCommand", 2, "lostReply", 1)};
    QTest::newRow("both replies lost") << QJsonArray{fault("flashCommand", 0, "lostReply", 1)};
}

void TestFirmwareFlash::lostProtectionReplies()
{
    QFETCH(QJsonArray, faults);

    Rig rig(0, faults);
    QVERIFY(rig.camera);
    const QByteArray file = bitFile(0, 1000);
    const QString path = rig.writeFirmware(file);
    rig.run(path);

    QCOMPARE(steps(rig), QStringList(LoadingPrefix + path) + StepMessages);
    QCOMPARE(rig.doneValues(), QVector<int>({0}));
    QCOMPARE(rig.sim.traceMatching(QStringLiteral("flashCommand(1,")).filter("-> error").size(),
             faults.first().toObject().contains("nth") ? 1 : 2);
    QCOMPARE(rig.status(), 0x1C);
    const QByteArray region = rig.flash().mid(0x100000);
    QCOMPARE(region.mid(4, 4), SyncWord);
    QCOMPARE(region.mid(8, 1000), file.right(1000));
    checkFlashKeptSafe(rig, 0x100000, 32);
}

void TestFirmwareFlash::relockRetried_data()
{
    QTest::addColumn<QString>("effect");
    QTest::addColumn<int>("lost");   // relock commands lost before one takes effect
    for (const char* effect : {"fail", "ignore"}) {
        for (int lost = 1; lost < FirmwareController::RelockAttempts; ++lost)
            QTest::addRow("%s, %d lost", effect, lost) << QString(effect) << lost;
    }
}

void TestFirmwareFlash::relockRetried()
{
    QFETCH(QString, effect);
    QFETCH(int, lost);

    // The first relock commands are lost: the run sends it again after a pause, without the
    // warning, and records the tries.
    QJsonArray faults;
    for (int nth = 2; nth < 2 + lost; ++nth)
        faults.append(fault("flashCommand", nth, qPrintable(effect), 1));
    Rig rig(0, faults);
    rig.run(rig.writeFirmware(bitFile(0, 1000)));
    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
    QCOMPARE(rig.controller.lastRelockTries(), lost + 1);
    QVERIFY(!rig.messages().contains(Warning));
    QCOMPARE(rig.sim.trace().filter("flashCommand(1,15)").size(), lost + 1);
    QVERIFY(rig.flash().mid(0x100004, 4) == SyncWord);
}

void TestFirmwareFlash::relockAfterBriefDisconnect_data()
{
    QTest::addColumn<bool>("atReadBack");   // the camera drops off at the read-back's first
                                            // read; otherwise at the relock command
    QTest::addColumn<int>("absentCalls");   // calls that fail before it answers again; -1: never

    // A try of the relock makes about a dozen calls before it gives up (the command and the
    // status polls of a tenth of a second): the camera comes back before the first try, during
    // it, or during a later one; or it stays gone.
    for (const bool atReadBack : {false, true}) {
        const char* where = atReadBack ? "dropped at the read-back" : "dropped at the relock";
        for (const int calls : {0, 4, 12, 24})
            QTest::addRow("%s, back after %d calls", where, calls) << atReadBack << calls;
        QTest::addRow("%s, gone for good", where) << atReadBack << -1;
    }
}

void TestFirmwareFlash::relockAfterBriefDisconnect()
{
    QFETCH(bool, atReadBack);
    QFETCH(int, absentCalls);

    const QByteArray file = bitFile(0, 1000);
    QJsonObject drop = fault("flashCommand", 2, "disconnect", 1);
    if (atReadBack) {
        // The read-back's first read is the first one at the region's start + 8.
        Rig clean(0);
        clean.run(clean.writeFirmware(file));
        const QStringList reads = clean.sim.trace().filter(" readFlash(");
        const int first = reads.indexOf(QRegularExpression(
            QStringLiteral(".* readFlash\\(104,%1\\).*").arg(0x100008)));
        QVERIFY(first > 0);
        drop = fault("readFlash", first + 1, "disconnect");
    }
    // Counted in calls, not in time: the rig's clock and sleeps are its own, and the test waits
    // for nothing.
    if (absentCalls >= 0)
        drop.insert("reconnectAfterCalls", absentCalls);
    Rig rig(0, QJsonArray{drop});
    rig.run(rig.writeFirmware(file));

    QCOMPARE(rig.flash().left(0x100000), rig.flashBefore.left(0x100000));
    QCOMPARE(rig.flash().mid(0x100004, 4) == SyncWord, !atReadBack);
    if (absentCalls < 0) {
        QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::ProtectionWarning);
        QCOMPARE(rig.controller.lastRelockTries(), FirmwareController::RelockAttempts);
        QCOMPARE(rig.messages().last(), Warning);
        return;
    }
    // Back in time: the relock holds, without the warning.
    QVERIFY2(!rig.messages().contains(Warning), qPrintable(rig.messages().join('\n')));
    QCOMPARE(rig.controller.lastOutcome(),
             atReadBack ? UpdateOutcome::Failed : UpdateOutcome::Succeeded);
    QCOMPARE(rig.status(), 0x1C);
    // A camera gone for longer than one try (or whose relock command was lost) took more
    // than one.
    if (absentCalls >= 12 || !atReadBack)
        QVERIFY2(rig.controller.lastRelockTries() >= 2,
                 qPrintable(QString::number(rig.controller.lastRelockTries())));
    qInfo("%d relock tries", rig.controller.lastRelockTries());
}

void TestFirmwareFlash::pollBounds_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("busyReads");
    QTest::addColumn<QString>("from");       // trace line after which the poll starts
    QTest::addColumn<int>("seconds100ns");   // how long the poll may last on the clock

    // The clock advances 10 ms at every look, so a poll of t reads the status about t / 10 ms
    // times: neither once nor without end.
    QTest::newRow("unlock: one second") << QJsonArray{fault("flashCommand", 1, "ignore", 1)} << 2
                                        << "flashCommand(1,240)" << 10'000'000;
    QTest::newRow("re-protection: a tenth of a second")
        << relockFaults("ignore") << 2 << "flashCommand(1,15)" << 1'000'000;
    QTest::newRow("busy before an erase: ten seconds") << QJsonArray{} << 1'000'000
                                                       << "flashCommand(2,16)" << 100'000'000;
}

void TestFirmwareFlash::pollBounds()
{
    QFETCH(QJsonArray, faults);
    QFETCH(int, busyReads);
    QFETCH(QString, from);
    QFETCH(int, seconds100ns);

    Rig rig(0, faults, busyReads);
    rig.run(rig.writeFirmware(bitFile(0, 1000)));
    QCOMPARE(rig.doneValues(), QVector<int>({1}));

    const QStringList trace = rig.sim.trace();
    int start = -1;
    for (int i = 0; i < trace.size() && start < 0; ++i) {
        if (trace.at(i).contains(from))
            start = i;
    }
    QVERIFY(start >= 0);
    int reads = 0;
    for (int i = start + 1; i < trace.size() && !trace.at(i).contains("flashCommand"); ++i) {
        if (trace.at(i).contains("readFlashStatus"))
            ++reads;
    }
    const int expected = seconds100ns / static_cast<int>(rig.clockStep);
    QVERIFY2(reads >= expected - 2 && reads <= expected + 2,
             qPrintable(QStringLiteral("%1 status reads").arg(reads)));
}

void TestFirmwareFlash::failedStatusReadDuringUnlockIsRetried()
{
    // The second status read is the first of the unlock poll.
    Rig rig(0, QJsonArray{fault("readFlashStatus", 2, "fail")});
    const QByteArray file = bitFile(0, 700);
    rig.run(rig.writeFirmware(file));
    QCOMPARE(rig.doneValues(), QVector<int>({0}));
    QCOMPARE(steps(rig).last(), DoneText);
    QCOMPARE(rig.flash().mid(0x100004, 4), SyncWord);
}

void TestFirmwareFlash::userAnswersNo()
{
    Rig rig(0);
    rig.answer = false;
    const QString path = rig.writeFirmware(bitFile(0, 1000));
    rig.run(path);

    QCOMPARE(rig.messages(),
             QStringList({LoadingPrefix + path, Checking, QStringLiteral("User aborted.")}));
    QCOMPARE(rig.doneValues(), QVector<int>({0}));
    QVERIFY(rig.progressValues().isEmpty());
    // The protection is not touched and nothing is written.
    QVERIFY(rig.sim.traceMatching(QStringLiteral("flashCommand")).isEmpty());
    QVERIFY(rig.sim.traceMatching(QStringLiteral("writeFlash")).isEmpty());
    QVERIFY(rig.flash() == rig.flashBefore);
    QCOMPARE(rig.status(), 0x1C);
    QVERIFY(!rig.controller.isBusy());
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareFlash::withoutAQuestionEveryRunIsRefused()
{
    // A shell that sets no question gets no update: the run ends where a No would end it, and
    // without cursor seams the cursor is left as the caller set it.
    Rig rig(0);
    rig.controller.askConfirmation = nullptr;
    rig.controller.releaseWaitCursor = nullptr;
    rig.controller.restoreWaitCursor = nullptr;
    const QString path = rig.writeFirmware(bitFile(0, 1000));
    rig.run(path);

    QCOMPARE(rig.messages(),
             QStringList({LoadingPrefix + path, Checking, QStringLiteral("User aborted.")}));
    QCOMPARE(rig.doneValues(), QVector<int>({0}));
    QVERIFY(rig.sim.traceMatching(QStringLiteral("flashCommand")).isEmpty());
    QVERIFY(rig.sim.traceMatching(QStringLiteral("writeFlash")).isEmpty());
    QVERIFY(rig.flash() == rig.flashBefore);
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareFlash::defaultQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("proceeds");

    QTest::newRow("Yes") << "yes" << true;
    QTest::newRow("No") << "no" << false;
    QTest::newRow("closed") << "close" << false;
}

void TestFirmwareFlash::defaultQuestion()
{
    QFETCH(QString, answer);
    QFETCH(bool, proceeds);

    Rig rig(0);
    rig.controller.askConfirmation = rig.defaultQuestion;

    struct Seen {
        bool found = false;
        bool parentless = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QString informative;
        QMessageBox::StandardButtons buttons;
        bool defaultIsNo = false;
        bool cursorRestored = false;
    } seen;
    // The box is modal: answer it from the event loop it runs.
    std::function<void()> answerBox = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(1, answerBox);
            return;
        }
        seen.found = true;
        seen.parentless = box->parentWidget() == nullptr;
        seen.icon = box->icon();
        seen.text = box->text();
        seen.informative = box->informativeText();
        seen.buttons = box->standardButtons();
        seen.defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
        seen.cursorRestored = !Rig::showsWaitCursor();
        if (answer == "yes")
            box->button(QMessageBox::Yes)->click();
        else if (answer == "no")
            box->button(QMessageBox::No)->click();
        else
            box->close();
    };
    QTimer::singleShot(0, answerBox);
    rig.run(rig.writeFirmware(bitFile(0, 500)));

    QVERIFY(seen.found);
    QVERIFY(seen.parentless);
    // The question itself (its facts come from the panel that asks; none here).
    QCOMPARE(seen.icon, QMessageBox::Question);
    QVERIFY2(seen.text.startsWith(QStringLiteral("Update camera")), qPrintable(seen.text));
    QVERIFY2(seen.informative.contains(QStringLiteral("Do not unplug the camera")),
             qPrintable(seen.informative));
    QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(seen.defaultIsNo);
    QVERIFY(seen.cursorRestored);

    QCOMPARE(rig.doneValues(), QVector<int>({0}));
    QCOMPARE(rig.messages().last(), proceeds ? DoneText : QStringLiteral("User aborted."));
    QCOMPARE(rig.flash().mid(0x100004, 4) == SyncWord, proceeds);
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareFlash::noCamera()
{
    FirmwareController controller;
    QSignalSpy messages(&controller, &FirmwareController::message);
    QSignalSpy done(&controller, &FirmwareController::done);
    QSignalSpy progress(&controller, &FirmwareController::progress);
    QVERIFY(messages.isValid() && done.isValid() && progress.isValid());
    controller.run(FirmwareImageSource::file(QStringLiteral("/nonexistent/firmware.bit")));

    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("No camera selected."));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QCOMPARE(progress.count(), 0);
    QVERIFY(!controller.isBusy());
}

void TestFirmwareFlash::refusedFile_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");

    QTest::newRow("model 4 file on a model 0 camera") << 0 << bitFile(4, 1000)
                                                      << firmware::brandMessage(4);
    QTest::newRow("model 0 file on a model 5 camera") << 5 << bitFile(0, 1000)
                                                      << firmware::brandMessage(0);
    QTest::newRow("no header") << 0 << QByteArray(3000, '\0')
                               << "Invalid firmware file - file contains no header";
    QTest::newRow("too large for the camera's region")
        << 0 << bitFile(0, 0x100000) << "Invalid firmware file - file size exceeds the expected size.";
    QTest::newRow("no synchronisation word")
        << 0 << bitFile(0, 1000, false) << "Invalid firmware file - no synchronisation word found";
    QTest::newRow("synchronisation word last: nothing to program")
        << 0 << bitFile(0, 0)
        << "Invalid firmware file - no configuration data after the synchronisation word";
}

void TestFirmwareFlash::refusedFile()
{
    QFETCH(int, model);
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);

    Rig rig(model);
    const QString path = rig.writeFirmware(file);
    rig.run(path);

    QCOMPARE(rig.messages(), QStringList({LoadingPrefix + path, expected}));
    QCOMPARE(rig.progressValues(), QVector<int>({0}));
    QCOMPARE(rig.doneValues(), QVector<int>({1}));
    QCOMPARE(rig.questions, 0);
    // A refused file never reaches the flash.
    QVERIFY(rig.sim.traceMatching(QStringLiteral("Flash")).isEmpty());
    QVERIFY(rig.flash() == rig.flashBefore);
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareFlash::windowServedDuringTheLongPhases_data()
{
    QTest::addColumn<int>("clockStep");   // 100 ns units per look at the clock
    QTest::addColumn<int>("uploadServings");
    QTest::addColumn<int>("validateServings");

    // 5000 bytes of data: 78 upload lines and 49 read-back lines, one look at the clock each.
    QTest::newRow("slow link: after every chunk") << 100'000 << 78 << 49;
    QTest::newRow("fast link: every 10 ms") << 10'000 << 8 << 5;
    QTest::newRow("very fast link: once per phase") << 100 << 1 << 1;
}

void TestFirmwareFlash::windowServedDuringTheLongPhases()
{
    QFETCH(int, clockStep);
    QFETCH(int, uploadServings);
    QFETCH(int, validateServings);

    // A timer that fires whenever the window is served counts the servings in each phase.
    Rig rig(0);
    rig.clockStep = clockStep;
    const QString path = rig.writeFirmware(bitFile(0, 5000));
    QTimer ticker;
    ticker.setInterval(0);
    int upload = 0;
    int validate = 0;
    int elsewhere = 0;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const QString last = rig.messages().isEmpty() ? QString() : rig.messages().last();
        if (!rig.controller.isBusy())
            ++elsewhere;
        else if (last.startsWith(UploadPercent))
            ++upload;
        else if (last.startsWith(ValidatePercent))
            ++validate;
        else
            ++elsewhere;
    });
    ticker.start();
    rig.run(path);
    ticker.stop();

    QCOMPARE(rig.doneValues(), QVector<int>({0}));
    QCOMPARE(upload, uploadServings);
    QCOMPARE(validate, validateServings);
    // The pauses of the erase serve the window too, whatever the link: 16 pauses of 300 ms
    // and one of 100 ms in slices of 10 ms, each slice after a serving.
    QVERIFY2(elsewhere >= 16 * 30 + 10, qPrintable(QString::number(elsewhere)));
}

void TestFirmwareFlash::secondRunWhileBusyIsRefused()
{
    // The upload lets the window process events; a second start meanwhile is refused and the
    // first run goes on undisturbed.
    Rig rig(0);
    const QByteArray file = bitFile(0, 2000);
    const QString path = rig.writeFirmware(file);
    bool started = false;
    QObject::connect(&rig.controller, &FirmwareController::progress, &rig.controller,
                     [&](int value) {
                         if (!started && value > 0 && value < 100) {
                             started = true;
                             QVERIFY(rig.controller.isBusy());
                             QApplication::setOverrideCursor(Qt::WaitCursor);
                             rig.controller.run(FirmwareImageSource());
                         }
                     });
    rig.run(path);

    QVERIFY(started);
    QCOMPARE(rig.messages().filter(QStringLiteral("Upload in progress")).size(), 1);
    QCOMPARE(rig.doneValues(), QVector<int>({1, 0}));
    QCOMPARE(rig.messages().last(), DoneText);
    QCOMPARE(rig.flash().mid(0x100004, 4), SyncWord);
    QVERIFY(!rig.controller.isBusy());
    QVERIFY(rig.cursorsBalanced());
}

void TestFirmwareFlash::nextRunFromDoneHandler()
{
    // The run is over when done arrives: a listener may start the next one from there, and the
    // second run erases and programs the region again.
    Rig rig(0);
    const QString path = rig.writeFirmware(bitFile(0, 800));
    int runs = 0;
    QObject::connect(&rig.controller, &FirmwareController::done, &rig.controller, [&] {
        if (++runs == 1) {
            QVERIFY(!rig.controller.isBusy());
            QApplication::setOverrideCursor(Qt::WaitCursor);
            rig.controller.run(FirmwareImageSource::file(path));
        }
    });
    rig.run(path);

    QCOMPARE(runs, 2);
    QCOMPARE(rig.doneValues(), QVector<int>({0, 0}));
    QVERIFY(rig.messages().filter(QStringLiteral("Upload in progress")).isEmpty());
    QCOMPARE(rig.sim.traceMatching(QStringLiteral("flashCommand(2,16)")).size(), 2);
    QCOMPARE(rig.flash().mid(0x100004, 4), SyncWord);
    QVERIFY(rig.cursorsBalanced());
}

QTEST_MAIN(TestFirmwareFlash)
#include "tst_firmwareflash.moc"
