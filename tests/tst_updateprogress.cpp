// SPDX-License-Identifier: GPL-3.0-or-later
// The clock of a firmware update: the phase, the time since the unlock and the estimate of the
// time left, worked out from the controller's steps (a phase, then its percentages) as they
// arrive on a clock the test sets.

#include "firmware/updateprogress.h"

#include <QHash>
#include <QVector>

#include <QtTest>

namespace {

// A script of what the controller reports: one event per line, "<ms> b" (a run begins, loading
// its file), "<ms> s <phase>" (a phase begins), "<ms> p <percent>" (a percentage of the phase
// entered last) or "<ms> d" (done). The clock reads <ms> from that line on; `now` after it is the
// time the figures are asked at.
void play(UpdateProgressClock& clock, std::int64_t& now, const QString& script)
{
    static const QHash<QString, UpdatePhase> phases{
        {"Checking", UpdatePhase::Checking}, {"Unlocking", UpdatePhase::Unlocking}, {"Invalidating", UpdatePhase::Invalidating}, {"Erasing", UpdatePhase::Erasing}, {"Uploading", UpdatePhase::Uploading}, {"Verifying", UpdatePhase::Verifying}, {"Finalizing", UpdatePhase::Finalizing}, {"Relocking", UpdatePhase::Relocking}};
    UpdatePhase phase = UpdatePhase::Checking;
    for (const QString& line : script.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        now = line.section(QLatin1Char(' '), 0, 0).toLongLong() * 10'000;
        const QString kind = line.section(QLatin1Char(' '), 1, 1);
        const QString rest = line.section(QLatin1Char(' '), 2);
        if (kind == QLatin1String("b")) {
            clock.begin();
        } else if (kind == QLatin1String("s")) {
            QVERIFY2(phases.contains(rest), qPrintable(rest));
            phase = phases.value(rest);
            clock.onStep(UpdateStep{phase, UpdateStep::NoPercent});
        } else if (kind == QLatin1String("p")) {
            clock.onStep(UpdateStep{phase, rest.toInt()});
        } else {
            clock.onDone();
        }
    }
}

const char* const Start = "0 b\n"
                          "10 s Checking\n"
                          "1000 s Unlocking\n"
                          "1010 s Invalidating\n"
                          "1020 s Erasing\n";

}   // namespace

class TestUpdateProgress : public QObject {
    Q_OBJECT
private slots:
    void figures_data();
    void figures();
    void formatDuration_data();
    void formatDuration();
    void repeatedPercentagesAreKeptOnce_data();
    void repeatedPercentagesAreKeptOnce();
};

void TestUpdateProgress::figures_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("askedAt");   // ms
    QTest::addColumn<QString>("phase");
    QTest::addColumn<int>("elapsed");     // ms
    QTest::addColumn<int>("remaining");   // ms; -1: no estimate
    QTest::addColumn<bool>("lowerBound");
    QTest::addColumn<QString>("summary");

    const QString start = QString::fromLatin1(Start);
    QTest::newRow("idle") << QString() << 0 << QString() << 0 << -1 << false << QString();
    QTest::newRow("loading: no time counted yet")
        << "0 b" << 500 << "Loading" << 0 << -1 << false
        << "Loading";
    QTest::newRow("erase begun, no sector done: no estimate")
        << start << 1500 << "Erasing" << 500 << -1 << true << "Erasing - 0:00 elapsed";
    // A quarter of the sectors in 980 ms: 2940 ms more for the erase and the 100 ms pause after
    // it, asked 20 ms after the percentage; the transfer is not known yet.
    QTest::newRow("erase a quarter done")
        << start + "2000 p 25" << 2020 << "Erasing" << 1020 << 2920 + 100 << true
        << "Erasing - 0:01 elapsed, at least 0:03 left";
    QTest::newRow("the same percentage again changes nothing")
        << start + "2000 p 25\n2000 p 25" << 2020 << "Erasing" << 1020
        << 3020 << true << "Erasing - 0:01 elapsed, at least 0:03 left";
    // The upload goes from 20% to 60% in 400 ms: 400 ms left of 900 ms, and a read-back of
    // 900 ms * (2 / 104) / (1 / 64) = 1107 ms to come.
    QTest::newRow("upload under way, read-back to come")
        << start
               + "5000 s Uploading\n"
                 "5100 p 20\n5500 p 60"
        << 5500 << "Uploading" << 4500 << 400 + 1107 << false
        << "Uploading - 0:04 elapsed, about 0:01 left";
    QTest::newRow("upload, one percentage: no estimate")
        << start + "5000 s Uploading\n5100 p 20" << 5100 << "Uploading" << 4100 << -1
        << false << "Uploading - 0:04 elapsed";
    QTest::newRow("read-back three quarters done")
        << start + "6000 s Verifying\n6100 p 50\n6200 p 75" << 6250 << "Validating"
        << 5250 << 50 << false << "Validating - 0:05 elapsed, about 0:00 left";
    QTest::newRow("finalizing: nothing left to reckon")
        << start + "7000 s Finalizing" << 7000 << "Finalizing" << 6000 << 0 << false
        << "Finalizing - 0:06 elapsed, about 0:00 left";
    QTest::newRow("cancelled: restoring the protection")
        << start
               + "3000 s Relocking"
        << 3000 << "Locking" << 2000 << 0 << false << "Locking - 0:02 elapsed, about 0:00 left";
    QTest::newRow("done: idle, the time of the run kept")
        << start + "9000 s Relocking\n9000 d" << 20000
        << QString() << 8000 << -1 << false << QString();
    QTest::newRow("a new run starts afresh")
        << start + "9000 d\n10000 b" << 10000 << "Loading" << 0 << -1
        << false << "Loading";
    QTest::newRow("steps without a run are ignored")
        << "0 s Unlocking\n0 s Erasing\n0 p 50"
        << 100 << QString() << 0 << -1 << false << QString();
}

void TestUpdateProgress::figures()
{
    QFETCH(QString, script);
    QFETCH(int, askedAt);
    QFETCH(QString, phase);
    QFETCH(int, elapsed);
    QFETCH(int, remaining);
    QFETCH(bool, lowerBound);
    QFETCH(QString, summary);

    std::int64_t now = 0;
    UpdateProgressClock clock([&now] { return now; });
    play(clock, now, script);
    now = std::int64_t{askedAt} * 10'000;

    QCOMPARE(clock.phase(), phase);
    QCOMPARE(clock.isRunning(), !phase.isEmpty());
    QCOMPARE(clock.elapsedMs(), std::int64_t{elapsed});
    const std::optional<std::int64_t> left = clock.remainingMs();
    QCOMPARE(left.has_value(), remaining >= 0);
    if (left) {
        // The estimate rounds down to the millisecond.
        QVERIFY2(qAbs(*left - remaining) <= 1, qPrintable(QString::number(*left)));
    }
    QCOMPARE(clock.remainingIsLowerBound(), lowerBound);
    QCOMPARE(clock.summary(), summary);
}

void TestUpdateProgress::formatDuration_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << qint64(0) << "0:00";
    QTest::newRow("just under a minute") << qint64(59'999) << "0:59";
    QTest::newRow("a minute") << qint64(60'000) << "1:00";
    QTest::newRow("just under an hour") << qint64(3'599'999) << "59:59";
    QTest::newRow("an hour") << qint64(3'600'000) << "1:00:00";
    QTest::newRow("an hour, two minutes, three seconds") << qint64(3'723'000) << "1:02:03";
    QTest::newRow("negative") << qint64(-5) << "0:00";
}

void TestUpdateProgress::formatDuration()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(UpdateProgressClock::formatDuration(milliseconds), text);
}

void TestUpdateProgress::repeatedPercentagesAreKeptOnce_data()
{
    // Steps as the controller reports them, each percentage followed by its message; which of
    // those messages are kept ('k') and which only repeat the figure before them ('r').
    QTest::addColumn<QVector<UpdateStep>>("steps");
    QTest::addColumn<QString>("kept");

    const UpdateStep upload{UpdatePhase::Uploading, UpdateStep::NoPercent};
    const UpdateStep up41{UpdatePhase::Uploading, 41};
    const UpdateStep up42{UpdatePhase::Uploading, 42};
    const UpdateStep check41{UpdatePhase::Verifying, 41};
    QTest::newRow("the same percentage after every chunk")
        << QVector<UpdateStep>{up41, up41, up41, up42, up42} << "krrkr";
    QTest::newRow("a percentage again after the phase's step")
        << QVector<UpdateStep>{up41, upload, up41} << "kkk";
    QTest::newRow("the same percentage of another phase")
        << QVector<UpdateStep>{up41, check41} << "kk";
    QTest::newRow("a phase begun twice") << QVector<UpdateStep>{upload, upload} << "kk";
}

void TestUpdateProgress::repeatedPercentagesAreKeptOnce()
{
    QFETCH(QVector<UpdateStep>, steps);
    QFETCH(QString, kept);
    ProgressRepeats repeats;
    QString seen;
    for (const UpdateStep& step : steps) {
        repeats.onStep(step);
        seen += repeats.messageRepeats() ? QLatin1Char('r') : QLatin1Char('k');
        // Asked once per step: the next message is a message of its own.
        QVERIFY(!repeats.messageRepeats());
    }
    QCOMPARE(seen, kept);
}

QTEST_GUILESS_MAIN(TestUpdateProgress)
#include "tst_updateprogress.moc"
