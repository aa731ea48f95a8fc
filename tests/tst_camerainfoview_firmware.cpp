// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware updates started from the camera information panel, run whole on the simulated camera
// with the dialogs and sleeps replaced: the buttons, the wait cursor and the flash afterwards.

#include "bitgen.h"
#include "buildconfig.h"
#include "firmware/cameralock.h"
#include "camerainfoview.h"
#include "panelfixture.h"
#include "simsdk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

using namespace panelfixture;

namespace {
// Reads length bytes from the camera's flash starting at address, in pieces no larger than
// kv::Factory::FlashMaxRead. Each piece is asked for at address plus the bytes already gathered.
// It returns an empty array if any read fails or if the camera lacks the factory interface, so a
// caller can compare sizes to tell a failed read from data. A length of 0 returns empty without
// any read.
QByteArray readFlash(kv::ICamera* camera, quint32 address, int length)
{
    auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera);
    QByteArray bytes;
    while (factory && bytes.size() < length) {
        // The last piece is only what remains, so the total gathered never exceeds length.
        const int n = qMin(length - bytes.size(), kv::Factory::FlashMaxRead);
        kv::IResult* result = factory->readFlash(static_cast<std::uint8_t>(n),
                                                 address + static_cast<quint32>(bytes.size()));
        // The status is taken before release, so the result object is not used after it is handed
        // back.
        const bool ok = result && result->getStatus() == kv::ResultSuccess;
        if (result)
            result->release();
        if (!ok)
            return QByteArray();
        // The buffer is zeroed and sized for a full piece. Only its first n bytes are appended, so
        // a short last piece adds no padding.
        std::uint8_t buffer[kv::Factory::FlashMaxRead] = {};
        factory->getFlashReadData(buffer);
        bytes.append(reinterpret_cast<const char*>(buffer), n);
    }
    return bytes;
}
}   // namespace

// Each slot drives a whole update from a click on the panel's update button, with the file dialog,
// the confirmation and the sleeps replaced by lambdas. Afterwards it checks the panel's controls,
// the emitted signals, the simulator's call trace and the flash contents.
class TestCameraInfoViewFirmware : public QObject {
    Q_OBJECT
private slots:
    void firmwareUpdate_data();
    void firmwareUpdate();
    void cameraControlsStillDuringUpdate();
    void progressReachesTheBar();
    void cancelFromThePanel_data();
    void cancelFromThePanel();
    void anotherProgramIsRefusedDuringTheUpdate();
    void updateRefusedWhileAnotherProgramHoldsTheCamera();
};

// Each row gives the model the firmware file is built for, the faults injected into the simulated
// camera, and the answer to the confirmation. It also gives a message that must appear among the
// status messages, the one that must come last, whether any flash command is sent, and whether the
// region ends up programmed.
void TestCameraInfoViewFirmware::firmwareUpdate_data()
{
    QTest::addColumn<int>("fileModel");
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("expectedMessage");   // among the status messages
    QTest::addColumn<QString>("lastMessage");
    QTest::addColumn<bool>("flashTouched");
    QTest::addColumn<bool>("programmed");

    const QString done = QStringLiteral("Done! Please cycle power to complete the update.");
    QTest::newRow("success") << 0 << QJsonArray() << true
                             << "Verification succeeded. Please disconnect from the camera and "
                                "power it down briefly."
                             << done << true << true;
    // The camera is model 0 and the file is model 4, so the run stops before any flash command,
    // and the refusal is both among the messages and the last of them.
    QTest::newRow("file for another model")
        << 4 << QJsonArray() << true
        << "This firmware file is for Glimmerix branded cameras only. Please go to " VOZAVI_FIRMWARE_URL " and get the correct firmware version for your camera."
        << "This firmware file is for Glimmerix branded cameras only. Please go to " VOZAVI_FIRMWARE_URL " and get the correct firmware version for your camera."
        << false << false;
    // The third writeFlash call fails after the flash was already unlocked and erased, so
    // flashTouched is true while programmed is false.
    QTest::newRow("write fails")
        << 0 << QJsonArray{QJsonObject{{"op", "writeFlash"}, {"nth", 3}, {"effect", "fail"}}}
        << true << "Upload failed - flash corrupted"
        << "Could not write firmware to camera."
        << true << false;
    QTest::newRow("read-back differs")
        // The 75th read is the first of the read-back: the flash's size check (7 reads), the
        // region's head (3), the cleared word and two pieces of each of the 16 erased sectors,
        // with a spacer before every check but the first (63), come before it.
        << 0 << QJsonArray{QJsonObject{{"op", "readFlash"}, {"nth", 75}, {"effect", "corrupt"}}}
        << true << "Failure to Validate - Data mismatch"
        << "Error found during transmission of data. Please re-upload the firmware to the camera."
        << true << false;
    // Declining at the confirmation stops the run before the flash is touched, so neither flag is
    // set.
    QTest::newRow("user declines") << 0 << QJsonArray() << false << "User aborted."
                                   << "User aborted." << false << false;
}

void TestCameraInfoViewFirmware::firmwareUpdate()
{
    QFETCH(int, fileModel);
    QFETCH(QJsonArray, faults);
    QFETCH(bool, confirm);
    QFETCH(QString, expectedMessage);
    QFETCH(QString, lastMessage);
    QFETCH(bool, flashTouched);
    QFETCH(bool, programmed);

    // The image is written to a temporary file that the replaced file dialog returns, so no dialog
    // is shown.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray image = bitFile(fileModel, 1000);
    QFile file(dir.filePath(QStringLiteral("update.bit")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();

    // The faults array is placed on the camera before the simulator is built from the scenario, so
    // the nth counts of injected failures run from the simulator's start.
    QJsonObject camera = cameraObject("KV-A");
    camera["model"] = 0;
    camera["faults"] = faults;
    SimSdk sim(usbScenario({camera}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    CameraInfoView view;
    view.show();
    view.setCamera(cam);
    view.chooseFirmwareFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return file.fileName();
    };
    FirmwareController& controller = view.firmwareController();
    bool askedWithButtonEnabled = false;
    // The question is asked mid-run. Recording the button's state here shows whether the panel had
    // already disabled its controls before the user was asked.
    controller.askConfirmation = [&] {
        askedWithButtonEnabled = child(view, "btnSelectFileUpdateFPGA")->isEnabled();
        return confirm;
    };
    // Sleeps return at once, so the whole run completes inside the single mouseClick call and
    // every signal is already in the spies afterwards.
    controller.sleepMilliseconds = [](int) {};

    QSignalSpy status(&view, &CameraInfoView::statusNotification);
    QSignalSpy busy(&view, &CameraInfoView::firmwareBusyChanged);
    QVERIFY(status.isValid() && busy.isValid());
    // Clearing the trace leaves only the calls made by the update, so the flashCommand filters
    // below see nothing from setCamera.
    sim.clearTrace();
    QTest::mouseClick(child(view, "btnSelectFileUpdateFPGA"), Qt::LeftButton);

    QStringList messages;
    for (const QList<QVariant>& arguments : status)
        messages << arguments.at(0).toString();
    QVERIFY2(messages.contains(expectedMessage), qPrintable(messages.join('\n')));
    // The contains check runs first, so an empty message list fails there, with the list printed,
    // before last() is reached.
    QCOMPARE(messages.last(), lastMessage);

    // Whatever the outcome, the buttons and the cursor are back and the panel is idle.
    QVERIFY(!askedWithButtonEnabled);
    QVERIFY(child(view, "btnSelectFileUpdateFPGA")->isEnabled());
    QVERIFY(child(view, "btnGetFPGAFromWeb")->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!view.isUpdating());
    // Exactly two busy changes, true then false, show that the panel entered the busy state once
    // and left it once, even when the run failed or was declined.
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
    // The bar rests where the run ended: whole after a success, never back at 0 for it.
    QCOMPARE(child<QProgressBar>(view, "fwProgressBar")->value() == 100, programmed);

    const QStringList trace = sim.trace();
    // Any flashCommand call in the cleared trace means the run reached the flash; this is compared
    // against the row's flashTouched.
    QCOMPARE(!trace.filter(QStringLiteral("flashCommand(")).isEmpty(), flashTouched);
    const quint32 region = 0x100000;
    // The payload is everything after the first synchronisation word in the image. From the
    // region's fifth byte on, the flash is expected to hold that word followed by the payload.
    const QByteArray data = image.mid(image.indexOf(QByteArray("\xaa\x99\x55\x66", 4)) + 4);
    const QByteArray flashed = readFlash(cam, region + 4, 4 + data.size());
    // The size comparison fails if readFlash returned empty because one of its reads failed.
    QCOMPARE(flashed.size(), 4 + data.size());
    if (programmed) {
        QCOMPARE(flashed.left(4), QByteArray("\xaa\x99\x55\x66", 4));
        QCOMPARE(flashed.mid(4), data);
    } else {
        // Without a completed run the region never carries the synchronisation word.
        QCOMPARE(flashed.left(4), QByteArray(4, '\xff'));
    }
    // The protection is back on whenever it was lifted.
    if (flashTouched)
        QVERIFY2(trace.filter(QStringLiteral("flashCommand(1,")).last().contains(QStringLiteral("flashCommand(1,15)")),
                 qPrintable(trace.filter(QStringLiteral("flashCommand")).join('\n')));
}

// While the update waits at the confirmation, checks that seven of the panel's controls are
// disabled and that using them anyway sends nothing to the camera. It also checks that all seven
// are enabled again afterwards.
void TestCameraInfoViewFirmware::cameraControlsStillDuringUpdate()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("update.bit")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bitFile(0, 600));
    file.close();

    QJsonObject camera = cameraObject("KV-A", {0, 7});
    camera["network"] = QJsonObject{{"mode", 4}, {"ssid", "Dome"}, {"passphrase", "pw-1234"}};
    SimSdk sim(usbScenario({camera}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    CameraInfoView view;
    view.show();
    view.setCamera(cam);
    view.chooseFirmwareFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return file.fileName();
    };
    FirmwareController& controller = view.firmwareController();
    controller.sleepMilliseconds = [](int) {};

    // Mid-run, the user tries everything else the panel offers.
    QStringList disabledDuringRun;
    QStringList callsFromOthers;
    bool invoked = false;
    // Everything is tried inside the confirmation, the one point where the run is paused and
    // control returns to the test.
    controller.askConfirmation = [&] {
        for (const char* name : {"cmboFanSpeed", "cmboMode", "txtSsid", "txtPassphrase",
                                 "chkIsHex", "btnSendConfig", "btnSelectFileUpdateFPGA"})
            if (!child(view, name)->isEnabled())
                disabledDuringRun << QString::fromLatin1(name);
        // The trace length taken before the attempts marks where any calls they make would start;
        // mid(before) below keeps only those calls.
        const int before = sim.trace().size();
        child<QComboBox>(view, "cmboFanSpeed")->setCurrentIndex(2);
        // invokeMethod by name returns false if no such invokable slot exists, so invoked guards
        // against the test passing because a call never happened.
        invoked = QMetaObject::invokeMethod(&view, "on_btnSendConfig_clicked");
        view.refresh();
        // setCamera is called again with the same camera. Like refresh, it must not reach the
        // camera while the update runs.
        view.setCamera(cam);
        invoked = invoked && QMetaObject::invokeMethod(&view, "populateFWAOTable");
        callsFromOthers = sim.trace().mid(before);
        return true;
    };
    QTest::mouseClick(child(view, "btnSelectFileUpdateFPGA"), Qt::LeftButton);

    QVERIFY(invoked);
    // All seven names, including the update button itself, must have been disabled at the
    // question.
    QCOMPARE(disabledDuringRun.size(), 7);
    QCOMPARE(callsFromOthers, QStringList());
    // Afterwards the controls are as they were before the run.
    for (const char* name : {"cmboFanSpeed", "cmboMode", "txtSsid", "txtPassphrase", "chkIsHex",
                             "btnSendConfig", "btnSelectFileUpdateFPGA"})
        QVERIFY2(child(view, name)->isEnabled(), name);
    QVERIFY(!QApplication::overrideCursor());
}

namespace {

// A panel showing a model 0 camera, with the file dialog answering with a firmware file and the
// controller's question, sleeps and clock replaced (the clock advances 1 ms at every look).
struct PanelRig {
    // Members are initialised in declaration order, so dir exists before path is taken from it,
    // and sim exists before cam is read from it.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("update.bit"));
    SimSdk sim{usbScenario({cameraObject("KV-A")})};
    kv::ICamera* cam = sim.usbCamera();
    CameraInfoView view;
    // The fake clock's value, in the units clock100ns returns; with the steps below, 10,000 of
    // them make one millisecond.
    std::int64_t now = 0;

    explicit PanelRig(const QByteArray& file)
    {
        QFile out(path);
        // A constructor cannot use QVERIFY, so qFatal ends the test process instead. A short write
        // counts as a failure.
        if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
            qFatal("cannot write the firmware file");
        out.close();
        view.show();
        view.setCamera(cam);
        view.chooseFirmwareFile = [this](QWidget*, const QString&, const QString&,
                                         const QString&) { return path; };
        FirmwareController& controller = view.firmwareController();
        controller.askConfirmation = [] { return true; };
        // A sleep of 5 ms moves now by 50,000, the same scale as the clock's 10,000 per look, so
        // the times the controller measures grow with both sleeps and reads.
        controller.sleepMilliseconds = [this](int milliseconds) { now += milliseconds * 10'000; };
        // The clock returns the value after the increment, so the first look gives 10,000 and any
        // two looks differ by at least 10,000.
        controller.clock100ns = [this] { return now += 10'000; };
    }
};

}   // namespace

// Records, at each progress signal, the value reported, the bar's value and the bar's text at that
// moment.
void TestCameraInfoViewFirmware::progressReachesTheBar()
{
    // The bar follows every value the controller reports, as the whole run's share: it never
    // goes back, its text names the phase, and a run that succeeded ends whole, not at 0.
    PanelRig rig(bitFile(0, 1000));
    auto* bar = child<QProgressBar>(rig.view, "fwProgressBar");
    QVector<int> reported;
    QVector<int> shown;
    QStringList texts;
    // The handler reads the bar when a report arrives, and the bar as context object ties the
    // connection to the bar's lifetime.
    QObject::connect(&rig.view.firmwareController(), &FirmwareController::progress, bar,
                     [&](int value) {
                         reported << value;
                         shown << bar->value();
                         texts << bar->text();
                     });
    QTest::mouseClick(child(rig.view, "btnSelectFileUpdateFPGA"), Qt::LeftButton);

    QCOMPARE(rig.view.firmwareController().lastOutcome(), UpdateOutcome::Succeeded);
    // The first 16 reports match k*100/16 truncated for k from 1 to 16; for example, 3*100/16 =
    // 18.75 gives 18, and 16 gives 100. These are per-phase values, while the bar shows the whole
    // run's share.
    QCOMPARE(reported.mid(0, 16),
             QVector<int>({6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93, 100}));
    // More than 18 reports means later phases kept reporting after the erase reached 100.
    QVERIFY(reported.size() > 16 + 2);
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY2(shown.at(i) >= shown.at(i - 1), qPrintable(texts.join(QLatin1String(" | "))));
    // The erase's sectors fill the first part of the bar, named as the erase.
    QCOMPARE(texts.at(15), QStringLiteral("Erasing: %1%").arg(shown.at(15)));
    // Report 16 is the erase's 100, yet the bar shows at most 40, so the bar scales each phase
    // into its part of the run.
    QVERIFY(shown.at(0) > 0 && shown.at(15) <= 40);
    QCOMPARE(bar->value(), 100);
    QCOMPARE(bar->text(), QStringLiteral("Done: 100%"));
}

// Each row names the start of a status message after which Cancel is clicked, and whether that
// click is expected to cancel the run.
void TestCameraInfoViewFirmware::cancelFromThePanel_data()
{
    QTest::addColumn<QString>("clickAt");   // the message after which Cancel is clicked
    QTest::addColumn<bool>("cancelled");

    QTest::newRow("during the erase") << "Erasing Flash Sectors: 50%" << true;
    QTest::newRow("during the upload") << "Uploading Flash Sectors: " << true;
    QTest::newRow("during the read-back") << "Validate Upload: " << true;
    // Once finalizing starts, the Cancel button is already disabled, so the click does nothing and
    // the run succeeds.
    QTest::newRow("once finalizing: the button is off") << "Finalizing upload..." << false;
}

void TestCameraInfoViewFirmware::cancelFromThePanel()
{
    QFETCH(QString, clickAt);
    QFETCH(bool, cancelled);

    PanelRig rig(bitFile(0, 2000));
    auto* cancel = child<QPushButton>(rig.view, "btnCancelUpdate");
    auto* time = child<QLabel>(rig.view, "lblUpdateTime");
    FirmwareController& controller = rig.view.firmwareController();
    // Before any run, the Cancel button is off.
    QVERIFY(!cancel->isEnabled());

    bool enabledAtQuestion = true;
    controller.askConfirmation = [&] {
        enabledAtQuestion = cancel->isEnabled();
        return true;
    };
    bool clicked = false;
    bool enabledWhenClicked = false;
    QString timeShown;
    // The handler clicks at most once, on the first status message starting with clickAt, and the
    // click happens inside the run's own signal emission. It is connected before the spy, with
    // cancel as its context object.
    QObject::connect(&rig.view, &CameraInfoView::statusNotification, cancel,
                     [&](const QString& text) {
                         if (clicked || !text.startsWith(clickAt))
                             return;
                         clicked = true;
                         enabledWhenClicked = cancel->isEnabled();
                         // The elapsed-time label is read at the click, while the run is still
                         // going; after the run it must be empty.
                         timeShown = time->text();
                         QTest::mouseClick(cancel, Qt::LeftButton);
                     });
    QSignalSpy status(&rig.view, &CameraInfoView::statusNotification);
    QVERIFY(status.isValid());
    QTest::mouseClick(child(rig.view, "btnSelectFileUpdateFPGA"), Qt::LeftButton);

    QVERIFY(clicked);
    QVERIFY(!enabledAtQuestion);
    // For the finalizing row this is false, and the click on the disabled button has no effect.
    QCOMPARE(enabledWhenClicked, cancelled);
    // While the run goes, the box shows its phase and the time since the unlock.
    QVERIFY2(timeShown.contains(QStringLiteral(" elapsed")), qPrintable(timeShown));
    QCOMPARE(status.last().at(0).toString(),
             cancelled ? QStringLiteral("Update cancelled - the camera keeps its factory "
                                        "firmware until a new update succeeds.")
                       : QStringLiteral("Done! Please cycle power to complete the update."));
    QCOMPARE(controller.lastOutcome(),
             cancelled ? UpdateOutcome::Cancelled : UpdateOutcome::Succeeded);
    // The synchronisation word at 0x100004 is present only when the run completed, so a cancel in
    // any earlier phase leaves the region without it.
    QCOMPARE(readFlash(rig.cam, 0x100004, 4) == QByteArray("\xaa\x99\x55\x66", 4), !cancelled);
    // Afterwards the button is off again, the time display is cleared and the panel is idle.
    QVERIFY(!cancel->isEnabled());
    QCOMPARE(time->text(), QString());
    QVERIFY(!rig.view.isUpdating());
    QVERIFY(!QApplication::overrideCursor());
}

// Runs the terminal program against its own simulated camera with the same serial while the
// panel's update holds the camera. It expects that program to be refused without touching any
// camera.
void TestCameraInfoViewFirmware::anotherProgramIsRefusedDuringTheUpdate()
{
    // The terminal program, with a simulated camera of the same serial number of its own, asked
    // to verify while the window updates the camera.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray image = bitFile(0, 1000);
    QFile file(dir.filePath(QStringLiteral("update.bit")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    QFile scenario(dir.filePath(QStringLiteral("scenario.json")));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    scenario.write(QJsonDocument(QJsonObject{{"usb", QJsonArray{QJsonObject{
                                                         {"serial", "KV-A"}, {"model", 0}}}}})
                       .toJson());
    scenario.close();
    // The other program's scenario, data directory, trace file and XDG data directory all point
    // into the temporary directory, and its trace file is checked below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KVSIM_SCENARIO", scenario.fileName());
    env.insert("KVSIM_DATA_DIR", dir.filePath("cli-data"));
    env.insert("KVSIM_TRACE", dir.filePath("cli-trace.txt"));
    env.insert("XDG_DATA_HOME", dir.filePath("cli-data"));

    QJsonObject camera = cameraObject("KV-A");
    camera["model"] = 0;
    SimSdk sim(usbScenario({camera}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);
    CameraInfoView view;
    view.show();
    view.setCamera(cam);
    view.chooseFirmwareFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return file.fileName();
    };
    FirmwareController& controller = view.firmwareController();
    controller.sleepMilliseconds = [](int) {};
    QProcess verify;
    verify.setProcessEnvironment(env);
    // The program is run and waited for inside the confirmation, so it asks for the camera while
    // the update is under way. The wait's result is the answer, so the update goes on only if the
    // program finished within 60 s.
    controller.askConfirmation = [&] {
        verify.start(VOZAVI_CLI_PATH, {"verify", file.fileName(), "--camera", "KV-A"});
        verify.closeWriteChannel();
        return verify.waitForFinished(60000);
    };
    QTest::mouseClick(child(view, "btnSelectFileUpdateFPGA"), Qt::LeftButton);

    QCOMPARE(verify.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 1 is the refusal, as opposed to a crash.
    QCOMPARE(verify.exitCode(), 1);
    const QString refusal = QString::fromUtf8(verify.readAllStandardError());
#ifndef Q_OS_WIN
    // The refusal names the window's program and process.
    QVERIFY2(refusal.startsWith("vozavi-cli: Camera KV-A is in use by tst_camerainfoview_firmware "
                                "(process "
                                + QString::number(QCoreApplication::applicationPid()) + " of user "),
             qPrintable(refusal));
#else
    // A Windows mutex does not record its holder: the refusal names the camera.
    QVERIFY2(refusal.startsWith("vozavi-cli: " + CameraLock::heldText("KV-A", {})), qPrintable(refusal));
#endif
    // It sent nothing at all to the camera: it did not even start the SDK.
    QFile cliTrace(dir.filePath("cli-trace.txt"));
    // An absent or empty trace file shows that the refused program issued no camera calls.
    QVERIFY2(!cliTrace.exists() || cliTrace.size() == 0, "the refused program spoke to the camera");
    // The window's own update still succeeds after the other program's attempt.
    QCOMPARE(view.firmwareSession().lastOutcome(), UpdateOutcome::Succeeded);
}

// While a helper process holds the camera's lock, clicking update must show a busy box describing
// the holder, and must never reach the question or the flash.
void TestCameraInfoViewFirmware::updateRefusedWhileAnotherProgramHoldsTheCamera()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("update.bit")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bitFile(0, 1000));
    file.close();

    // Another program holds the camera's lock.
    QProcess holder;
    // The helper gets the lock command, the serial and "-", and answers with the line locked once
    // it holds the lock; the test waits up to 30 s for that line.
    holder.start(VOZAVI_TEST_HELPER, {"lock", "KV-A", "-"});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    QJsonObject camera = cameraObject("KV-A");
    camera["model"] = 0;
    SimSdk sim(usbScenario({camera}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);
    CameraInfoView view;
    view.show();
    view.setCamera(cam);
    view.chooseFirmwareFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return file.fileName();
    };
    bool asked = false;
    view.firmwareController().askConfirmation = [&] { return asked = true; };
    QStringList boxes;
    // The busy box is replaced by a lambda that records its texts, so the test sees every box
    // without a dialog.
    view.showCameraBusy = [&](QWidget*, const QString& text) { boxes << text; };
    QSignalSpy status(&view, &CameraInfoView::statusNotification);
    QVERIFY(status.isValid());
    sim.clearTrace();
    QTest::mouseClick(child(view, "btnSelectFileUpdateFPGA"), Qt::LeftButton);

    CameraLock::Holder holding;
#ifndef Q_OS_WIN
    // A lock file records its holder; a Windows mutex does not.
    holding.pid = holder.processId();
    holding.program = QStringLiteral("testhelper");
    // The helper runs as the test's own user, so the current user's name from getpwuid is the
    // expected holder.
    holding.user = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
#endif
    const QString held = CameraLock::heldText("KV-A", holding);
    // Exactly one box appears, carrying exactly the text heldText produces for this serial and
    // holder.
    QCOMPARE(boxes, QStringList{held});
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().at(0).toString(), held);
    QVERIFY(!asked);
    // No flash call and no model query appear, so the refusal comes before the update asks the
    // camera anything.
    QCOMPARE(sim.trace().filter(QRegularExpression("Flash|flashCommand|getCameraModel")),
             QStringList());
    QVERIFY(!view.isUpdating());
    QVERIFY(!QApplication::overrideCursor());

    // The helper keeps the lock until told to release it, so the test releases it and waits for
    // the helper to end.
    holder.write("release\n");
    QVERIFY(holder.waitForFinished(30000));
}

// QTEST_MAIN supplies main with an application object, which the shown widgets and the override
// cursor checks need.
QTEST_MAIN(TestCameraInfoViewFirmware)
#include "tst_camerainfoview_firmware.moc"
