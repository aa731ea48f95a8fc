// SPDX-License-Identifier: GPL-3.0-or-later
// The activity log: bounded to its capacity with the newest entries kept in order, stamped by its
// clock, told to its readers through entryAdded, and written out line by line; a step's
// percentages keep one line, the latest.

#include "sdk/activitylog.h"

#include <QSignalSpy>
#include <QtTest>

// Each private slot is a Qt Test case. A slot ending in _data fills the table that QFETCH reads in
// the slot of the same name without the suffix, and that slot runs once per row.
class TestActivityLog : public QObject {
    Q_OBJECT
private slots:
    void keepsTheNewestEntries_data();
    void keepsTheNewestEntries();
    void lastEntries_data();
    void lastEntries();
    void entriesAreStampedAndAnnounced();
    void emptyTextsAreSkipped();
    void repeatedTextsAreKept_data();
    void repeatedTextsAreKept();
    void failedCallNamesOperationSerialAndError_data();
    void failedCallNamesOperationSerialAndError();
    void textHasOneLinePerEntry();
    void progressKeepsOneLinePerStep_data();
    void progressKeepsOneLinePerStep();
};

namespace {
// Keeps only the texts, in the order given, so comparisons ignore the timestamps that the entries
// also carry.
QStringList textsOf(const QVector<ActivityEntry>& entries)
{
    QStringList texts;
    for (const ActivityEntry& entry : entries)
        texts << entry.text;
    return texts;
}

// Builds "entry from" through "entry to" with both ends included, matching what the tests add.
// numbered(98, 100) gives three texts, and a from above to gives an empty list.
QStringList numbered(int from, int to)
{
    QStringList texts;
    for (int i = from; i <= to; ++i)
        texts << QStringLiteral("entry %1").arg(i);
    return texts;
}
}   // namespace

// Each row gives a capacity, how many numbered texts to add, and which ones survive. With capacity
// 5 and 6 added, entry 1 is dropped and entries 2 to 6 remain. With capacity 3 and 100 added, only
// 98 to 100 remain.
void TestActivityLog::keepsTheNewestEntries_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("added");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("fewer than the capacity") << 5 << 3 << numbered(1, 3);
    QTest::newRow("exactly the capacity") << 5 << 5 << numbered(1, 5);
    QTest::newRow("one past the capacity drops the oldest") << 5 << 6 << numbered(2, 6);
    QTest::newRow("far past the capacity") << 3 << 100 << numbered(98, 100);
    QTest::newRow("capacity of one") << 1 << 4 << numbered(4, 4);
}

// Texts are added oldest first, so the expected list is oldest first too. Checking size() as well
// ties the count to the entries actually held.
void TestActivityLog::keepsTheNewestEntries()
{
    QFETCH(int, capacity);
    QFETCH(int, added);
    QFETCH(QStringList, kept);
    ActivityLog log(capacity);
    for (int i = 1; i <= added; ++i)
        log.add(QStringLiteral("entry %1").arg(i));
    QCOMPARE(textsOf(log.entries()), kept);
    QCOMPARE(log.size(), kept.size());
}

// With five entries held, a count of 2 gives the newest two, still oldest first (4 and 5). A count
// of 9 gives all five, and 0 gives an empty list.
void TestActivityLog::lastEntries_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("fewer than held") << 2 << numbered(4, 5);
    QTest::newRow("all held") << 5 << numbered(1, 5);
    QTest::newRow("more than held") << 9 << numbered(1, 5);
    QTest::newRow("none") << 0 << QStringList();
}

void TestActivityLog::lastEntries()
{
    QFETCH(int, count);
    QFETCH(QStringList, expected);
    // A capacity of 10 exceeds the five added, so nothing is evicted and only lastEntries decides
    // what comes back.
    ActivityLog log(10);
    for (int i = 1; i <= 5; ++i)
        log.add(QStringLiteral("entry %1").arg(i));
    QCOMPARE(textsOf(log.lastEntries(count)), expected);
}

void TestActivityLog::entriesAreStampedAndAnnounced()
{
    ActivityLog log;
    const QDateTime when(QDate(2026, 3, 14), QTime(21, 5, 7, 42));
    // Replacing the clock with a lambda fixes the timestamp, so the stamped time and the formatted
    // line can be compared exactly.
    log.clock = [when] { return when; };
    QSignalSpy added(&log, &ActivityLog::entryAdded);
    // The spy is checked first because a spy that failed to connect would count zero and let a
    // wrong count pass.
    QVERIFY(added.isValid());

    log.add(QStringLiteral("Ready"));

    QCOMPARE(added.count(), 1);
    // The signal's first argument carries the entry itself, read back out of its QVariant.
    const auto entry = added.at(0).at(0).value<ActivityEntry>();
    QCOMPARE(entry.text, QStringLiteral("Ready"));
    QCOMPARE(entry.time, when);
    // The line is the date, the time with milliseconds padded to three digits (42 prints as .042),
    // two spaces, then the text.
    QCOMPARE(ActivityLog::lineOf(entry), QStringLiteral("2026-03-14 21:05:07.042  Ready"));
}

void TestActivityLog::emptyTextsAreSkipped()
{
    ActivityLog log;
    QSignalSpy added(&log, &ActivityLog::entryAdded);
    QVERIFY(added.isValid());
    // A null text adds no entry and emits nothing, so the size stays 0.
    log.add(QString());
    QCOMPARE(log.size(), 0);
    QCOMPARE(added.count(), 0);
}

void TestActivityLog::repeatedTextsAreKept_data()
{
    QTest::addColumn<QStringList>("added");

    // The log does not judge texts: a firmware update's repeated percentages are dropped by its
    // session, from the update's steps (tst_updateprogress), before they get here.
    const QString up41 = QStringLiteral("Uploading Flash Sectors: 41%");
    const QString ready = QStringLiteral("Ready");
    // In each row the same text is added twice, and both entries must survive, whether the text is
    // a status, a percentage or merely ends in a percent sign.
    QTest::newRow("a status text repeated is an event of its own") << QStringList{ready, ready};
    QTest::newRow("a percentage text repeated") << QStringList{up41, up41};
    QTest::newRow("a text that only ends in a percent sign")
        << QStringList{QStringLiteral("Fan at 50%"), QStringLiteral("Fan at 50%")};
}

void TestActivityLog::repeatedTextsAreKept()
{
    QFETCH(QStringList, added);
    ActivityLog log;
    for (const QString& text : added)
        log.add(text);
    QStringList texts;
    for (const ActivityEntry& entry : log.entries())
        texts.append(entry.text);
    // The whole list is compared, so merging or dropping the second identical entry would shorten
    // it and fail.
    QCOMPARE(texts, added);
}

void TestActivityLog::failedCallNamesOperationSerialAndError_data()
{
    // Each row gives the serial and the expected line. An empty serial is replaced by a phrase
    // about a camera without serial number.
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("expected");
    QTest::newRow("camera with serial")
        << "QL-20417"
        << "setSetting(3, 1) of sensor 1 failed on QL-20417: Simulated failure";
    QTest::newRow("camera reporting no serial")
        << ""
        << "setSetting(3, 1) of sensor 1 failed on a camera without serial number: "
           "Simulated failure";
}

void TestActivityLog::failedCallNamesOperationSerialAndError()
{
    QFETCH(QString, serial);
    QFETCH(QString, expected);
    ActivityLog log;
    // The line is the operation, " failed on ", the serial or that phrase, a colon, and the error
    // text.
    log.addFailedCall(QStringLiteral("setSetting(3, 1) of sensor 1"), serial,
                      QStringLiteral("Simulated failure"));
    QCOMPARE(textsOf(log.entries()), QStringList{expected});
}

void TestActivityLog::textHasOneLinePerEntry()
{
    ActivityLog log;
    // Both entries get the same fixed time. text() ends every line with a newline, the last one
    // included, and after clear() it returns an empty string.
    log.clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
    log.add(QStringLiteral("Querying USB Cameras..."));
    log.add(QStringLiteral("Ready"));
    QCOMPARE(log.text(), QStringLiteral("2026-01-02 03:04:05.000  Querying USB Cameras...\n"
                                        "2026-01-02 03:04:05.000  Ready\n"));
    log.clear();
    QCOMPARE(log.text(), QString());
}

// Texts added with addProgress are marked "~" here.
void TestActivityLog::progressKeepsOneLinePerStep_data()
{
    // The columns are the texts in order, the texts the log keeps, and how many times
    // newestEntryReplaced fires.
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<int>("replaced");

    // Three percentages of one step collapse into the last one. The first adds an entry and each
    // of the next two replaces it, so replaced is 2.
    QTest::newRow("one step's percentages")
        << QStringList{"~Erasing Flash Sectors: 1%", "~Erasing Flash Sectors: 2%",
                       "~Erasing Flash Sectors: 3%"}
        << QStringList{"Erasing Flash Sectors: 3%"} << 2;
    // The plain message before the step stays. The second percentage replaces the first once, and
    // the later plain message gets its own line.
    QTest::newRow("the step's message before them stays")
        << QStringList{"Uploading Firmware...", "~Uploading Flash Sectors: 1%",
                       "~Uploading Flash Sectors: 2%", "Validating upload..."}
        << QStringList{"Uploading Firmware...", "Uploading Flash Sectors: 2%",
                       "Validating upload..."}
        << 1;
    // A percentage of a different step appends instead of replacing. The Uploading line is then
    // replaced once by its own next percentage.
    QTest::newRow("another step starts a line of its own")
        << QStringList{"~Erasing Flash Sectors: 99%", "~Uploading Flash Sectors: 1%",
                       "~Uploading Flash Sectors: 5%"}
        << QStringList{"Erasing Flash Sectors: 99%", "Uploading Flash Sectors: 5%"} << 1;
    // A plain entry between two percentages means the newest entry is no longer a progress one, so
    // the next percentage appends and nothing is replaced.
    QTest::newRow("a message between two percentages of one step")
        << QStringList{"~Uploading Flash Sectors: 10%", "Camera busy",
                       "~Uploading Flash Sectors: 11%"}
        << QStringList{"Uploading Flash Sectors: 10%", "Camera busy",
                       "Uploading Flash Sectors: 11%"}
        << 0;
    // Only entries added through addProgress are replaced. A percentage added with add stays, and
    // the progress text after it appends.
    QTest::newRow("a percentage added as a plain text is never replaced")
        << QStringList{"Uploading Flash Sectors: 10%", "~Uploading Flash Sectors: 11%"}
        << QStringList{"Uploading Flash Sectors: 10%", "Uploading Flash Sectors: 11%"} << 0;
    // The same collapsing is expected for a translated step whose number is followed by a space
    // before the percent sign.
    QTest::newRow("German percentages")
        << QStringList{QString::fromUtf8("~Flash-Sektoren werden gel\xc3\xb6scht: 4 %"),
                       QString::fromUtf8("~Flash-Sektoren werden gel\xc3\xb6scht: 5 %")}
        << QStringList{QString::fromUtf8("Flash-Sektoren werden gel\xc3\xb6scht: 5 %")} << 1;
}

void TestActivityLog::progressKeepsOneLinePerStep()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, kept);
    QFETCH(int, replaced);

    ActivityLog log;
    int minute = 0;
    // Each clock call returns the next minute, so an entry's minute tells which added text stamped
    // it. The counter is captured by reference so it advances across calls.
    log.clock = [&minute] { return QDateTime(QDate(2026, 12, 17), QTime(22, minute++)); };
    QSignalSpy replacedSpy(&log, &ActivityLog::newestEntryReplaced);
    QSignalSpy addedSpy(&log, &ActivityLog::entryAdded);
    for (const QString& text : added) {
        if (text.startsWith(QLatin1Char('~')))
            log.addProgress(text.mid(1));
        else
            log.add(text);
    }
    QCOMPARE(textsOf(log.entries()), kept);
    QCOMPARE(replacedSpy.count(), replaced);
    // entryAdded fires only for new lines, so its count equals the number of kept lines, while
    // replacements are counted on their own spy.
    QCOMPARE(addedSpy.count(), kept.size());
    // Every line carries the time of what it says last; the signal carries the replacing line.
    QCOMPARE(log.entries().last().time.time().minute(), added.size() - 1);
    // With three percentages of one step, the minutes are 0, 1 and 2, and the single kept line
    // carries 2, the stamp of the text it shows.
    if (replaced > 0) {
        // The entry in the last replacement signal must be one of the kept lines and carry the
        // same time as that line.
        const ActivityEntry latest = replacedSpy.last().at(0).value<ActivityEntry>();
        QVERIFY(kept.contains(latest.text));
        for (const ActivityEntry& entry : log.entries()) {
            if (entry.text == latest.text)
                QCOMPARE(entry.time, latest.time);
        }
    }
}

// QTEST_GUILESS_MAIN runs the cases without a widget application. The moc include compiles the
// meta-object code for the class declared in this .cpp.
QTEST_GUILESS_MAIN(TestActivityLog)
#include "tst_activitylog.moc"
