// SPDX-License-Identifier: GPL-3.0-or-later
// The update history file: records go in as one line each and come back whole; a line cut short
// by a power loss is skipped and does not swallow the next record; a file past its limit is
// rewritten with its newest records.

#include "updatehistory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestUpdateHistory : public QObject {
    Q_OBJECT
private slots:
    void recordComesBackWhole();
    void oneLinePerRecord();
    void brokenLinesAreSkipped_data();
    void brokenLinesAreSkipped();
    void appendAfterCutLineKeepsBothRecords();
    void unwritableFileIsReported();
    void missingFileReadsEmpty();
    void lastRecords();
    void rotation_data();
    void rotation();
    void textNamesRunAndMessages();
};

namespace {

UpdateRecord record(int n, const QString& outcome = QStringLiteral("succeeded"))
{
    UpdateRecord r;
    r.start = QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0), Qt::UTC).addSecs(n * 60);
    r.end = r.start.addSecs(42);
    r.serial = QStringLiteral("QL-%1").arg(n);
    r.connection = QStringLiteral("usb");
    r.cameraModel = 4;
    r.firmwareBefore = 4000000000u;
    r.filePath = QStringLiteral("/home/owner/Downloads/quorl-model4.bit");
    r.fileSize = 1234567;
    r.sha256 = QStringLiteral("ab").repeated(32);
    r.outcome = outcome;
    r.messages = QStringList{QStringLiteral("Erasing flash..."), QStringLiteral("Upload: 100%"),
                  QStringLiteral("Verification succeeded")};
    return r;
}

QStringList serialsOf(const QVector<UpdateRecord>& records)
{
    QStringList serials;
    for (const UpdateRecord& r : records)
        serials << r.serial;
    return serials;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

void TestUpdateHistory::recordComesBackWhole()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("sub/folder/update-history.jsonl")));
    const UpdateRecord written = record(1, QStringLiteral("protection-warning"));
    QString error;
    QVERIFY2(history.append(written, &error), qPrintable(error));

    const QVector<UpdateRecord> read = history.read();
    QCOMPARE(read.size(), 1);
    const UpdateRecord& r = read.first();
    QCOMPARE(r.start, written.start);
    QCOMPARE(r.end, written.end);
    QCOMPARE(r.start.timeSpec(), Qt::UTC);
    QCOMPARE(r.serial, written.serial);
    QCOMPARE(r.connection, written.connection);
    QCOMPARE(r.cameraModel, written.cameraModel);
    QCOMPARE(r.firmwareBefore, written.firmwareBefore);
    QCOMPARE(r.filePath, written.filePath);
    QCOMPARE(r.fileSize, written.fileSize);
    QCOMPARE(r.sha256, written.sha256);
    QCOMPARE(r.outcome, written.outcome);
    QCOMPARE(r.messages, written.messages);
}

void TestUpdateHistory::oneLinePerRecord()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(history.append(record(n)));
    const QByteArray bytes = contents(history.path());
    QCOMPARE(bytes.count('\n'), 3);
    QVERIFY(bytes.endsWith('\n'));
    QCOMPARE(serialsOf(history.read()), (QStringList{"QL-1", "QL-2", "QL-3"}));
}

void TestUpdateHistory::brokenLinesAreSkipped_data()
{
    QTest::addColumn<int>("cutAt");   // bytes of the last line that reached the disk
    QTest::newRow("last line cut after its first byte") << 1;
    QTest::newRow("last line cut in the middle") << 120;
    QTest::newRow("last line lost its closing brace") << -2;
}

void TestUpdateHistory::brokenLinesAreSkipped()
{
    QFETCH(int, cutAt);
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    QVERIFY(history.append(record(1)));
    QVERIFY(history.append(record(2)));
    QByteArray bytes = contents(history.path());
    const int lastStart = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;
    const int keep = cutAt >= 0 ? lastStart + cutAt : bytes.size() + cutAt;
    writeBytes(history.path(), bytes.left(keep));

    QCOMPARE(serialsOf(history.read()), QStringList{"QL-1"});
}

void TestUpdateHistory::appendAfterCutLineKeepsBothRecords()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    QVERIFY(history.append(record(1)));
    QVERIFY(history.append(record(2)));
    const QByteArray bytes = contents(history.path());
    writeBytes(history.path(), bytes.left(bytes.size() - 30));

    QVERIFY(history.append(record(3)));
    QCOMPARE(serialsOf(history.read()), (QStringList{"QL-1", "QL-3"}));
}

void TestUpdateHistory::unwritableFileIsReported()
{
    QTemporaryDir dir;
    // A folder where the file should be.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("update-history.jsonl")));
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    QString error;
    QVERIFY(!history.append(record(1), &error));
    QVERIFY(!error.isEmpty());
}

void TestUpdateHistory::missingFileReadsEmpty()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("none.jsonl")));
    QVERIFY(history.read().isEmpty());
    QVERIFY(!history.rotateIfLarger(0));
    QVERIFY(!QFile::exists(history.path()));
}

void TestUpdateHistory::lastRecords()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    for (int n = 1; n <= 5; ++n)
        QVERIFY(history.append(record(n)));
    QCOMPARE(serialsOf(history.lastRecords(2)), (QStringList{"QL-4", "QL-5"}));
    QCOMPARE(serialsOf(history.lastRecords(20)).size(), 5);
}

void TestUpdateHistory::rotation_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("brokenLast");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("at the limit: left alone") << 10 << false << false;
    QTest::newRow("past the limit: newest half kept") << 40 << false << true;
    QTest::newRow("past the limit with a cut last line") << 40 << true << true;
}

void TestUpdateHistory::rotation()
{
    QFETCH(int, records);
    QFETCH(bool, brokenLast);
    QFETCH(bool, rewritten);
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    for (int n = 1; n <= records; ++n)
        QVERIFY(history.append(record(n)));
    if (brokenLast) {
        QFile file(history.path());
        QVERIFY(file.open(QIODevice::Append));
        file.write("{\"start\":\"2026");
    }
    const qint64 before = QFileInfo(history.path()).size();
    const qint64 lineSize = QFileInfo(history.path()).size() / records;
    // A file exactly at its limit stays; the other rows set the limit at ten records' worth.
    const qint64 limit = rewritten ? lineSize * 10 : before;
    QCOMPARE(history.rotateIfLarger(limit), rewritten);

    const QVector<UpdateRecord> kept = history.read();
    const qint64 after = QFileInfo(history.path()).size();
    if (!rewritten) {
        QCOMPARE(after, before);
        QCOMPARE(kept.size(), records);
        return;
    }
    QVERIFY(after <= before / 2);
    // Half the file holds about half the records: never fewer than one record short of it.
    QVERIFY2(kept.size() >= (before / 2) / (lineSize + 1) - 1, qPrintable(QString::number(kept.size())));
    QCOMPARE(kept.last().serial, QStringLiteral("QL-%1").arg(records));
    QCOMPARE(kept.first().serial, QStringLiteral("QL-%1").arg(records - kept.size() + 1));
    QVERIFY(contents(history.path()).endsWith('\n'));
}

void TestUpdateHistory::textNamesRunAndMessages()
{
    const QString text = updateRecordText(record(7, QStringLiteral("cancelled")));
    for (const char* part : {"QL-7", "usb", "model 4", "firmware 4000000000", "cancelled",
                             "quorl-model4.bit", "1234567 bytes", "Erasing flash...",
                             "Verification succeeded", "2026-05-01T10:07:00.000Z"})
        QVERIFY2(text.contains(QLatin1String(part)), part);
}

QTEST_GUILESS_MAIN(TestUpdateHistory)
#include "tst_updatehistory.moc"
