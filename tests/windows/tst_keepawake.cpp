// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the computer awake on Windows (system/systemsleep_win.cpp): the thread's execution
// state asks for the system from the first flash command of an update to its end, and only then.
// The state is read back with SetThreadExecutionState itself, which returns the state before the
// call; the probe puts it back at once.

#include "firmware/firmwaresession.h"
#include "panelfixture.h"
#include "simsdk.h"
#include "systemsleep.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

using namespace panelfixture;

namespace {

bool systemRequired()
{
    const EXECUTION_STATE now = SetThreadExecutionState(ES_CONTINUOUS);
    SetThreadExecutionState(now);
    return (now & ES_CONTINUOUS) && (now & ES_SYSTEM_REQUIRED);
}

}   // namespace

class TestKeepAwake : public QObject {
    Q_OBJECT
private slots:
    void heldForTheInhibitorsLife();
    void heldExactlyWhileAnUpdateRuns_data();
    void heldExactlyWhileAnUpdateRuns();
};

void TestKeepAwake::heldForTheInhibitorsLife()
{
    QVERIFY(!systemRequired());
    {
        const std::unique_ptr<SleepInhibitor> inhibitor = systemSleepInhibitor();
        QVERIFY(inhibitor->isHeld());
        QCOMPARE(inhibitor->problem(), QString());
        QVERIFY(systemRequired());
    }
    QVERIFY(!systemRequired());
}

void TestKeepAwake::heldExactlyWhileAnUpdateRuns_data()
{
    QTest::addColumn<int>("fileModel");
    QTest::addColumn<bool>("flashed");
    QTest::newRow("an update that runs") << 0 << true;
    // A file for another model is refused before the first flash command: nothing is held.
    QTest::newRow("a file refused at the checks") << 7 << false;
}

void TestKeepAwake::heldExactlyWhileAnUpdateRuns()
{
    QFETCH(int, fileModel);
    QFETCH(bool, flashed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("update.bit")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bitFile(fileModel, 20000));
    file.close();
    QJsonObject camera = cameraObject("KV-S");
    camera["model"] = 0;
    SimSdk sim(usbScenario({camera}));

    FirmwareSession session(UpdateHistory(dir.filePath(QStringLiteral("history.jsonl"))));
    session.lockFolder = dir.filePath(QStringLiteral("locks"));
    session.sleepInhibitor = systemSleepInhibitor;
    session.controller().sleepMilliseconds = [](int) {};
    session.controller().askConfirmation = [] { return true; };
    // The state at every step the run reports, by phase.
    QVector<QPair<UpdatePhase, bool>> samples;
    QObject::connect(&session, &FirmwareSession::progressed, &session,
                     [&](const UpdateProgress& progress) {
                         samples.append({progress.phase, systemRequired()});
                     });
    QVERIFY(!systemRequired());
    const UpdateOutcome outcome = session.run(sim.usbCamera(), "KV-S", "usb", FirmwareImageSource::file(file.fileName()));
    QVERIFY(!systemRequired());

    QCOMPARE(outcome == UpdateOutcome::Succeeded, flashed);
    // A refused file ends the run before its first step.
    QVERIFY(!samples.isEmpty() || !flashed);
    int held = 0;
    for (const auto& sample : samples) {
        // Checking comes before the first flash command; every later phase writes or reads it.
        const bool expected = sample.first != UpdatePhase::Checking;
        QCOMPARE(sample.second, expected);
        held += sample.second;
    }
    QCOMPARE(held > 0, flashed);
    const QVector<UpdateRecord> records = session.recorder().history().read();
    if (flashed) {
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].sleepInhibited, std::optional<bool>(true));
    }
}

QTEST_GUILESS_MAIN(TestKeepAwake)
#include "tst_keepawake.moc"
