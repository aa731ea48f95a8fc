// SPDX-License-Identifier: GPL-3.0-or-later
// The update history file: records go in as one line each and come back whole; a line cut short
// by a power loss is skipped and does not swallow the next record; a file past its limit is
// rewritten with its newest records. A run about to touch the flash leaves a started line that
// its outcome line closes; one that never got its outcome is closed as interrupted at the next
// start; several programs append at once without mixing their lines.

#include "firmware/updatehistory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

// Runs UpdateHistory on a file inside a QTemporaryDir. Each test appends records made by
// record(n), then checks what read, lastRecords, newestRecords, lastFlashRunOf, markInterrupted,
// holdsBackup and rotateIfLarger give back. The helpers contents() and writeBytes() read the raw
// bytes and overwrite them, which lets tests cut a line the way a power loss would. The tests use
// two hooks on the object: rotationGoesOn, which is called at each step of a rotation and can stop
// it, and lockWaitMs, which bounds the wait for the lock. Other tests start the program named by
// VOZAVI_TEST_HELPER to append at the same time or to hold the lock.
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
    void hostilePathsRefusedAtOnce_data();
    void hostilePathsRefusedAtOnce();
    void rotationStoppedAtEachStep_data();
    void rotationStoppedAtEachStep();
    void newestRecordLargerThanTheBudgetKeptWhole();
    void newestRecordsReadFromTheEnd_data();
    void newestRecordsReadFromTheEnd();
    void largeHistoryReadOnlyAtItsEnd();
    void oldLinesSayWhetherTheFlashWasReached_data();
    void oldLinesSayWhetherTheFlashWasReached();
    void phaseComesBack_data();
    void phaseComesBack();
    void backupsAreKnownByCameraAndData();
};

namespace {

// Only serial ("QL-n") and start time depend on n: the run starts n minutes after a fixed base
// time and ends 42 seconds later. All other fields are the same in every record, so tests can tell
// records apart by serial and check their order by time.
UpdateRecord record(int n, const QString& outcome = QStringLiteral("succeeded"))
{
    UpdateRecord r;
    r.start = QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0), Qt::UTC).addSecs(n * 60);
    r.end = r.start.addSecs(42);
    r.serial = QStringLiteral("QL-%1").arg(n);
    r.connection = QStringLiteral("usb");
    r.cameraModel = 4;
    // This value is above the largest signed 32-bit number, so the round trip covers a number that
    // would not fit in a signed int.
    r.firmwareBefore = 4000000000u;
    r.filePath = QStringLiteral("/home/owner/Downloads/quorl-model4.bit");
    r.fileSize = 1234567;
    // "ab" repeated 32 times gives 64 hex characters, the length of a SHA-256 hex digest.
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
    // A file that cannot be opened gives empty bytes, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    // WriteOnly truncates, so the file holds exactly these bytes afterwards. A failed QVERIFY here
    // returns only from this helper, and the caller goes on with the test already marked failed.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

}   // namespace

void TestUpdateHistory::recordComesBackWhole()
{
    QTemporaryDir dir;
    // The subfolders do not exist yet, so append must create them.
    UpdateHistory history(dir.filePath(QStringLiteral("sub/folder/update-history.jsonl")));
    const UpdateRecord written = record(1, QStringLiteral("protection-warning"));
    QString error;
    // On failure the error text goes into the test output.
    QVERIFY2(history.append(written, &error), qPrintable(error));

    const QVector<UpdateRecord> read = history.read();
    QCOMPARE(read.size(), 1);
    const UpdateRecord& r = read.first();
    QCOMPARE(r.start, written.start);
    QCOMPARE(r.end, written.end);
    // The start time keeps its UTC time spec after the round trip.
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
    // One newline per record and a final newline mean no record spans lines and nothing follows
    // the last one.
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
    // Searching back from size - 2 skips the final newline and finds the end of the line before,
    // and +1 gives the last line's first byte. A positive cutAt keeps that many bytes of the last
    // line; -2 drops the two final bytes "}\n".
    const int lastStart = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;
    const int keep = cutAt >= 0 ? lastStart + cutAt : bytes.size() + cutAt;
    writeBytes(history.path(), bytes.left(keep));

    // Whatever the cut, the first record must still read back and the broken one must not.
    QCOMPARE(serialsOf(history.read()), QStringList{"QL-1"});
}

void TestUpdateHistory::appendAfterCutLineKeepsBothRecords()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    QVERIFY(history.append(record(1)));
    QVERIFY(history.append(record(2)));
    const QByteArray bytes = contents(history.path());
    // Dropping 30 bytes leaves record 2 without its end and without a newline.
    writeBytes(history.path(), bytes.left(bytes.size() - 30));

    QVERIFY(history.append(record(3)));
    // Record 3 must come back on its own: the cut record 2 is lost, but it must not swallow the
    // append that follows it.
    QCOMPARE(serialsOf(history.read()), (QStringList{"QL-1", "QL-3"}));
}

void TestUpdateHistory::unwritableFileIsReported()
{
    QTemporaryDir dir;
    // A folder where the file should be.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("update-history.jsonl")));
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    QString error;
    // Writing into a folder must fail with a reason, not silently.
    QVERIFY(!history.append(record(1), &error));
    QVERIFY(!error.isEmpty());
}

void TestUpdateHistory::missingFileReadsEmpty()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("none.jsonl")));
    QVERIFY(history.read().isEmpty());
    // A missing file is not rotated, even with a limit of 0, and is not created.
    QVERIFY(!history.rotateIfLarger(0));
    QVERIFY(!QFile::exists(history.path()));
}

void TestUpdateHistory::lastRecords()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    for (int n = 1; n <= 5; ++n)
        QVERIFY(history.append(record(n)));
    // lastRecords gives the newest records, oldest first. Asking for more than there are gives all
    // of them.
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
    // lineSize is the average bytes per line. With the cut fragment, the fragment's bytes are
    // spread over the records too.
    const qint64 before = QFileInfo(history.path()).size();
    const qint64 lineSize = QFileInfo(history.path()).size() / records;
    // A file exactly at its limit stays; the other rows set the limit at ten records' worth.
    const qint64 limit = rewritten ? lineSize * 10 : before;
    // The at-the-limit row passes the file's own size, so rotation happens only when the size is
    // strictly larger than the limit.
    QCOMPARE(history.rotateIfLarger(limit), rewritten);

    const QVector<UpdateRecord> kept = history.read();
    const qint64 after = QFileInfo(history.path()).size();
    if (!rewritten) {
        QCOMPARE(after, before);
        QCOMPARE(kept.size(), records);
        return;
    }
    // The rotated file keeps at most half of the old file's size, not the limit's worth.
    QVERIFY(after <= before / 2);
    // Half the file holds about half the records: never fewer than one record short of it.
    QVERIFY2(kept.size() >= (before / 2) / (lineSize + 1) - 1, qPrintable(QString::number(kept.size())));
    QCOMPARE(kept.last().serial, QStringLiteral("QL-%1").arg(records));
    // The records kept are the newest run of records with no gaps, so the first one is numbered
    // records - kept + 1.
    QCOMPARE(kept.first().serial, QStringLiteral("QL-%1").arg(records - kept.size() + 1));
    // The rewritten file ends on a newline, so no part of the cut fragment is left at its end.
    QVERIFY(contents(history.path()).endsWith('\n'));
}

void TestUpdateHistory::textNamesRunAndMessages()
{
    // record(7) starts seven minutes after the base time. The text must show that start in UTC
    // with milliseconds and Z, and must show the other fields with the wording listed.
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
    // The outcome passed in does not matter: appendStarted sets it to "started" and gives the run
    // an id.
    UpdateRecord run = record(1, QStringLiteral("whatever"));
    run.end = QDateTime();
    QVERIFY(history.appendStarted(run));
    QCOMPARE(run.outcome, QStringLiteral("started"));
    QVERIFY(!run.run.isEmpty());
    QCOMPARE(history.read().size(), 1);
    QCOMPARE(history.read().first().outcome, QStringLiteral("started"));
    // A started record has no end time, and its text says "(no end)".
    QVERIFY(updateRecordText(history.read().first()).contains(QLatin1String("(no end)")));

    // Another program's one-line record in between keeps its place.
    QVERIFY(history.append(record(2)));
    run.outcome = QStringLiteral("failed");
    run.end = run.start.addSecs(30);
    run.messages.append(QStringLiteral("Could not erase flash sectors."));
    // Appending with the same run id closes the started line instead of adding a second run.
    QVERIFY(history.append(run));

    // The file keeps all three lines. The closing happens when the file is read, not by rewriting
    // the file.
    QCOMPARE(contents(history.path()).count('\n'), 3);
    const QVector<UpdateRecord> records = history.read();
    // The run shows as one record, in the place of its started line, ahead of QL-2.
    QCOMPARE(serialsOf(records), (QStringList{"QL-1", "QL-2"}));
    QCOMPARE(records[0].outcome, QStringLiteral("failed"));
    QCOMPARE(records[0].end, run.end);
    QCOMPARE(records[0].messages.last(), QStringLiteral("Could not erase flash sectors."));
    QCOMPARE(records[0].run, run.run);
    // The newest record is QL-2, because the run counts from where its first line stands.
    QCOMPARE(serialsOf(history.lastRecords(1)), QStringList{"QL-2"});

    // Each run gets its own id.
    UpdateRecord other = record(3);
    QVERIFY(history.appendStarted(other));
    QVERIFY(other.run != run.run);
}

void TestUpdateHistory::optionalFields_data()
{
    QTest::addColumn<int>("sleepInhibited");   // -1 not set, 0 false, 1 true
    QTest::addColumn<int>("protectionOffAtStart");
    for (int sleep : {-1, 0, 1}) {
        // Nine rows cover every pair of unset, false and true.
        for (int protection : {-1, 0, 1})
            QTest::addRow("sleep %d, protection off %d", sleep, protection) << sleep << protection;
    }
}

void TestUpdateHistory::optionalFields()
{
    QFETCH(int, sleepInhibited);
    QFETCH(int, protectionOffAtStart);
    // -1 maps to an unset value, 0 to false and 1 to true.
    auto optional = [](int value) { return value < 0 ? std::nullopt : std::optional<bool>(value == 1); };

    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    UpdateRecord written = record(1);
    written.sleepInhibited = optional(sleepInhibited);
    written.protectionOffAtStart = optional(protectionOffAtStart);
    QVERIFY(history.append(written));

    // The file holds one line, so all of it parses as that line's JSON object.
    const QJsonObject line = QJsonDocument::fromJson(contents(history.path())).object();
    // A key is written only when its value is set.
    QCOMPARE(line.contains("sleepInhibited"), sleepInhibited >= 0);
    QCOMPARE(line.contains("protectionOffAtStart"), protectionOffAtStart >= 0);
    // A record appended by append() without appendStarted has no run id, and none is written.
    QVERIFY(!line.contains("run"));
    const UpdateRecord read = history.read().value(0);
    QCOMPARE(read.sleepInhibited, written.sleepInhibited);
    QCOMPARE(read.protectionOffAtStart, written.protectionOffAtStart);

    const QString text = updateRecordText(read);
    QCOMPARE(text.contains(QLatin1String("The flash protection was off when this update started: "
                                         "an earlier update did not finish.")),
             protectionOffAtStart == 1);
    // An unset flag adds no sentence about being kept awake.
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
               R"("sha256":"ab","start":"2026-05-01T10:00:00.000Z"})"
               "\n");
    // The started line after the old one is the only unfinished run.
    UpdateRecord run = record(1);
    QVERIFY(history.appendStarted(run));

    const QVector<UpdateRecord> records = history.read();
    // An old line reads back with no run id and with its optional flags unset.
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
    // The predicate given to markInterrupted answers true for these serials, and their runs stay
    // "started".
    QTest::addColumn<QStringList>("running");   // cameras whose lock is held elsewhere
    QTest::addColumn<QStringList>("interrupted");
    QTest::addColumn<QString>("outcomes");   // of every record afterwards

    QTest::newRow("no history") << "" << QStringList() << QStringList() << "";
    QTest::newRow("only one-line records") << "L1 L2" << QStringList() << QStringList()
                                           << "QL-1:succeeded QL-2:succeeded";
    QTest::newRow("a finished run") << "S1 O1" << QStringList() << QStringList() << "QL-1:succeeded";
    // A run with no outcome line, whose program is gone, is closed as interrupted.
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
    // S1 S2 O1: the outcome line closes only QL-1's run, matched by run id, so QL-2 is still open
    // and is closed.
    QTest::newRow("a run that ended after another started")
        << "S1 S2 O1" << QStringList() << QStringList{"QL-2"} << "QL-1:succeeded QL-2:interrupted";
    // The cut started line is skipped when read, so there is nothing to close.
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
    // Each started record is kept with its run id, so an O step appends the same id and closes
    // that run.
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
                // Dropping 20 bytes leaves the started line without its closing part and without a
                // newline.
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
        // The expected list is every started record in file order. The predicate must be asked
        // about exactly these.
        if (r.outcome == QLatin1String("started"))
            unfinished << r.serial;
    }
    QStringList asked;
    // Records each serial it is asked about and answers from the row's running list.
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
        // A closed run keeps the run id of its started line, matched by the serial's number after
        // "QL-".
        QCOMPARE(r.run, runs[r.serial.mid(3).toInt()].run);
        // The text about an interrupted run names its camera.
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
    // Runs 1 to 19 get a started line and an outcome line. Run 20 gets only its started line.
    for (int n = 1; n <= 20; ++n) {
        UpdateRecord r = record(n);
        QVERIFY(history.appendStarted(r));
        if (n != 20) {
            r.outcome = QStringLiteral("succeeded");
            QVERIFY(history.append(r));
        }
    }
    const QVector<UpdateRecord> before = history.read();
    // A limit of 0 makes any file with records larger than the limit, so rotation always happens
    // here.
    QVERIFY(history.rotateIfLarger(0));
    const QByteArray bytes = contents(history.path());
    // The unfinished run's started line stays; no other started line is left.
    QCOMPARE(bytes.count("\"outcome\":\"started\""), 1);
    const QVector<UpdateRecord> after = history.read();
    QVERIFY(after.size() >= 5);
    QCOMPARE(after.last().serial, QStringLiteral("QL-20"));
    QCOMPARE(after.last().outcome, QStringLiteral("started"));
    // One line per record read back means every closed run kept only its outcome line.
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
        // Each helper is started with a different prefix argument. The test requires the serials
        // to differ across helpers.
        auto* program = new QProcess(this);
        program->start(VOZAVI_TEST_HELPER, {"history", path, QString::number(Records),
                                            QStringLiteral("P%1").arg(p)});
        programs << program;
    }
    for (QProcess* program : programs) {
        // Two minutes per helper allows for three programs waiting on the same lock.
        QVERIFY(program->waitForFinished(120000));
        QCOMPARE(program->readAllStandardOutput().trimmed(), QByteArray("appended"));
        QCOMPARE(program->exitCode(), 0);
        delete program;
    }

    // Every line whole, every run closed.
    const QByteArray bytes = contents(path);
    const QList<QByteArray> lines = bytes.split('\n');
    // Each run writes a started line and an outcome line. Splitting a file that ends in '\n' adds
    // one empty element at the end.
    QCOMPARE(lines.size(), 2 * Programs * Records + 1);
    // Each line must parse on its own, which would not happen if two programs' bytes were mixed in
    // it.
    for (int i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(QJsonDocument::fromJson(lines[i]).isObject(), lines[i].constData());
    const QVector<UpdateRecord> records = UpdateHistory(path).read();
    QCOMPARE(records.size(), Programs * Records);
    QSet<QString> serials;
    for (const UpdateRecord& r : records) {
        QCOMPARE(r.outcome, QStringLiteral("succeeded"));
        serials.insert(r.serial);
    }
    // 75 different serials means no run was lost or merged with another.
    QCOMPARE(serials.size(), Programs * Records);
}

// What a history path can be besides an ordinary file, and a lock another program holds. Every
// call comes back at once (a FIFO must not block a reader or a writer), says why a write failed,
// and leaves what is at the path as it was.
void TestUpdateHistory::hostilePathsRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a FIFO") << "fifo";
    // A device takes every line and keeps none: only the check of what was opened refuses it.
    QTest::newRow("a device that swallows what is written") << "device";
    QTest::newRow("a symbolic link to a file") << "symlink";
    QTest::newRow("a dangling symbolic link") << "dangling";
    QTest::newRow("an unwritable file") << "unwritable-file";
    QTest::newRow("an unwritable folder") << "unwritable-folder";
    QTest::newRow("a FIFO at the lock's path") << "lock-fifo";
    QTest::newRow("a lock another program holds") << "held";
}

void TestUpdateHistory::hostilePathsRefusedAtOnce()
{
    QFETCH(QString, kind);
#if !defined(Q_OS_UNIX)
    QSKIP("FIFOs, symbolic links and file modes as POSIX has them");
#else
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("update-history.jsonl"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.txt"));
    writeBytes(elsewhere, "not the history\n");
    // The superuser is not stopped by file modes, so the unwritable rows and the device row choose
    // their setup by this flag.
    const bool root = ::geteuid() == 0;
    QProcess holder;
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("update-history.jsonl")));
    } else if (kind == "fifo") {
        // A FIFO with no reader or writer on the other end blocks an open() that waits for one.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "device") {
        // Only the superuser makes device nodes: this one is the null device's.
        if (!root)
            QSKIP("making a device node needs the superuser");
        QCOMPARE(::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    } else if (kind == "lock-fifo") {
        QVERIFY(UpdateHistory(path).append(record(1)));
        // The history file itself is ordinary, and only the lock's path is a FIFO.
        QCOMPARE(::mkfifo(QFile::encodeName(UpdateHistory(path).lockPath()).constData(), 0600), 0);
    } else if (kind == "symlink") {
        // The link points at elsewhere.txt, whose bytes are compared at the end to make sure they
        // did not change.
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.txt")), path));
    } else if (kind == "unwritable-file") {
        // The superuser writes through any file mode: a file of the kernel's that nobody may
        // write stands in for it.
        if (root) {
            path = QStringLiteral("/proc/version");
        } else {
            QVERIFY(UpdateHistory(path).append(record(1)));
            // Read-only for the owner, so a process that is not the superuser cannot open the file
            // for writing.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        }
    } else if (kind == "unwritable-folder") {
        if (root) {
            path = QStringLiteral("/proc/self/update-history.jsonl");
        } else {
            const QString folder = dir.filePath(QStringLiteral("locked"));
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
            // Without write permission on the folder, a file cannot be created inside it.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            path = folder + QStringLiteral("/update-history.jsonl");
        }
    } else if (kind == "held") {
        QVERIFY(UpdateHistory(path).append(record(1)));
        holder.start(VOZAVI_TEST_HELPER, {"history-lock", path});
        // Waits until the helper prints "locked", so the lock is held before the history is
        // touched.
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));
    }
    const QByteArray elsewhereBefore = contents(elsewhere);
    // The before-contents are read only from a regular file. Reading a FIFO would block here.
    const QByteArray before = QFileInfo(path).isFile() ? contents(path) : QByteArray();

    UpdateHistory history(path);
    history.lockWaitMs = 200;   // the bound, not a measure: the default is seconds
    QElapsedTimer timer;
    timer.start();
    QString error;
    // Every kind must be refused by canWrite, appendStarted and append, and each must give a
    // non-empty reason.
    QVERIFY(!history.canWrite(&error));
    QVERIFY2(!error.isEmpty(), qPrintable(kind));
    error.clear();
    UpdateRecord run = record(2);
    QVERIFY(!history.appendStarted(run, &error));
    QVERIFY2(!error.isEmpty(), qPrintable(kind));
    error.clear();
    QVERIFY(!history.append(record(3), &error));
    QVERIFY2(!error.isEmpty(), qPrintable(kind));
    if (kind == "held")
        QVERIFY2(error.contains(QLatin1String("another program")), qPrintable(error));
    // Reading never blocks either, and finds no records but those an ordinary file holds.
    const QVector<UpdateRecord> read = history.read();
    // Whatever read finds, lastRecords must agree with it in size.
    QVERIFY(history.lastRecords(5).size() == read.size());
    QVERIFY(!history.lastFlashRunOf(QStringLiteral("QL-2")));
    QVERIFY(!history.rotateIfLarger(0));
    // The result does not matter. The call only has to return without blocking.
    history.markInterrupted([](const UpdateRecord&) { return false; });
    // A FIFO or a lock held elsewhere would have hung any of the above; the bound is generous.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));

    if (kind == "held") {
        // The helper is told to release the lock and then must exit.
        holder.write("release\n");
        QVERIFY(holder.waitForFinished(30000));
    }
    QCOMPARE(contents(elsewhere), elsewhereBefore);
    if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink() && kind != "lock-fifo")
        QCOMPARE(contents(path), before);
    if (kind == "fifo")
        QVERIFY(!QFileInfo(path).isFile() && QFileInfo::exists(path));
    // The folder gets its owner write permission back once the checks are done.
    if (kind == "unwritable-folder" && !root)
        QVERIFY(QFile::setPermissions(QFileInfo(path).absolutePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
#endif
}

// A rotation that stops at any step (the program killed, the power lost) leaves the old history
// or the new one at the path, whole: never an empty file, never a part of one.
void TestUpdateHistory::rotationStoppedAtEachStep_data()
{
    // Each row stops the rotation by having the hook return false at that step.
    QTest::addColumn<int>("stopAt");   // UpdateHistory::RotationStep; -1: not stopped
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("opened beside") << int(UpdateHistory::RotationStep::Opened) << false;
    QTest::newRow("half written") << int(UpdateHistory::RotationStep::HalfWritten) << false;
    QTest::newRow("all written, not renamed") << int(UpdateHistory::RotationStep::Written) << false;
    QTest::newRow("renamed") << int(UpdateHistory::RotationStep::Renamed) << true;
    QTest::newRow("not stopped") << -1 << true;
}

void TestUpdateHistory::rotationStoppedAtEachStep()
{
    QFETCH(int, stopAt);
    QFETCH(bool, rewritten);
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    for (int n = 1; n <= 40; ++n)
        QVERIFY(history.append(record(n)));
    const QByteArray old = contents(history.path());
    QList<int> steps;
    // The hook is called at each step and logs it. Returning false stops the rotation there, so no
    // later step is logged.
    history.rotationGoesOn = [&](UpdateHistory::RotationStep step) {
        steps << int(step);
        // What the path holds at every step: the old history, whole.
        if (step != UpdateHistory::RotationStep::Renamed)
            [&] { QCOMPARE(contents(history.path()), old); }();
        return int(step) != stopAt;
    };
    // A quarter of the file's size as the limit makes rotation happen.
    const bool done = history.rotateIfLarger(old.size() / 4);
    // Without a stop, the last step reached is the rename.
    QCOMPARE(steps.last(), stopAt < 0 ? int(UpdateHistory::RotationStep::Renamed) : stopAt);

    const QByteArray now = contents(history.path());
    const QVector<UpdateRecord> records = history.read();
    if (!rewritten) {
        QVERIFY(!done);
        QCOMPARE(now, old);
        QCOMPARE(records.size(), 40);
    } else {
        QVERIFY(done);
        QVERIFY(now.size() > 0 && now.size() <= old.size() / 2);
        // The new file is the end of the old one, byte for byte.
        QVERIFY(old.endsWith(now));
        QCOMPARE(records.last().serial, QStringLiteral("QL-40"));
    }
    // No file is left beside the history, and the next write goes on as ever.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("update-history"),
             QStringList{"update-history.jsonl"});
    // An append after a stopped rotation must work and land at the end.
    QVERIFY(history.append(record(41)));
    QCOMPARE(history.read().last().serial, QStringLiteral("QL-41"));
}

void TestUpdateHistory::newestRecordLargerThanTheBudgetKeptWhole()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    for (int n = 1; n <= 200; ++n)
        QVERIFY(history.append(record(n)));
    UpdateRecord huge = record(201);
    huge.messages.clear();
    // 2000 messages of 400 characters make one line of more than 800,000 characters.
    for (int i = 0; i < 2000; ++i)
        huge.messages << QString(400, QLatin1Char('m'));
    const qint64 small = QFileInfo(history.path()).size();
    QVERIFY(history.append(huge));
    const qint64 before = QFileInfo(history.path()).size();
    // The newest record alone is larger than the half a rotation keeps.
    QVERIFY(before - small > before / 2);
    // The newest record is kept whole even so, and every older record is dropped.
    QVERIFY(history.rotateIfLarger(before / 4));
    const QVector<UpdateRecord> kept = history.read();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().serial, QStringLiteral("QL-201"));
    QCOMPARE(kept.first().messages, huge.messages);
}

void TestUpdateHistory::newestRecordsReadFromTheEnd_data()
{
    // Records, oldest first: "<serial> <outcome> [run id]"; a run's lines share its id.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("count");
    // An empty serial means no predicate is passed.
    QTest::addColumn<QString>("serial");         // wanted; empty: every record
    QTest::addColumn<QStringList>("expected");   // "<serial> <outcome>", oldest first

    QTest::newRow("the last two") << QStringList{"A succeeded", "B failed", "C succeeded"} << 2
                                  << "" << QStringList{"B failed", "C succeeded"};
    QTest::newRow("more than there are") << QStringList{"A succeeded"} << 5 << ""
                                         << QStringList{"A succeeded"};
    QTest::newRow("a run is its latest line, in the place of its first")
        << QStringList{"A started r1", "B succeeded", "A failed r1"} << 2 << ""
        << QStringList{"A failed", "B succeeded"};
    // Run A's first line comes before B, so A counts as older than B, and the newest single record
    // is B.
    QTest::newRow("a run started before the newest record is older than it")
        << QStringList{"C succeeded", "A started r1", "B succeeded", "A failed r1"} << 1 << ""
        << QStringList{"B succeeded"};
    QTest::newRow("a started line read after its outcome is not a second run")
        << QStringList{"A started r1", "A succeeded r1"} << 2 << "" << QStringList{"A succeeded"};
    QTest::newRow("one camera's newest")
        << QStringList{"A failed", "B succeeded", "A succeeded", "B failed"} << 1 << "A"
        << QStringList{"A succeeded"};
    QTest::newRow("none of the camera") << QStringList{"A failed", "B succeeded"} << 1 << "C"
                                        << QStringList{};
}

void TestUpdateHistory::newestRecordsReadFromTheEnd()
{
    QFETCH(QStringList, lines);
    QFETCH(int, count);
    QFETCH(QString, serial);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    for (const QString& line : qAsConst(lines)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        UpdateRecord r = record(1, parts.at(1));
        r.serial = parts.at(0);
        // With no third part, value(2) gives an empty run id, and the record is one-line.
        r.run = parts.value(2);
        QVERIFY(history.append(r));
    }
    // An empty std::function means every record counts. Otherwise only records of the wanted
    // serial count.
    const QVector<UpdateRecord> newest = history.newestRecords(
        count, serial.isEmpty() ? std::function<bool(const UpdateRecord&)>()
                                : [&serial](const UpdateRecord& r) { return r.serial == serial; });
    QStringList got;
    for (const UpdateRecord& r : newest)
        got << r.serial + QLatin1Char(' ') + r.outcome;
    QCOMPARE(got, expected);
}

// A history far larger than any rotation leaves (another program appended for years): the views
// that need its newest records read its end, not the whole file.
void TestUpdateHistory::largeHistoryReadOnlyAtItsEnd()
{
#if !defined(Q_OS_LINUX)
    QSKIP("counts the bytes read through /proc/self/io");
#else
    // rchar in /proc/self/io counts every byte this process has read through read calls, whether
    // or not it came from the disk.
    const auto bytesRead = [] {
        QFile io(QStringLiteral("/proc/self/io"));
        if (!io.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray& line : io.readAll().split('\n')) {
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        }
        return qint64(-1);
    };
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    // 64 MB of one camera's runs, then the newest run of another and a cut last line.
    {
        QFile file(history.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        UpdateRecord filler = record(1);
        // A 900-character message makes each filler line near a kilobyte, and 64 blocks of at
        // least 1 MiB make more than 64 MB.
        filler.messages = QStringList{QString(900, QLatin1Char('m'))};
        const QByteArray line =
            QJsonDocument(updateRecordJson(filler)).toJson(QJsonDocument::Compact) + '\n';
        QByteArray block;
        while (block.size() < 1024 * 1024)
            block += line;
        for (int i = 0; i < 64; ++i)
            QCOMPARE(file.write(block), qint64(block.size()));
        UpdateRecord newest = record(2);
        // The newest record's phase marks it as having reached the flash, so lastFlashRunOf finds
        // it.
        newest.phase = UpdatePhase::Relocking;
        file.write(QJsonDocument(updateRecordJson(newest)).toJson(QJsonDocument::Compact) + '\n');
        // The cut line at the very end must be skipped by the reads that start from the end.
        file.write("{\"start\":\"2026");
    }
    const qint64 size = QFileInfo(history.path()).size();
    QVERIFY(size > 64 * 1024 * 1024);
    const qint64 start = bytesRead();
    QVERIFY(start >= 0);
    const std::optional<UpdateRecord> last = history.lastFlashRunOf(QStringLiteral("QL-2"));
    const QVector<UpdateRecord> lastThree = history.lastRecords(3);
    const qint64 read = bytesRead() - start;
    QVERIFY(last.has_value());
    QCOMPARE(last->serial, QStringLiteral("QL-2"));
    QCOMPARE(lastThree.size(), 3);
    QCOMPARE(lastThree.last().serial, QStringLiteral("QL-2"));
    // Both calls together read less than 1 MiB of a file of more than 64 MiB.
    QVERIFY2(read < 1024 * 1024, qPrintable(QString::number(read)));
#endif
}

// Lines written before records said the phase their run reached: whether the run reached the
// flash still reads right from each.
void TestUpdateHistory::oldLinesSayWhetherTheFlashWasReached_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("reached");
    QTest::newRow("succeeded") << "OLD-1"
                               << "succeeded" << true;
    QTest::newRow("failed after the unlock") << "OLD-2"
                                             << "failed" << true;
    QTest::newRow("failed before the question") << "OLD-3"
                                                << "failed" << false;
    QTest::newRow("aborted at the question") << "OLD-4"
                                             << "aborted" << false;
    QTest::newRow("refused file") << "OLD-5"
                                  << "refused" << false;
    QTest::newRow("cancelled") << "OLD-6"
                               << "cancelled" << true;
    QTest::newRow("two-line run") << "OLD-7"
                                  << "failed" << true;
    QTest::newRow("protection warning") << "OLD-8"
                                        << "protection-warning" << true;
}

void TestUpdateHistory::oldLinesSayWhetherTheFlashWasReached()
{
    QFETCH(QString, serial);
    QFETCH(QString, outcome);
    QFETCH(bool, reached);
    // The lines come from a fixture file with eight records that have no phase field.
    const UpdateHistory history(QStringLiteral(VOZAVI_TEST_FIXTURES "/history/old-lines.jsonl"));
    const QVector<UpdateRecord> records = history.read();
    QCOMPARE(records.size(), 8);
    const auto found = std::find_if(records.cbegin(), records.cend(),
                                    [&](const UpdateRecord& r) { return r.serial == serial; });
    QVERIFY(found != records.cend());
    QCOMPARE(found->outcome, outcome);
    // Without a phase, reachedFlash gives a different answer for the three failed rows, so it does
    // not decide by outcome alone.
    QVERIFY(!found->phase.has_value());
    QVERIFY(!found->isBackup());
    QCOMPARE(found->reachedFlash(), reached);
    // lastFlashRunOf finds a camera's run exactly when that run reached the flash.
    QCOMPARE(history.lastFlashRunOf(serial).has_value(), reached);
}

// The phase a run reached is written with it and read back; whether the flash was reached is
// the phase's say alone, whatever the outcome and messages.
void TestUpdateHistory::phaseComesBack_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("reached");
    // Only the checking phase is before the flash. Every phase from unlocking on counts as having
    // reached it.
    QTest::newRow("checking, then aborted") << int(UpdatePhase::Checking) << "aborted" << false;
    QTest::newRow("checking, a failed status read")
        << int(UpdatePhase::Checking) << "failed" << false;
    QTest::newRow("unlocking, failed") << int(UpdatePhase::Unlocking) << "failed" << true;
    QTest::newRow("invalidating, cancelled")
        << int(UpdatePhase::Invalidating) << "cancelled" << true;
    QTest::newRow("erasing, interrupted") << int(UpdatePhase::Erasing) << "interrupted" << true;
    QTest::newRow("uploading, failed") << int(UpdatePhase::Uploading) << "failed" << true;
    QTest::newRow("verifying, failed") << int(UpdatePhase::Verifying) << "failed" << true;
    QTest::newRow("finalizing, failed") << int(UpdatePhase::Finalizing) << "failed" << true;
    QTest::newRow("relocking, succeeded") << int(UpdatePhase::Relocking) << "succeeded" << true;
}

void TestUpdateHistory::phaseComesBack()
{
    QFETCH(int, phase);
    QFETCH(QString, outcome);
    QFETCH(bool, reached);
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    UpdateRecord written = record(1, outcome);
    written.phase = static_cast<UpdatePhase>(phase);
    // No message tells: the phase does.
    written.messages.clear();
    QVERIFY(history.append(written));
    // The phase is written under the key "phase" as the text updatePhaseKey gives for it.
    QVERIFY(contents(history.path()).contains("\"phase\":\"" + updatePhaseKey(static_cast<UpdatePhase>(phase)).toLatin1() + '"'));
    const UpdateRecord read = history.read().value(0);
    QCOMPARE(read.phase, written.phase);
    QCOMPARE(read.reachedFlash(), reached);
    QCOMPARE(history.lastFlashRunOf(written.serial).has_value(), reached);
}

// A backup is recorded with its camera and its data's SHA-256; the history knows it for that
// camera and that data only, and never takes it for a firmware run.
void TestUpdateHistory::backupsAreKnownByCameraAndData()
{
    QTemporaryDir dir;
    UpdateHistory history(dir.filePath(QStringLiteral("update-history.jsonl")));
    // 4096 bytes, all with the same value, hashed below the same way the history compares them.
    const QByteArray data = QByteArray(4096, '\xA5');
    const UpdateRecord backup =
        backupRecord(QStringLiteral("QL-9"), 4, 0x400000, data, QStringLiteral("/b/ql-9.vzb"));
    QVERIFY(history.append(backup));
    QVERIFY(history.append(record(10)));
    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());

    QVERIFY(history.holdsBackup(QStringLiteral("QL-9"), sha));
    // The hash is compared without regard to case.
    QVERIFY(history.holdsBackup(QStringLiteral("QL-9"), sha.toUpper()));
    QVERIFY(!history.holdsBackup(QStringLiteral("QL-8"), sha));
    QString otherData = sha;
    // Changing the first hex digit to a different one gives a hash that cannot match.
    otherData[0] = sha.at(0) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    QVERIFY(!history.holdsBackup(QStringLiteral("QL-9"), otherData));
    // A firmware run with the same hash is not a backup.
    UpdateRecord run = record(11);
    run.serial = QStringLiteral("QL-7");
    run.sha256 = sha;
    QVERIFY(history.append(run));
    // A run record with the same serial and hash does not count as a backup.
    QVERIFY(!history.holdsBackup(QStringLiteral("QL-7"), sha));

    const UpdateRecord read = history.read().value(0);
    QVERIFY(read.isBackup());
    // The region start comes back as written, and the data size is stored as the file size.
    QCOMPARE(read.regionStart, std::optional<std::uint32_t>(0x400000));
    QCOMPARE(read.cameraModel, 4);
    QCOMPARE(read.fileSize, qint64(4096));
    QVERIFY(!read.reachedFlash());
    // A backup never reached the flash, so lastFlashRunOf finds nothing for its camera.
    QVERIFY(!history.lastFlashRunOf(QStringLiteral("QL-9")));
    QVERIFY(updateRecordText(read).contains(QLatin1String("backup of the update region")));
}

// QTEST_GUILESS_MAIN creates only a QCoreApplication, and no widgets are needed.
QTEST_GUILESS_MAIN(TestUpdateHistory)
#include "tst_updatehistory.moc"
