// SPDX-License-Identifier: GPL-3.0-or-later
// The update history's line for each firmware run, written by the recorder beside a real
// controller on the simulated camera: one line per run with the outcome the run had, the camera
// and file named at the start, the size and SHA-256 of the image the run accepted (none for a
// refused file, which is never read whole), and every message in order (a percentage repeated
// word for word only once).

#include "firmwarerig.h"
#include "firmware/updaterecorder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using firmwarerig::bitFile;
using firmwarerig::fault;

class TestUpdateRecorder : public QObject {
    Q_OBJECT
private slots:
    void oneLinePerRun_data();
    void oneLinePerRun();
    void startRefusedDuringARunAddsNoLine();
    void runsWithoutBeginAreNotRecorded();
    void unwritableHistoryLeavesTheRunAlone();
    void hashIsOfTheBytesProgrammed();
    void hugeFileIsNotRead();
    void startedLineBeforeTheFlash_data();
    void startedLineBeforeTheFlash();
};

namespace {
int lines(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}
}   // namespace

void TestUpdateRecorder::oneLinePerRun_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("fileModel");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("cancelDuringUpload");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("programmed") << QJsonArray{} << 0 << true << false << "succeeded";
    QTest::newRow("a write the camera refuses")
        << QJsonArray{fault("writeFlash", 3, "fail")} << 0 << true << false << "failed";
    QTest::newRow("a file for another camera model")
        << QJsonArray{} << 7 << true << false << "refused";
    QTest::newRow("the question answered No") << QJsonArray{} << 0 << false << false << "aborted";
    QTest::newRow("cancelled during the upload") << QJsonArray{} << 0 << true << true << "cancelled";
    QJsonArray everyRelock;
    for (int nth = 2; nth < 2 + FirmwareController::RelockAttempts; ++nth)
        everyRelock.append(fault("flashCommand", nth, "fail", 1));
    QTest::newRow("the protection not restored")
        << everyRelock << 0 << true << false << "protection-warning";
}

void TestUpdateRecorder::oneLinePerRun()
{
    QFETCH(QJsonArray, faults);
    QFETCH(int, fileModel);
    QFETCH(bool, answer);
    QFETCH(bool, cancelDuringUpload);
    QFETCH(QString, outcome);

    firmwarerig::Rig rig(0, faults);
    rig.answer = answer;
    if (cancelDuringUpload) {
        rig.onMessage = [&rig](const QString& message) {
            if (message.startsWith(QLatin1String("Upload")))
                rig.controller.cancel();
        };
    }
    const QByteArray bytes = bitFile(fileModel, 3000);
    const QString path = rig.writeFirmware(bytes);
    UpdateRecorder recorder(rig.controller, UpdateHistory(rig.dir.filePath("history.jsonl")));
    const QDateTime start(QDate(2026, 7, 1), QTime(22, 0), Qt::UTC);
    QDateTime now = start;
    recorder.clock = [&now] {
        const QDateTime time = now;
        now = now.addSecs(60);
        return time;
    };
    QSignalSpy recorded(&recorder, &UpdateRecorder::recorded);
    QVERIFY(recorded.isValid());

    recorder.beginRun(QStringLiteral("KV-9"), QStringLiteral("network"), 4000000001u, path);
    rig.run(path);

    QCOMPARE(rig.doneValues().size(), 1);
    QCOMPARE(recorded.count(), 1);
    QCOMPARE(lines(recorder.history().path()), 1);
    const QVector<UpdateRecord> records = recorder.history().read();
    QCOMPARE(records.size(), 1);
    const UpdateRecord& r = records.first();
    QCOMPARE(r.outcome, outcome);
    // The relock's tries, for every run that got to the relock.
    if (outcome == QLatin1String("protection-warning"))
        QCOMPARE(r.relockTries, std::optional<int>(FirmwareController::RelockAttempts));
    else if (outcome == QLatin1String("succeeded"))
        QCOMPARE(r.relockTries, std::optional<int>(1));
    QCOMPARE(r.serial, QStringLiteral("KV-9"));
    QCOMPARE(r.connection, QStringLiteral("network"));
    QCOMPARE(r.cameraModel, 0);
    QCOMPARE(r.firmwareBefore, 4000000001u);
    QCOMPARE(r.filePath, path);
    QCOMPARE(r.fileSize, qint64(bytes.size()));
    // A file that passed the checks is recorded under the hash of the bytes it put in memory;
    // a refused one under none.
    QCOMPARE(r.sha256, outcome == QLatin1String("refused")
                           ? QString()
                           : QString::fromLatin1(
                               QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(r.start, start);
    QCOMPARE(r.end, start.addSecs(60));
    // Every message in order, but a percentage only when it differs from the message before.
    QStringList expected;
    for (const QString& message : rig.messages()) {
        if (expected.isEmpty() || message != expected.back() || !message.endsWith(QLatin1Char('%')))
            expected.append(message);
    }
    QCOMPARE(r.messages, expected);
}

void TestUpdateRecorder::startRefusedDuringARunAddsNoLine()
{
    firmwarerig::Rig rig(0);
    const QString path = rig.writeFirmware(bitFile(0, 2000));
    UpdateRecorder recorder(rig.controller, UpdateHistory(rig.dir.filePath("history.jsonl")));
    bool tried = false;
    rig.onMessage = [&](const QString& message) {
        if (tried || !message.startsWith(QLatin1String("Upload")))
            return;
        tried = true;
        rig.controller.run(FirmwareImageSource());   // refused: a run is going on
    };
    recorder.beginRun(QStringLiteral("KV-9"), QStringLiteral("usb"), 1, path);
    rig.run(path);

    QVERIFY(tried);
    QCOMPARE(lines(recorder.history().path()), 1);
    QCOMPARE(recorder.history().read().value(0).outcome, QStringLiteral("succeeded"));
}

void TestUpdateRecorder::runsWithoutBeginAreNotRecorded()
{
    firmwarerig::Rig rig(0);
    const QString path = rig.writeFirmware(bitFile(0, 2000));
    UpdateRecorder recorder(rig.controller, UpdateHistory(rig.dir.filePath("history.jsonl")));
    recorder.beginRun(QStringLiteral("KV-9"), QStringLiteral("usb"), 1, path);
    rig.run(path);
    // A second run the shell did not announce has no camera details to record.
    rig.run(path);
    QCOMPARE(lines(recorder.history().path()), 1);
}

void TestUpdateRecorder::unwritableHistoryLeavesTheRunAlone()
{
    firmwarerig::Rig rig(0);
    const QString path = rig.writeFirmware(bitFile(0, 2000));
    QVERIFY(QDir(rig.dir.path()).mkdir("history.jsonl"));   // a folder where the file should be
    UpdateRecorder recorder(rig.controller, UpdateHistory(rig.dir.filePath("history.jsonl")));
    QSignalSpy recorded(&recorder, &UpdateRecorder::recorded);
    QVERIFY(recorded.isValid());
    recorder.beginRun(QStringLiteral("KV-9"), QStringLiteral("usb"), 1, path);
    rig.run(path);
    QCOMPARE(rig.doneValues(), QVector<int>{0});
    QCOMPARE(recorded.count(), 0);
}

void TestUpdateRecorder::hashIsOfTheBytesProgrammed()
{
    // The file is replaced while the question is open: the run programs what it loaded, and the
    // history names that, not what the file holds by the end.
    firmwarerig::Rig rig(0);
    const QByteArray loaded = bitFile(0, 3000);
    const QString path = rig.writeFirmware(loaded);
    UpdateRecorder recorder(rig.controller, UpdateHistory(rig.dir.filePath("history.jsonl")));
    rig.controller.askConfirmation = [&] {
        rig.writeFirmware(bitFile(0, 5000));
        return true;
    };
    recorder.beginRun(QStringLiteral("KV-9"), QStringLiteral("usb"), 1, path);
    rig.run(path);

    QCOMPARE(rig.controller.lastOutcome(), UpdateOutcome::Succeeded);
    const UpdateRecord r = recorder.history().read().value(0);
    QCOMPARE(r.fileSize, qint64(loaded.size()));
    QCOMPARE(r.sha256, QString::fromLatin1(
                           QCryptographicHash::hash(loaded, QCryptographicHash::Sha256).toHex()));
}

void TestUpdateRecorder::hugeFileIsNotRead()
{
    // A sparse file of 1 GiB: refused for its size, recorded with that size and without a hash.
    firmwarerig::Rig rig(0);
    const QString path = rig.dir.filePath("huge.bit");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(1) << 30));
    }
    UpdateRecorder recorder(rig.controller, UpdateHistory(rig.dir.filePath("history.jsonl")));
    recorder.beginRun(QStringLiteral("KV-9"), QStringLiteral("usb"), 1, path);
    rig.run(path);

    const UpdateRecord r = recorder.history().read().value(0);
    QCOMPARE(r.outcome, QStringLiteral("refused"));
    QCOMPARE(r.fileSize, qint64(1) << 30);
    QCOMPARE(r.sha256, QString());
    QCOMPARE(rig.messages().last(),
             QStringLiteral("Invalid firmware file - file size exceeds the expected size."));
}

void TestUpdateRecorder::startedLineBeforeTheFlash_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("programmed") << QJsonArray{} << "succeeded";
    QTest::newRow("a write the camera refuses") << QJsonArray{fault("writeFlash", 3, "fail")} << "failed";
}

void TestUpdateRecorder::startedLineBeforeTheFlash()
{
    QFETCH(QJsonArray, faults);
    QFETCH(QString, outcome);

    firmwarerig::Rig rig(0, faults);
    const QString path = rig.writeFirmware(bitFile(0, 3000));
    UpdateRecorder recorder(rig.controller, UpdateHistory(rig.dir.filePath("history.jsonl")));
    recorder.beginRun(QStringLiteral("KV-9"), QStringLiteral("usb"), 1, path);
    recorder.setSleepInhibited(false);
    recorder.setProtectionOffAtStart(true);
    QVERIFY(recorder.recordStart());

    // While the run goes on, the history holds it as started.
    QVector<UpdateRecord> during;
    rig.onMessage = [&](const QString& message) {
        if (during.isEmpty() && message.startsWith(QLatin1String("Upload")))
            during = recorder.history().read();
    };
    rig.run(path);

    QCOMPARE(during.size(), 1);
    QCOMPARE(during.first().outcome, QStringLiteral("started"));
    QVERIFY(!during.first().run.isEmpty());
    // Its outcome line closes it: one record, two lines, the facts in both.
    QCOMPARE(lines(recorder.history().path()), 2);
    const QVector<UpdateRecord> after = recorder.history().read();
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().outcome, outcome);
    QCOMPARE(after.first().run, during.first().run);
    for (const UpdateRecord& r : {during.first(), after.first()}) {
        QCOMPARE(r.sleepInhibited, std::optional<bool>(false));
        QCOMPARE(r.protectionOffAtStart, std::optional<bool>(true));
    }
    // Nothing left for the next start to close.
    QVERIFY(recorder.history().markInterrupted([](const UpdateRecord&) { return false; }).isEmpty());
}

QTEST_MAIN(TestUpdateRecorder)
#include "tst_updaterecorder.moc"
