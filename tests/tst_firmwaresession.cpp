// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware session both programs run an update in, on the simulated camera: what it reports
// as data (phases and percentages in order, each figure once), the computer kept awake from the
// first flash command to the end on every way out, and the history's line written with what the
// session found out (the revision read at the start, sleep held off or not); the camera's lock
// held from before the first call to the camera until the last one has returned.

#include "firmwarerig.h"
#include "firmware/firmwaresession.h"
#include "panelfixture.h"
#include "simsdk.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

using namespace panelfixture;

namespace {

// Counts how often the session took and let go of the inhibitor, and whether the system agreed.
struct InhibitorLog {
    int taken = 0;
    int released = 0;
    bool held = true;
};

class FakeInhibitor final : public SleepInhibitor {
public:
    explicit FakeInhibitor(InhibitorLog& log) : log(log) { ++log.taken; }
    ~FakeInhibitor() override { ++log.released; }
    bool isHeld() const override { return log.held; }
    QString problem() const override
    {
        return log.held ? QString() : QStringLiteral("The computer is not kept awake: no bus.");
    }

private:
    InhibitorLog& log;
};

}   // namespace

class TestFirmwareSession : public QObject {
    Q_OBJECT
private slots:
    void awakeForEveryRunThatTouchesTheFlash_data();
    void awakeForEveryRunThatTouchesTheFlash();
    void progressAsData();
    void lockHeldAtEveryCall_data();
    void lockHeldAtEveryCall();
    void missingRecordSaid_data();
    void missingRecordSaid();
    void phaseReachedIsRecorded_data();
    void phaseReachedIsRecorded();
};

// Each row gives the simulator's faults, the owner's answer, whether to cancel, whether the system
// agrees to stay awake, the outcome name run() must end with, and how many inhibitors it must
// create.
void TestFirmwareSession::awakeForEveryRunThatTouchesTheFlash_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("cancel");   // cancelled at the first upload percentage
    QTest::addColumn<bool>("held");     // the system agrees to stay awake
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("taken");

    const QJsonArray none;
    // One fault entry for the simulated camera, naming the writeFlash operation, its fifth call
    // and a fail effect; the row using it expects "failed".
    const QJsonArray writeFails{QJsonObject{{"op", "writeFlash"}, {"nth", 5}, {"effect", "fail"}}};
    QTest::newRow("success") << none << true << false << true << "succeeded" << 1;
    QTest::newRow("success, sleep not held off") << none << true << false << false << "succeeded"
                                                 << 1;
    QTest::newRow("failure") << writeFails << true << false << true << "failed" << 1;
    QTest::newRow("cancel") << none << true << true << true << "cancelled" << 1;
    // A declined run never reaches the flash, so no inhibitor is created (taken 0), and no notice
    // or sleepInhibited value is expected.
    QTest::newRow("declined: nothing to hold off") << none << false << false << true << "aborted"
                                                   << 0;
}

// Runs one update per row against a fresh temporary folder, counting inhibitors, then checks the
// outcome, the inhibitor balance, the notices and the single history line.
void TestFirmwareSession::awakeForEveryRunThatTouchesTheFlash()
{
    QFETCH(QJsonArray, faults);
    QFETCH(bool, confirm);
    QFETCH(bool, cancel);
    QFETCH(bool, held);
    QFETCH(QString, outcome);
    QFETCH(int, taken);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("update.bit")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bitFile(0, 3000));
    file.close();
    QJsonObject camera = cameraObject("KV-S");
    camera["model"] = 0;
    camera["faults"] = faults;
    // Read back as firmwareBefore below: the record must carry the revision the session read from
    // this camera, whatever the outcome.
    camera["firmwareRevision"] = 77;
    SimSdk sim(usbScenario({camera}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    // A fresh history file in the temporary folder per row, so the run's own line is the only one
    // and records.size() must be 1.
    FirmwareSession session(UpdateHistory(dir.filePath(QStringLiteral("history.jsonl"))));
    // Locks go under the temporary folder, so rows and other test runs never see each other's
    // lock.
    session.lockFolder = dir.filePath(QStringLiteral("locks"));
    InhibitorLog log;
    log.held = held;
    // The session calls this factory to hold sleep off; every FakeInhibitor it makes writes into
    // the same log, which the checks below read after run() returns.
    session.sleepInhibitor = [&log] { return std::make_unique<FakeInhibitor>(log); };
    FirmwareController& controller = session.controller();
    // Waits become no-ops so the run takes no real time.
    controller.sleepMilliseconds = [](int) {};
    int takenAtQuestion = -1;
    // Notes how many inhibitors existed when the owner was asked; the check below needs 0, so
    // sleep is held off only after a yes.
    controller.askConfirmation = [&] {
        takenAtQuestion = log.taken;
        return confirm;
    };
    // Held while the flash is being written.
    int heldDuringUpload = -1;
    // Runs at every upload percentage: taken minus released is the number of live inhibitors at
    // that moment, which must be exactly 1; a cancelling row cancels from inside this handler.
    QObject::connect(&session, &FirmwareSession::progressed, &session,
                     [&](const UpdateProgress& progress) {
                         if (progress.phase == UpdatePhase::Uploading && progress.percent) {
                             heldDuringUpload = log.taken - log.released;
                             if (cancel)
                                 controller.cancel();
                         }
                     });
    QSignalSpy notices(&session, &FirmwareSession::notice);
    QVERIFY(notices.isValid());

    session.run(cam, QStringLiteral("KV-S"), QStringLiteral("usb"),
                FirmwareImageSource::file(file.fileName()));

    QCOMPARE(updateOutcomeName(session.lastOutcome()), outcome);
    // Nothing is held before the question: a run the owner declines keeps nothing awake.
    QCOMPARE(takenAtQuestion, 0);
    // Taken equal to released proves each inhibitor was destroyed by the time run() returned, on
    // success, failure, cancel and decline alike.
    QCOMPARE(log.taken, taken);
    QCOMPARE(log.released, taken);
    if (taken > 0)
        QCOMPARE(heldDuringUpload, 1);
    // A notice comes only when an inhibitor was made and refused: "success, sleep not held off"
    // gives taken 1 and held false, so one notice; every other row expects none.
    QCOMPARE(notices.count(), taken > 0 && !held ? 1 : 0);

    const QVector<UpdateRecord> records = session.recorder().history().read();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).outcome, outcome);
    QCOMPARE(records.at(0).firmwareBefore, 77u);
    // sleepInhibited stays empty for a declined run and otherwise records whether the system
    // agreed, false in the unheld row.
    QCOMPARE(records.at(0).sleepInhibited.has_value(), taken > 0);
    if (taken > 0)
        QCOMPARE(*records.at(0).sleepInhibited, held);
}

// Runs one successful update and checks the phases in order, the upload percentages, and that the
// session's messages drop the controller's repeats and flag percentage texts.
void TestFirmwareSession::progressAsData()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("update.bit")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Large enough that the upload and the read-back report each figure after several chunks.
    file.write(bitFile(0, 20000));
    file.close();
    QJsonObject camera = cameraObject("KV-S");
    camera["model"] = 0;
    SimSdk sim(usbScenario({camera}));

    FirmwareSession session(UpdateHistory(dir.filePath(QStringLiteral("history.jsonl"))));
    session.lockFolder = dir.filePath(QStringLiteral("locks"));
    session.controller().sleepMilliseconds = [](int) {};
    session.controller().askConfirmation = [] { return true; };
    // Only a change of phase is appended, so repeated reports of one phase collapse and the list
    // shows the order phases were entered.
    QVector<UpdatePhase> phases;
    QVector<int> uploadPercents;
    QObject::connect(&session, &FirmwareSession::progressed, &session,
                     [&](const UpdateProgress& progress) {
                         if (phases.isEmpty() || phases.last() != progress.phase)
                             phases.append(progress.phase);
                         if (progress.phase == UpdatePhase::Uploading && progress.percent)
                             uploadPercents.append(*progress.percent);
                     });
    QStringList percentTexts;
    QStringList messages;
    QObject::connect(&session, &FirmwareSession::message, &session,
                     [&](const QString& text, bool percentage) {
                         messages.append(text);
                         if (percentage)
                             percentTexts.append(text);
                     });
    // Counts the controller's own messages, before the session filters them, for the comparison
    // below.
    QSignalSpy rawMessages(&session.controller(), &FirmwareController::message);
    QVERIFY(rawMessages.isValid());

    QCOMPARE(session.run(sim.usbCamera(), "KV-S", "usb", FirmwareImageSource::file(file.fileName())),
             UpdateOutcome::Succeeded);

    // Eight distinct phases in this order; a phase reported out of order or skipped breaks the
    // comparison.
    QCOMPARE(phases, (QVector<UpdatePhase>{UpdatePhase::Checking, UpdatePhase::Unlocking,
                                           UpdatePhase::Invalidating, UpdatePhase::Erasing,
                                           UpdatePhase::Uploading, UpdatePhase::Verifying,
                                           UpdatePhase::Finalizing, UpdatePhase::Relocking}));
    QVERIFY(!uploadPercents.isEmpty());
    QCOMPARE(uploadPercents.last(), 100);
    // std::is_sorted checks non-decreasing order, so percentages must never go back while
    // uploading.
    QVERIFY(std::is_sorted(uploadPercents.begin(), uploadPercents.end()));
    // The controller repeats figures; the session passes each once, and marks exactly the
    // percentage texts.
    QVERIFY(rawMessages.count() > messages.size());
    // Compares each message only with the one before it, so no figure may appear twice in a row.
    for (int i = 1; i < messages.size(); ++i)
        QVERIFY2(messages.at(i) != messages.at(i - 1), qPrintable(messages.at(i)));
    QVERIFY(!percentTexts.isEmpty());
    for (const QString& text : percentTexts)
        QVERIFY2(text.endsWith('%'), qPrintable(text));
    // The flagged texts must be exactly the messages ending in a percent sign, in the same order:
    // no flag missing and none extra.
    QCOMPARE(messages.filter(QRegularExpression("%$")), percentTexts);
    // The history keeps the same messages.
    QCOMPARE(session.recorder().history().read().value(0).messages, messages);
}

// Rows cover success, decline, cancel, a failed write and a failing flash command with argument 1;
// that last row's empty outcome means its outcome is left unchecked.
void TestFirmwareSession::lockHeldAtEveryCall_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("outcome");

    const QJsonArray none;
    QTest::newRow("success") << none << true << false << "succeeded";
    QTest::newRow("declined") << none << false << false << "aborted";
    QTest::newRow("cancelled") << none << true << true << "cancelled";
    QTest::newRow("write fails")
        << QJsonArray{QJsonObject{{"op", "writeFlash"}, {"nth", 5}, {"effect", "fail"}}} << true
        << false << "failed";
    QTest::newRow("protection not restored")
        << QJsonArray{QJsonObject{{"op", "flashCommand"}, {"arg", 1}, {"effect", "fail"}}}
        << true << false << "";
}

// Another program asks for the camera's lock at every call the run makes to the camera, the
// relock's last status read among them: it is refused every time, and free once run() returns.
void TestFirmwareSession::lockHeldAtEveryCall()
{
    QFETCH(QJsonArray, faults);
    QFETCH(bool, confirm);
    QFETCH(bool, cancel);
    QFETCH(QString, outcome);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("update.bit")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bitFile(0, 3000));
    file.close();
    QJsonObject camera = cameraObject("KV-S");
    camera["model"] = 0;
    camera["faults"] = faults;
    SimSdk sim(usbScenario({camera}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);
    const QString folder = dir.filePath(QStringLiteral("locks"));
    // Counts each call the wrapped camera reports through the callback below.
    int calls = 0;
    // One entry per call at which the lock was not held, with the call number and the phase as an
    // integer, so a failure names where the lock was missing.
    QStringList free;
    // Updated from progressed; calls before the first report count as Checking.
    UpdatePhase phase = UpdatePhase::Checking;
    // The callback asks whether the lock for KV-S in the test's lock folder is held by someone
    // else and records the call as free when it is not.
    firmwarerig::TimedCamera probed(kv::interfaceCast<kv::Factory::IFactoryCamera>(cam), cam, [&] {
        ++calls;
        if (!CameraLock::isHeldElsewhere(QStringLiteral("KV-S"), folder))
            free.append(QStringLiteral("call %1 in phase %2").arg(calls).arg(int(phase)));
    });

    FirmwareSession session(UpdateHistory(dir.filePath(QStringLiteral("history.jsonl"))));
    session.lockFolder = folder;
    FirmwareController& controller = session.controller();
    controller.sleepMilliseconds = [](int) {};
    controller.askConfirmation = [&] { return confirm; };
    QObject::connect(&session, &FirmwareSession::progressed, &session,
                     [&](const UpdateProgress& progress) {
                         phase = progress.phase;
                         if (cancel && progress.phase == UpdatePhase::Uploading && progress.percent)
                             controller.cancel();
                     });
    // The run gets the wrapped camera, so each of its camera calls goes through the callback.
    session.run(probed.camera(), QStringLiteral("KV-S"), QStringLiteral("usb"),
                FirmwareImageSource::file(file.fileName()));

    if (!outcome.isEmpty())
        QCOMPARE(updateOutcomeName(session.lastOutcome()), outcome);
    // More than three calls proves the callback actually ran; an empty free list alone would pass
    // if nothing were observed.
    QVERIFY(calls > 3);
    QVERIFY2(free.isEmpty(), qPrintable(free.join(QLatin1String(", "))));
    // After run() returns, the lock must be released on every row, including decline, cancel and
    // failure.
    QVERIFY(!CameraLock::isHeldElsewhere(QStringLiteral("KV-S"), folder));
}

// A history that cannot take the run's lines: the owner is told before the question (and can
// still go on) and again with the outcome; the update itself runs as it would.
void TestFirmwareSession::missingRecordSaid_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("confirm");
    // Two rows differ only in the answer, showing the notice before the question comes whether the
    // owner then says yes or no.
    QTest::newRow("a folder at the path, yes") << "folder" << true;
    QTest::newRow("a folder at the path, no") << "folder" << false;
    QTest::newRow("a FIFO at the path, yes") << "fifo" << true;
}

// Puts something at the history path that cannot take lines, a directory or a named pipe, then
// checks the run's outcome and the two notices.
void TestFirmwareSession::missingRecordSaid()
{
    QFETCH(QString, kind);
    QFETCH(bool, confirm);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("update.bit")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bitFile(0, 3000));
    file.close();
    const QString history = dir.filePath(QStringLiteral("history.jsonl"));
    // A directory named like the history file makes the path unusable as a file to append to.
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("history.jsonl")));
    } else {
#if defined(Q_OS_UNIX)
        // mkfifo creates a named pipe at the path with owner read and write; 0 is its success
        // return.
        QCOMPARE(::mkfifo(QFile::encodeName(history).constData(), 0600), 0);
#else
        // Skips the row on systems without POSIX named pipes.
        QSKIP("a FIFO as POSIX has them");
#endif
    }
    QJsonObject camera = cameraObject("KV-S");
    camera["model"] = 0;
    SimSdk sim(usbScenario({camera}));
    FirmwareSession session{UpdateHistory(history)};
    session.lockFolder = dir.filePath(QStringLiteral("locks"));
    FirmwareController& controller = session.controller();
    controller.sleepMilliseconds = [](int) {};
    QStringList notices;
    QObject::connect(&session, &FirmwareSession::notice,
                     [&notices](const QString& text) { notices << text; });
    QStringList atQuestion;
    // Takes a copy of the notices at the moment of the question, so later notices do not change
    // what is checked.
    controller.askConfirmation = [&] {
        atQuestion = notices;
        return confirm;
    };
    const UpdateOutcome outcome = session.run(sim.usbCamera(), QStringLiteral("KV-S"),
                                              QStringLiteral("usb"), FirmwareImageSource::file(file.fileName()));

    // The history failure does not change the outcome: yes gives Succeeded, no gives Aborted.
    QCOMPARE(outcome, confirm ? UpdateOutcome::Succeeded : UpdateOutcome::Aborted);
    QCOMPARE(atQuestion.size(), 1);
    QVERIFY2(atQuestion.first().startsWith(QLatin1String("The update history cannot be written"))
                 && atQuestion.first().endsWith(QLatin1String("You can still go on.")),
             qPrintable(atQuestion.first()));
    QVERIFY2(notices.last().contains(QLatin1String("could not record the outcome of this update")),
             qPrintable(notices.join('\n')));
    // Said once before the question, once with the outcome: the started line's failure after a
    // yes is the same news.
    QCOMPARE(notices.size(), 2);
}

// Each run's record says how far it got, from the controller's phases; the started line of a
// run says it is about to touch the flash.
void TestFirmwareSession::phaseReachedIsRecorded_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("file");    // "good", "other model"
    QTest::addColumn<QString>("phase");   // empty: none recorded
    QTest::addColumn<bool>("reached");
    const QJsonArray none;
    QTest::newRow("programmed") << none << true << "good"
                                << "relocking" << true;
    QTest::newRow("declined") << none << false << "good"
                              << "checking" << false;
    QTest::newRow("another model's file") << none << true << "other model"
                                          << "" << false;
    QTest::newRow("status unreadable")
        << QJsonArray{QJsonObject{{"op", "readFlashStatus"}, {"effect", "fail"}}} << true << "good"
        << "checking" << false;
    QTest::newRow("a write fails")
        << QJsonArray{QJsonObject{{"op", "writeFlash"}, {"nth", 5}, {"effect", "fail"}}} << true
        << "good"
        << "relocking" << true;
}

// Runs an update per row, catches the history's started line at the first Erasing report, and
// checks the final record's phase key and whether it reached the flash.
void TestFirmwareSession::phaseReachedIsRecorded()
{
    QFETCH(QJsonArray, faults);
    QFETCH(bool, confirm);
    QFETCH(QString, file);
    QFETCH(QString, phase);
    QFETCH(bool, reached);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile bit(dir.filePath(QStringLiteral("update.bit")));
    QVERIFY(bit.open(QIODevice::WriteOnly));
    // Any value other than "good" writes the file with 4 in place of 0, the row's other-model
    // file.
    bit.write(bitFile(file == "good" ? 0 : 4, 3000));
    bit.close();
    QJsonObject camera = cameraObject("KV-S");
    camera["model"] = 0;
    camera["faults"] = faults;
    SimSdk sim(usbScenario({camera}));
    FirmwareSession session{UpdateHistory(dir.filePath(QStringLiteral("history.jsonl")))};
    session.lockFolder = dir.filePath(QStringLiteral("locks"));
    session.controller().sleepMilliseconds = [](int) {};
    session.controller().askConfirmation = [confirm] { return confirm; };
    // Stays empty unless Erasing is reported; it then holds the history's first line as it stood
    // at that moment.
    std::optional<UpdateRecord> started;
    QObject::connect(&session, &FirmwareSession::progressed, &session,
                     [&](const UpdateProgress& progress) {
                         // The !started guard reads the history only once, at the first Erasing
                         // report, before the run adds its outcome.
                         if (!started && progress.phase == UpdatePhase::Erasing)
                             started = session.recorder().history().read().value(0);
                     });
    session.run(sim.usbCamera(), QStringLiteral("KV-S"), QStringLiteral("usb"), FirmwareImageSource::file(bit.fileName()));

    const UpdateRecord record = session.recorder().history().read().value(0);
    // An absent phase compares as the empty string, as the "another model's file" row expects.
    QCOMPARE(record.phase ? updatePhaseKey(*record.phase) : QString(), phase);
    QCOMPARE(record.reachedFlash(), reached);
    if (started) {
        QCOMPARE(started->outcome, QStringLiteral("started"));
        // The comparison relies on UpdatePhase's declared order: the started line must name
        // Unlocking or a later phase.
        QVERIFY(started->phase && *started->phase >= UpdatePhase::Unlocking);
        QVERIFY(started->reachedFlash());
    }
    // An Erasing report happens exactly when the row reaches the flash, so the started line is
    // read in those rows and in no other.
    QCOMPARE(started.has_value(), reached);
}

QTEST_MAIN(TestFirmwareSession)
#include "tst_firmwaresession.moc"
