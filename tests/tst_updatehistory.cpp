// SPDX-License-Identifier: GPL-3.0-or-later
// The update history file: records go in as one line each and come back whole; a line cut short
// by a power loss is skipped and does not swallow the next record; a file past its limit is
// rewritten with its newest records. A run about to touch the flash leaves a started line that
// its outcome line closes; one that never got its outcome is closed as interrupted at the next
// start; several programs append at once without mixing their lines.

#include "updatehistory.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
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
    void startedLineIsClosedByItsOutcome();
    void optionalFields_data();
    void optionalFields();
    void oldLinesStayValid();
    void markInterrupted_data();
    void markInterrupted();
    void rotationDropsClosedStartedLines();
    void concurrentProgramsAppendWholeLines();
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

void TestUpdateHistory::startedLineIsClosedByItsOutcome()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    UpdateRecord run = record(1, QStringLiteral("whatever"));
    run.end = QDateTime();
    QVERIFY(history.appendStarted(run));
    QCOMPARE(run.outcome, QStringLiteral("started"));
    QVERIFY(!run.run.isEmpty());
    QCOMPARE(history.read().size(), 1);
    QCOMPARE(history.read().first().outcome, QStringLiteral("started"));
    QVERIFY(updateRecordText(history.read().first()).contains(QLatin1String("(no end)")));

    // Another program's one-line record in between keeps its place.
    QVERIFY(history.append(record(2)));
    run.outcome = QStringLiteral("failed");
    run.end = run.start.addSecs(30);
    run.messages.append(QStringLiteral("Could not erase flash sectors."));
    QVERIFY(history.append(run));

    QCOMPARE(contents(history.path()).count('\n'), 3);
    const QVector<UpdateRecord> records = history.read();
    QCOMPARE(serialsOf(records), (QStringList{"QL-1", "QL-2"}));
    QCOMPARE(records[0].outcome, QStringLiteral("failed"));
    QCOMPARE(records[0].end, run.end);
    QCOMPARE(records[0].messages.last(), QStringLiteral("Could not erase flash sectors."));
    QCOMPARE(records[0].run, run.run);
    QCOMPARE(serialsOf(history.lastRecords(1)), QStringList{"QL-2"});

    // Each run gets its own id.
    UpdateRecord other = record(3);
    QVERIFY(history.appendStarted(other));
    QVERIFY(other.run != run.run);
}

void TestUpdateHistory::optionalFields_data()
{
    QTest::addColumn<int>("sleepInhibited");       // -1 not set, 0 false, 1 true
    QTest::addColumn<int>("protectionOffAtStart");
    for (int sleep : {-1, 0, 1}) {
        for (int protection : {-1, 0, 1})
            QTest::addRow("sleep %d, protection off %d", sleep, protection) << sleep << protection;
    }
}

void TestUpdateHistory::optionalFields()
{
    QFETCH(int, sleepInhibited);
    QFETCH(int, protectionOffAtStart);
    auto optional = [](int value) { return value < 0 ? std::nullopt : std::optional<bool>(value == 1); };

    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    UpdateRecord written = record(1);
    written.sleepInhibited = optional(sleepInhibited);
    written.protectionOffAtStart = optional(protectionOffAtStart);
    QVERIFY(history.append(written));

    const QJsonObject line = QJsonDocument::fromJson(contents(history.path())).object();
    QCOMPARE(line.contains("sleepInhibited"), sleepInhibited >= 0);
    QCOMPARE(line.contains("protectionOffAtStart"), protectionOffAtStart >= 0);
    QVERIFY(!line.contains("run"));
    const UpdateRecord read = history.read().value(0);
    QCOMPARE(read.sleepInhibited, written.sleepInhibited);
    QCOMPARE(read.protectionOffAtStart, written.protectionOffAtStart);

    const QString text = updateRecordText(read);
    QCOMPARE(text.contains(QLatin1String("The flash protection was off when this update started: "
                                         "an earlier update did not finish.")),
             protectionOffAtStart == 1);
    QCOMPARE(text.contains(QLatin1String("The computer was not kept awake.")), sleepInhibited == 0);
    QCOMPARE(text.contains(QLatin1String("The computer was kept awake.")), sleepInhibited == 1);
}

void TestUpdateHistory::oldLinesStayValid()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    // A line as every earlier version wrote it.
    writeBytes(history.path(),
               R"({"connection":"usb","end":"2026-05-01T10:00:42.000Z","file":"/x.bit","fileSize":5,)"
               R"("firmwareBefore":1,"messages":["a"],"model":4,"outcome":"succeeded","serial":"QL-old",)"
               R"("sha256":"ab","start":"2026-05-01T10:00:00.000Z"})" "\n");
    UpdateRecord run = record(1);
    QVERIFY(history.appendStarted(run));

    const QVector<UpdateRecord> records = history.read();
    QCOMPARE(serialsOf(records), (QStringList{"QL-old", "QL-1"}));
    QCOMPARE(records[0].outcome, QStringLiteral("succeeded"));
    QVERIFY(records[0].run.isEmpty());
    QVERIFY(!records[0].sleepInhibited.has_value());
    QVERIFY(!records[0].protectionOffAtStart.has_value());
    // The old line is never taken for an unfinished run.
    const QVector<UpdateRecord> closed = history.markInterrupted([](const UpdateRecord&) { return false; });
    QCOMPARE(serialsOf(closed), QStringList{"QL-1"});
}

void TestUpdateHistory::markInterrupted_data()
{
    // Steps, in order: S<n> a started line of camera QL-<n>, O<n> that run's outcome line,
    // L<n> a one-line record, C<n> a started line cut short by a power loss.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("running");        // cameras whose lock is held elsewhere
    QTest::addColumn<QStringList>("interrupted");
    QTest::addColumn<QString>("outcomes");           // of every record afterwards

    QTest::newRow("no history") << "" << QStringList() << QStringList() << "";
    QTest::newRow("only one-line records") << "L1 L2" << QStringList() << QStringList()
                                           << "QL-1:succeeded QL-2:succeeded";
    QTest::newRow("a finished run") << "S1 O1" << QStringList() << QStringList() << "QL-1:succeeded";
    QTest::newRow("an unfinished run") << "S1" << QStringList() << QStringList{"QL-1"}
                                       << "QL-1:interrupted";
    QTest::newRow("an unfinished run still going")
        << "S1" << QStringList{"QL-1"} << QStringList() << "QL-1:started";
    QTest::newRow("two unfinished among others, one still going")
        << "L1 S2 S3 L4" << QStringList{"QL-3"} << QStringList{"QL-2"}
        << "QL-1:succeeded QL-2:interrupted QL-3:started QL-4:succeeded";
    QTest::newRow("two unfinished, both gone")
        << "S1 S2" << QStringList() << QStringList{"QL-1", "QL-2"}
        << "QL-1:interrupted QL-2:interrupted";
    QTest::newRow("a run that ended after another started")
        << "S1 S2 O1" << QStringList() << QStringList{"QL-2"} << "QL-1:succeeded QL-2:interrupted";
    QTest::newRow("a started line cut short") << "L1 C2" << QStringList() << QStringList()
                                              << "QL-1:succeeded";
}

void TestUpdateHistory::markInterrupted()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, running);
    QFETCH(QStringList, interrupted);
    QFETCH(QString, outcomes);

    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    QMap<int, UpdateRecord> runs;
    for (const QString& step : steps.split(' ', Qt::SkipEmptyParts)) {
        const int n = step.mid(1).toInt();
        if (step[0] == 'S' || step[0] == 'C') {
            UpdateRecord r = record(n);
            r.end = QDateTime();
            QVERIFY(history.appendStarted(r));
            runs[n] = r;
            if (step[0] == 'C') {
                const QByteArray bytes = contents(history.path());
                writeBytes(history.path(), bytes.left(bytes.size() - 20));
            }
        } else if (step[0] == 'O') {
            UpdateRecord r = runs[n];
            r.outcome = QStringLiteral("succeeded");
            QVERIFY(history.append(r));
        } else {
            QVERIFY(history.append(record(n)));
        }
    }

    QStringList unfinished;
    for (const UpdateRecord& r : history.read()) {
        if (r.outcome == QLatin1String("started"))
            unfinished << r.serial;
    }
    QStringList asked;
    const auto stillRunning = [&](const UpdateRecord& r) {
        asked << r.serial;
        return running.contains(r.serial);
    };
    QString error;
    const QVector<UpdateRecord> closed = history.markInterrupted(stillRunning, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(serialsOf(closed), interrupted);
    // Only unfinished runs are asked about, each once.
    QCOMPARE(asked, unfinished);
    for (const UpdateRecord& r : closed) {
        QCOMPARE(r.outcome, QStringLiteral("interrupted"));
        QCOMPARE(r.messages.last(),
                 QStringLiteral("The program running this update ended before the update finished."));
        QCOMPARE(r.run, runs[r.serial.mid(3).toInt()].run);
        QVERIFY(interruptedRunText(r).contains(r.serial));
    }

    QStringList got;
    for (const UpdateRecord& r : history.read())
        got << r.serial + ':' + r.outcome;
    QCOMPARE(got.join(' '), outcomes);
    // Once closed, a run is not closed again.
    QVERIFY(history.markInterrupted(stillRunning).isEmpty());
}

void TestUpdateHistory::rotationDropsClosedStartedLines()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    for (int n = 1; n <= 20; ++n) {
        UpdateRecord r = record(n);
        QVERIFY(history.appendStarted(r));
        if (n != 20) {
            r.outcome = QStringLiteral("succeeded");
            QVERIFY(history.append(r));
        }
    }
    const QVector<UpdateRecord> before = history.read();
    QVERIFY(history.rotateIfLarger(0));
    const QByteArray bytes = contents(history.path());
    // The unfinished run's started line stays; no other started line is left.
    QCOMPARE(bytes.count("\"outcome\":\"started\""), 1);
    const QVector<UpdateRecord> after = history.read();
    QVERIFY(after.size() >= 5);
    QCOMPARE(after.last().serial, QStringLiteral("QL-20"));
    QCOMPARE(after.last().outcome, QStringLiteral("started"));
    QCOMPARE(bytes.count('\n'), after.size());
    for (int i = 0; i < after.size() - 1; ++i)
        QCOMPARE(after[i].outcome, QStringLiteral("succeeded"));
}

void TestUpdateHistory::concurrentProgramsAppendWholeLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update-history.jsonl"));
    constexpr int Programs = 3;
    constexpr int Records = 25;
    QList<QProcess*> programs;
    for (int p = 0; p < Programs; ++p) {
        auto* program = new QProcess(this);
        program->start(VOZAVI_TEST_HELPER, {"history", path, QString::number(Records),
                                            QStringLiteral("P%1").arg(p)});
        programs << program;
    }
    for (QProcess* program : programs) {
        QVERIFY(program->waitForFinished(120000));
        QCOMPARE(program->readAllStandardOutput().trimmed(), QByteArray("appended"));
        QCOMPARE(program->exitCode(), 0);
        delete program;
    }

    // Every line whole, every run closed.
    const QByteArray bytes = contents(path);
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.size(), 2 * Programs * Records + 1);
    for (int i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(QJsonDocument::fromJson(lines[i]).isObject(), lines[i].constData());
    const QVector<UpdateRecord> records = UpdateHistory(path).read();
    QCOMPARE(records.size(), Programs * Records);
    QSet<QString> serials;
    for (const UpdateRecord& r : records) {
        QCOMPARE(r.outcome, QStringLiteral("succeeded"));
        serials.insert(r.serial);
    }
    QCOMPARE(serials.size(), Programs * Records);
}

QTEST_GUILESS_MAIN(TestUpdateHistory)
#include "tst_updatehistory.moc"
