// SPDX-License-Identifier: GPL-3.0-or-later
// What the window gives an owner when something goes wrong: refusals said in the status bar and
// cleared when another camera is shown, the activity log window with its copy and save, the
// support report saved from the Help menu, and the address shown when no browser opens. The
// cameras are the simulator's; nothing here waits on a modal dialog.

#include "sdk/activitylog.h"
#include "camerainfoview.h"
#include "cameraview.h"
#include "dlgactivitylog.h"
#include "dlgwebaddress.h"
#include "mainwindow.h"
#include "panelfixture.h"
#include "buildconfig.h"
#include "sdk/programidentity.h"
#include "simsdk.h"
#include "diagnostics/supportreport.h"
#include "firmware/updatehistory.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using panelfixture::cameraObject;

namespace {

// The passphrase that every camera built by refusing() carries in its network settings. Several
// tests search the activity log, the update history file, the support report and the twin file for
// it, and expect not to find it.
const QString Passphrase = QStringLiteral("clear skies tonight");

// Builds a simulated camera with the given serial and faults, plus a network block that carries
// Passphrase, so that one camera both makes an operation fail and holds a secret that must stay
// out of what the window writes.
QJsonObject refusing(const QString& serial, const QJsonArray& faults)
{
    QJsonObject camera = cameraObject(serial, {0, 7});
    camera["faults"] = faults;
    camera["network"] = QJsonObject{{"mode", 4}, {"ssid", "Dome"}, {"passphrase", Passphrase}};
    return camera;
}

// A fault entry for refusing(): the named SDK operation gets the effect "fail", which the tests
// below see reported as "Simulated failure".
QJsonObject fail(const QString& op)
{
    return QJsonObject{{"op", op}, {"effect", "fail"}};
}

// The window on the simulator (its demo cameras for an empty scenario), discovered at once, with
// a settings store of its own.
struct Fixture {
    // The constructor stops appReadyTimer and calls on_appReady itself, so discovery has finished
    // when the constructor returns, with no waiting in the event loop. statusTextsReachTheLog
    // depends on this: it checks the log straight after constructing a Fixture.
    explicit Fixture(const QJsonObject& scenario)
        : sdk(scenario.isEmpty() ? QByteArray() : QJsonDocument(scenario).toJson())
    {
        window = std::make_unique<MainWindow>(sdk.gateway(), &settings);
        window->findChild<QTimer*>(QStringLiteral("appReadyTimer"))->stop();
        QMetaObject::invokeMethod(window.get(), "on_appReady");
    }

    // Returns null when no child has that name and type. status() and most callers dereference the
    // result without a check, so a renamed widget crashes the test rather than failing it.
    template <typename T = QWidget>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    QString status() const { return find<QLabel>("statusLabel")->text(); }
    QAction* action(const char* name) const { return find<QAction>(name); }

    // The click goes to the viewport because visualItemRect is in viewport coordinates. If no item
    // matches exactly, value(0) gives null and QVERIFY fails the test and returns from this helper
    // only.
    void clickItem(const char* list, const QString& serial) const
    {
        auto* widget = find<QListWidget>(list);
        QListWidgetItem* item = widget->findItems(serial, Qt::MatchExactly).value(0);
        QVERIFY(item);
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {},
                          widget->visualItemRect(item).center());
    }

    // Members are built in declaration order: dir must exist before settings uses its path, and
    // sdk and settings must exist before window is made. Destruction runs in reverse, so the
    // window goes first, while its gateway and settings still exist.
    SimSdk sdk;
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    std::unique_ptr<MainWindow> window;
};

// Computes the check indicator's rectangle with the box's own style and clicks its centre. The
// click therefore lands where the box can be toggled, whatever the box's size or label.
void clickBox(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier,
                      box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
}

// Copies the text of each entry of the process-wide log, oldest first. init() clears that log
// before every test, so only the current test's entries are returned.
QStringList loggedTexts()
{
    QStringList texts;
    for (const ActivityEntry& entry : ActivityLog::instance().entries())
        texts << entry.text;
    return texts;
}

// A file that cannot be opened reads as an empty array, so a missing file makes the comparisons
// that follow fail instead of stopping the test.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}   // namespace

// QtTest runs these private slots in declaration order: initTestCase once, then init before each
// test function and before each data row.
class TestDiagnostics : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void sensorRefusalIsSaidAndLogged();
    void statusClearedWhenAnotherCameraIsShown();
    void statusTextsReachTheLog();
    void activityLogWindow();
    void activityLogFollowsTheLog();
    void activityLogSave_data();
    void activityLogSave();
    void passphraseNeverReachesTheLog();
    void supportReport_data();
    void supportReport();
    void supportReportOffDuringUpdate();
    void windowAndTerminalGiveOneReport();
    void updateRunReachesHistoryAndReport();
    void cameraTwinFromTheWindow();
    void bootImageCheckedOnlyWhenAsked();
    void bootLineAfterACancelledUpdate();
    void webAddressDialog();
};

void TestDiagnostics::initTestCase()
{
    // The update history and the documents folder of the test's own.
    QStandardPaths::setTestModeEnabled(true);
    // The history is removed only after test mode is on, so a history left by an earlier run of
    // this test cannot reach the first test.
    QFile::remove(UpdateHistory::defaultPath());
}

void TestDiagnostics::init()
{
    // Each Fixture writes into the singleton log. Without this clear, exact checks such as
    // logged.last() and the list in statusTextsReachTheLog would see entries from earlier tests.
    ActivityLog::instance().clear();
}

void TestDiagnostics::sensorRefusalIsSaidAndLogged()
{
    Fixture f(panelfixture::usbScenario({refusing("KV-R", {fail("setSetting")})}));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    auto* defog = f.find<QCheckBox>("chkUseDefog");
    QVERIFY(defog);
    QVERIFY(!defog->isChecked());

    // The simulated setSetting fails, so the box must fall back to unchecked and the refusal must
    // be put into words.
    clickBox(defog);

    QVERIFY(!defog->isChecked());
    QCOMPARE(f.status(), QStringLiteral("The camera refused the Use Defog setting: Simulated failure"));
    const QStringList logged = loggedTexts();
    // The technical line, with the operation, its arguments, the sensor and the serial, is logged
    // as well as the owner-facing status text.
    QVERIFY(logged.contains("setSetting(3, 1) of sensor 1 failed on KV-R: Simulated failure"));
    // The status text is logged last, after the technical line.
    QCOMPARE(logged.last(), f.status());
}

void TestDiagnostics::statusClearedWhenAnotherCameraIsShown()
{
    // Two cameras, of which only KV-R refuses settings, so changing the selection to KV-S is a
    // change of camera with nothing to report about it.
    Fixture f(panelfixture::usbScenario(
        {refusing("KV-R", {fail("setSetting")}), cameraObject("KV-S")}));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.clickItem("listUsbDevices", "KV-R");
    QCOMPARE(f.find<QLineEdit>("txtSerialNumber")->text(), QStringLiteral("KV-R"));
    clickBox(f.find<QCheckBox>("chkUseOverscan"));
    // Only the start is compared because the failure reason follows it.
    QVERIFY(f.status().startsWith(QLatin1String("The camera refused the Use Overscan setting")));

    // Showing the same camera again keeps what was said about it.
    f.clickItem("listUsbDevices", "KV-R");
    QVERIFY(!f.status().isEmpty());
    f.clickItem("listUsbDevices", "KV-S");
    QCOMPARE(f.find<QLineEdit>("txtSerialNumber")->text(), QStringLiteral("KV-S"));
    // Showing another camera leaves the status label empty.
    QCOMPARE(f.status(), QString());
}

void TestDiagnostics::statusTextsReachTheLog()
{
    Fixture f(panelfixture::usbScenario({cameraObject("KV-A")}));
    // The Fixture constructor already ran discovery. An exact list proves that these three status
    // texts were logged in this order and that nothing else was.
    QCOMPARE(loggedTexts(), (QStringList{"Querying USB Cameras...", "Querying Network Cameras...",
                                         "Ready"}));
}

void TestDiagnostics::activityLogWindow()
{
    Fixture f(panelfixture::usbScenario({cameraObject("KV-A")}));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // The log window is created lazily, so no dialog exists before the action is first triggered.
    QVERIFY(!f.window->activityLogDialog());
    QCOMPARE(f.action("actionActivity_Log")->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));

    f.action("actionActivity_Log")->trigger();
    DlgActivityLog* dialog = f.window->activityLogDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->parentWidget(), f.window.get());
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("listActivity"));
    QVERIFY(list);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The same three entries that statusTextsReachTheLog expects after discovery.
    QCOMPARE(list->count(), 3);
    // Each row has text before the message, separated from it by two spaces, so only the ending is
    // compared.
    QVERIFY(list->item(2)->text().endsWith(QLatin1String("  Ready")));

    // Opening it again shows the same window.
    dialog->close();
    f.action("actionActivity_Log")->trigger();
    // Closing hides the dialog but keeps it, and triggering the action again returns the same
    // pointer and shows it again.
    QCOMPARE(f.window->activityLogDialog(), dialog);
    QVERIFY(dialog->isVisible());

    dialog->findChild<QPushButton*>(QStringLiteral("btnCopy"))->click();
    // Copy puts exactly the log's full text, as ActivityLog::text() gives it, on the clipboard.
    QCOMPARE(QGuiApplication::clipboard()->text(), ActivityLog::instance().text());
    QVERIFY(QGuiApplication::clipboard()->text().contains(QLatin1String("Querying USB Cameras...")));
}

void TestDiagnostics::activityLogFollowsTheLog()
{
    // A log of its own with capacity 50, separate from the singleton, so this test's 80 messages
    // never reach other tests.
    ActivityLog log(50);
    DlgActivityLog dialog(log);
    dialog.resize(400, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("listActivity"));
    // The messages are added after the dialog is shown, so the list has to follow each add as it
    // happens.
    for (int i = 1; i <= 80; ++i)
        log.add(QStringLiteral("message %1").arg(i));

    // The window holds what the log holds, newest at the bottom and in view.
    QCOMPARE(list->count(), 50);
    // 80 messages into a capacity of 50 drop the oldest 30, which leaves "message 31" first.
    QVERIFY(list->item(0)->text().endsWith(QLatin1String("message 31")));
    QListWidgetItem* newest = list->item(list->count() - 1);
    QVERIFY(newest->text().endsWith(QLatin1String("message 80")));
    // At 400 by 200 the list cannot show 50 rows. The newest row being fully visible while the
    // first is out of view proves that the list scrolled to the bottom.
    QVERIFY(list->viewport()->rect().contains(list->visualItemRect(newest)));
    QVERIFY(!list->viewport()->rect().intersects(list->visualItemRect(list->item(0))));
}

// Two rows: in one the file chooser returns a path, in the other it returns an empty string, as a
// cancelled dialog does.
void TestDiagnostics::activityLogSave_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("saved") << false;
    QTest::newRow("save dialog cancelled") << true;
}

void TestDiagnostics::activityLogSave()
{
    QFETCH(bool, cancelled);
    QTemporaryDir dir;
    ActivityLog log;
    log.add(QStringLiteral("Ready"));
    log.add(QStringLiteral("The camera refused the Use Defog setting: Simulated failure"));
    DlgActivityLog dialog(log);
    QSignalSpy said(&dialog, &DlgActivityLog::statusNotification);
    QVERIFY(said.isValid());
    const QString path = dir.filePath(QStringLiteral("activity.txt"));
    QString proposed;
    // Replacing chooseSaveFile avoids a modal file dialog. The lambda records the suggested name
    // and returns either the target path or an empty string for a cancel.
    dialog.chooseSaveFile = [&](QWidget*, const QString&, const QString& suggested,
                                const QString&) {
        proposed = suggested;
        return cancelled ? QString() : path;
    };
    dialog.findChild<QPushButton*>(QStringLiteral("btnSaveAs"))->click();

    // With test mode on, the suggestion lies in the test's own documents folder.
    QVERIFY(proposed.startsWith(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    QCOMPARE(QFile::exists(path), !cancelled);
    // A cancel writes no file and gives no status notification; a save gives exactly one.
    QCOMPARE(said.count(), cancelled ? 0 : 1);
    if (!cancelled) {
        // The file holds the log's text in UTF-8, the same text the Copy button produces.
        QCOMPARE(QString::fromUtf8(contents(path)), log.text());
        QCOMPARE(said.at(0).at(0).toString(), QStringLiteral("Activity log saved to %1.").arg(path));
    }
}

void TestDiagnostics::passphraseNeverReachesTheLog()
{
    Fixture f(panelfixture::usbScenario({refusing("KV-N", {fail("setNetworkConfig")})}));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    auto* passphrase = f.find<QLineEdit>("txtPassphrase");
    passphrase->setFocus();
    passphrase->selectAll();
    // selectAll before typing makes the typed text replace the field's contents instead of adding
    // to them.
    QTest::keyClicks(passphrase, QStringLiteral("a typed secret 123"));
    f.find<QPushButton>("btnSendConfig")->click();
    // The camera's own passphrase goes back untouched as well.
    f.find<QPushButton>("btnSendConfig")->click();

    // Proves that setNetworkConfig actually reached the simulator, so the checks that follow are
    // not passing just because nothing happened.
    QVERIFY(!f.sdk.traceMatching(QStringLiteral("setNetworkConfig")).isEmpty());
    const QString log = ActivityLog::instance().text();
    QVERIFY(!log.contains(QLatin1String("a typed secret 123")));
    QVERIFY(!log.contains(Passphrase));
}

void TestDiagnostics::supportReport_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("saved") << false;
    QTest::newRow("save dialog cancelled") << true;
}

void TestDiagnostics::supportReport()
{
    QFETCH(bool, cancelled);
    UpdateRecord run;
    // One finished run for the demo network camera, written before the window exists, so the
    // report has a history line to show.
    run.start = QDateTime::currentDateTimeUtc();
    run.end = run.start;
    run.serial = QStringLiteral("GX-30112");
    run.filePath = QStringLiteral("/firmware/glimmerix-model4.bit");
    run.outcome = QStringLiteral("succeeded");
    QFile::remove(UpdateHistory::defaultPath());
    // append() returns false if the record could not be written.
    QVERIFY(UpdateHistory().append(run));

    Fixture f{QJsonObject{}};   // the demo cameras
    // The report names the SDK library; the path set here is one of the parts searched for below.
    f.window->setSdkLibraryPath(SimSdk::libraryPath());
    const QString path = f.dir.filePath(QStringLiteral("report.txt"));
    QString proposed;
    f.window->chooseReportFile = [&](QWidget*, const QString&, const QString& suggested,
                                     const QString&) {
        proposed = suggested;
        return cancelled ? QString() : path;
    };
    // Clearing the trace just before the action means the trace afterwards holds only calls that
    // the report made.
    f.sdk.clearTrace();
    f.action("actionSave_Support_Report")->trigger();

    QVERIFY(QFileInfo(proposed).fileName().startsWith(QLatin1String("VAVozavi-support-")));
    QCOMPARE(QFileInfo(proposed).absolutePath(),
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // The history is removed before the early return for a cancel, so neither data row leaves a
    // record for later tests.
    QFile::remove(UpdateHistory::defaultPath());
    if (cancelled) {
        QVERIFY(!QFile::exists(path));
        // After a cancel the trace is empty, so the cameras are not read before a file has been
        // chosen.
        QCOMPARE(f.sdk.trace(), QStringList());
        return;
    }
    const QString report = QString::fromUtf8(contents(path));
    for (const QString& part : {QStringLiteral("Camera QL-20417 (USB)"),
                                QStringLiteral("Camera GX-30112 (Wi-Fi)"),
                                QStringLiteral("/firmware/glimmerix-model4.bit"),
                                SimSdk::libraryPath(), QStringLiteral("Ready")})
        QVERIFY2(report.contains(part), qPrintable(part));
    QVERIFY(!report.contains(Passphrase));
    // Reading the cameras for the report changes nothing on them.
    QCOMPARE(f.sdk.traceMatching(QStringLiteral("set")), QStringList());
    QCOMPARE(f.status(), QStringLiteral("Support report saved to %1.").arg(path));
}

void TestDiagnostics::supportReportOffDuringUpdate()
{
    Fixture f(panelfixture::usbScenario({cameraObject("KV-A")}));
    auto* view = f.find<CameraView>("widgetDeviceDetails");
    // Emitting the signal directly makes the window believe an update is running without starting
    // one. Both save actions must then be off, and come back on when the update ends.
    emit view->firmwareBusyChanged(true);
    QVERIFY(!f.action("actionSave_Support_Report")->isEnabled());
    QVERIFY(!f.action("actionSave_Camera_Twin")->isEnabled());
    emit view->firmwareBusyChanged(false);
    QVERIFY(f.action("actionSave_Support_Report")->isEnabled());
    QVERIFY(f.action("actionSave_Camera_Twin")->isEnabled());
}

// A firmware update of the demo network camera from the window: one line in the history with the
// camera shown, and the support report saved afterwards names that run.
// The window's report and the terminal program's for one history and one set of cameras: the
// same text apart from the program's name, when each was made, what the camera the window shows
// boots and each program's own activity; the home folder shown as ~ and the older runs counted
// in both.
void TestDiagnostics::windowAndTerminalGiveOneReport()
{
    // Both programs as they start: one name to Qt (so one update history), one version.
    const QString name = QCoreApplication::applicationName();
    const QString organization = QCoreApplication::organizationName();
    const QString version = QCoreApplication::applicationVersion();
    // The earlier name, organisation and version were read first, so the guard below can put them
    // back.
    setProgramIdentity();
    QCoreApplication::setApplicationVersion(QStringLiteral(VOZAVI_VERSION));
    // The guard runs at any exit from this function, including the return after a failed QVERIFY,
    // so later tests keep the original identity.
    const auto restore = qScopeGuard([&] {
        QCoreApplication::setApplicationName(name);
        QCoreApplication::setOrganizationName(organization);
        QCoreApplication::setApplicationVersion(version);
    });
    // Created after setProgramIdentity, so it and defaultPath use the name that both programs
    // share.
    const UpdateHistory history;
    QFile::remove(UpdateHistory::defaultPath());
    const QString home = QDir::homePath();
    // The checks below expect the newest 20 runs plus 5 earlier ones. With
    // SupportReportHistoryRecords at 20 that is 25 records, and the newest file is run-25.bit.
    for (int i = 1; i <= SupportReportHistoryRecords + 5; ++i) {
        UpdateRecord record;
        // Starts are a minute apart from one fixed time, so both programs order the runs the same
        // way.
        record.start = QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC).addSecs(i * 60);
        record.end = record.start.addSecs(30);
        record.serial = QStringLiteral("KV-R");
        record.connection = QStringLiteral("usb");
        // Both the file paths and the messages start with the home folder, so the report's
        // replacement by ~ is exercised on each.
        record.filePath = home + QStringLiteral("/firmware/run-%1.bit").arg(i);
        record.outcome = QStringLiteral("succeeded");
        record.messages = QStringList{home + QStringLiteral("/firmware is where it came from")};
        QVERIFY(history.append(record));
    }
    QJsonObject camera = cameraObject(QStringLiteral("KV-R"), {0});
    // Only KV-R is on USB and the network list is empty, so the window's report describes this one
    // camera.
    Fixture f{QJsonObject{{"usb", QJsonArray{camera}}, {"network", QJsonArray{}}}};
    f.window->setSdkLibraryPath(SimSdk::libraryPath());
    const QString windowPath = f.dir.filePath(QStringLiteral("window.txt"));
    // The lambda ignores the suggested name and always writes to windowPath.
    f.window->chooseReportFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return windowPath;
    };
    f.action("actionSave_Support_Report")->trigger();
    const QString window = QString::fromUtf8(contents(windowPath));

    QProcess terminal;
    // The test's data folder for the terminal program too, so that it reads the same history.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME",
                       QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    terminal.setProcessEnvironment(environment);
    terminal.start(QStringLiteral(VOZAVI_CLI_PATH), {"report"});
    // Allows up to 60 seconds; a timeout fails the test before the exit code is read.
    QVERIFY(terminal.waitForFinished(60000));
    QCOMPARE(terminal.exitCode(), 0);
    // Standard output on Windows is in text mode: its lines end with CR LF.
    const QString cli = QString::fromUtf8(terminal.readAllStandardOutput())
                            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    // What differs by nature: the time, the program, the window's camera shown, the activity.
    const auto common = [](const QString& report) {
        QStringList kept;
        for (const QString& line : report.left(report.indexOf("Activity log")).split('\n')) {
            if (!line.startsWith("Created: ") && !line.startsWith("Report made by: ")
                && !line.startsWith("Update region of camera "))
                kept.append(line);
        }
        return kept;
    };
    QVERIFY(window.contains("Report made by: VAVozavi\n"));
    QVERIFY2(cli.contains("Report made by: vozavi-cli\n"), qPrintable(cli));
    // Apart from those lines, the two reports must agree line for line.
    QCOMPARE(common(cli), common(window));
    for (const QString& report : {window, cli}) {
        QVERIFY2(report.contains("5 earlier runs are in the update history; the newest 20 follow."),
                 qPrintable(report));
        QVERIFY(report.contains("~/firmware/run-25.bit"));
        // No absolute path under the home folder may remain anywhere in either report.
        QVERIFY(!report.contains(home + '/'));
        QVERIFY(report.contains("Camera KV-R (USB)"));
    }
    QFile::remove(UpdateHistory::defaultPath());
}

void TestDiagnostics::updateRunReachesHistoryAndReport()
{
    QFile::remove(UpdateHistory::defaultPath());
    Fixture f{QJsonObject{}};
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.clickItem("listWifiDevices", "GX-30112");
    QCOMPARE(f.find<QLineEdit>("txtSerialNumber")->text(), QStringLiteral("GX-30112"));

    const QString firmware = f.dir.filePath(QStringLiteral("glimmerix.bit"));
    QFile file(firmware);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The model number 4 written into the file comes back in cameraModel below.
    file.write(panelfixture::bitFile(4, 1500));
    file.close();
    auto* panel = f.find<CameraInfoView>("CameraInfoWidget");
    panel->chooseFirmwareFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return firmware;
    };
    // Confirmation is always given and the sleeps do nothing, so the whole update runs inside the
    // click, and the history can be read straight after it.
    panel->firmwareController().askConfirmation = [] { return true; };
    panel->firmwareController().sleepMilliseconds = [](int) {};
    f.find<QPushButton>("btnSelectFileUpdateFPGA")->click();

    const QVector<UpdateRecord> history = UpdateHistory().read();
    // Exactly one record: the history was removed at the start of this test.
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.at(0).serial, QStringLiteral("GX-30112"));
    QCOMPARE(history.at(0).connection, QStringLiteral("network"));
    QCOMPARE(history.at(0).cameraModel, 4);
    QCOMPARE(history.at(0).firmwareBefore, 61u);
    QCOMPARE(history.at(0).outcome, QStringLiteral("succeeded"));
    QCOMPARE(history.at(0).filePath, firmware);
    // Once the run has ended, the firmware group says what the camera boots now.
    QCOMPARE(f.find<QLabel>("lblBootImage")->text(),
             QStringLiteral("The camera boots its update image."));
    QVERIFY(!contents(UpdateHistory::defaultPath()).contains(Passphrase.toUtf8()));
    // Every firmware message reached the activity log too; of a step's percentages, the log
    // keeps the last one in place of those before it.
    const QStringList logged = loggedTexts();
    const QStringList& messages = history.at(0).messages;
    const QRegularExpression percentage(QStringLiteral("^(.*): \\d{1,3}%$"));
    // A progress message such as "Step: 10%" may be replaced in the log by the next message of the
    // same step, such as "Step: 50%". Only such replaced messages are exempt. A step's last
    // percentage, for example "Step: 100%" followed by a message of another kind, must still be in
    // the log.
    for (int i = 0; i < messages.size(); ++i) {
        const QRegularExpressionMatch match = percentage.match(messages.at(i));
        // The bound check keeps the last message from looking past the end, so the last message is
        // always required in the log.
        const bool replaced = match.hasMatch() && i + 1 < messages.size()
                           && messages.at(i + 1).startsWith(match.captured(1) + QLatin1Char(':'))
                           && percentage.match(messages.at(i + 1)).hasMatch();
        if (!replaced)
            QVERIFY2(logged.contains(messages.at(i)), qPrintable(messages.at(i)));
    }

    const QString report = f.dir.filePath(QStringLiteral("report.txt"));
    f.window->chooseReportFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return report;
    };
    f.action("actionSave_Support_Report")->trigger();
    const QString text = QString::fromUtf8(contents(report));
    // The report line gives serial, connection, model and earlier firmware, then two spaces and
    // the outcome.
    QVERIFY(text.contains(QStringLiteral("GX-30112 (network, model 4, firmware 61)  succeeded")));
    QVERIFY(text.contains(firmware));
    QVERIFY(!text.contains(Passphrase));
    QFile::remove(UpdateHistory::defaultPath());
}

// Help > Save Camera Twin... saves the camera shown where the dialog says, confirms it in the
// status bar, and the support report names the twin and says what the camera shown boots.
void TestDiagnostics::cameraTwinFromTheWindow()
{
    Fixture f{QJsonObject{}};
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.clickItem("listWifiDevices", "GX-30112");
    const QString path = f.dir.filePath(QStringLiteral("owner-twin.json"));
    QString proposed;
    // The lambda records the suggested name, so the proposed file name can be checked while the
    // twin is still written to path.
    f.window->chooseTwinFile = [&](QWidget*, const QString&, const QString& suggested,
                                   const QString&) {
        proposed = suggested;
        return path;
    };
    f.sdk.clearTrace();
    f.action("actionSave_Camera_Twin")->trigger();
    // The suggested file name is built from the serial of the camera shown.
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("VAVozavi-twin-GX-30112.json"));
    QCOMPARE(f.status(), QStringLiteral("Camera twin of GX-30112 saved to %1.").arg(path));
    const QJsonObject twin = QJsonDocument::fromJson(contents(path)).object();
    // The twin holds the camera under "network", with its serial in the first entry.
    QCOMPARE(twin[QStringLiteral("network")].toArray().at(0).toObject()[QStringLiteral("serial")].toString(),
             QStringLiteral("GX-30112"));
    QVERIFY(!contents(path).contains(Passphrase.toUtf8()));
    // Capturing only reads.
    QCOMPARE(f.sdk.traceMatching(QStringLiteral(" set")), QStringList());
    QCOMPARE(f.sdk.traceMatching(QStringLiteral("flashCommand")), QStringList());

    const QString report = f.dir.filePath(QStringLiteral("report.txt"));
    f.window->chooseReportFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return report;
    };
    f.action("actionSave_Support_Report")->trigger();
    const QString text = QString::fromUtf8(contents(report));
    QVERIFY(text.contains(QStringLiteral("Camera twin saved: owner-twin.json")));
    QVERIFY(text.contains(QStringLiteral("vozavi-cli twin --camera")));
    // This camera has never been updated, and the report says its update region is empty.
    QVERIFY(text.contains(QStringLiteral("Update region of camera GX-30112: empty")));
    QVERIFY(!text.contains(Passphrase));
}

// Showing a camera reads nothing from its flash; Check reads the region's head.
void TestDiagnostics::bootImageCheckedOnlyWhenAsked()
{
    Fixture f{QJsonObject{}};
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // Clearing after show means only calls made by showing QL-20417 are counted.
    f.sdk.clearTrace();
    f.clickItem("listUsbDevices", "QL-20417");
    QCOMPARE(f.sdk.traceMatching(QStringLiteral("readFlash")), QStringList());
    // The boot line stays empty until Check is pressed.
    QCOMPARE(f.find<QLabel>("lblBootImage")->text(), QString());
    f.find<QPushButton>("btnCheckBootImage")->click();
    // The region's head, read as every piece of unknown contents is (twice), after the flash's
    // size check.
    QVERIFY(f.sdk.traceMatching(QStringLiteral("readFlash"))
                .contains(QStringLiteral("QL-20417 readFlash(8,1048576) -> ok")));
    QCOMPARE(f.find<QLabel>("lblBootImage")->text(),
             QStringLiteral("The camera boots its factory firmware (no update image)."));
}

// A cancel during the upload leaves the region's head erased, as on a camera never updated; the
// history's cancelled run tells them apart, in the firmware group and in the support report.
void TestDiagnostics::bootLineAfterACancelledUpdate()
{
    QFile::remove(UpdateHistory::defaultPath());
    Fixture f{QJsonObject{}};
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.clickItem("listUsbDevices", "QL-20417");
    const QString firmware = f.dir.filePath(QStringLiteral("quorl.bit"));
    QFile file(firmware);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is large enough for the upload to go on long enough for the cancel below to land
    // during it.
    file.write(panelfixture::bitFile(0, 20000));
    file.close();
    auto* panel = f.find<CameraInfoView>("CameraInfoWidget");
    panel->chooseFirmwareFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return firmware;
    };
    panel->firmwareController().askConfirmation = [] { return true; };
    panel->firmwareController().sleepMilliseconds = [](int) {};
    // Cancels as soon as the upload's first status text appears. panel is the context object, so
    // the connection ends when the panel is destroyed.
    QObject::connect(panel, &CameraInfoView::statusNotification, panel, [panel](const QString& text) {
        if (text.startsWith(QLatin1String("Uploading Flash Sectors")))
            panel->firmwareController().cancel();
    });
    f.find<QPushButton>("btnSelectFileUpdateFPGA")->click();
    // value(0) gives a default record when the history is empty, so an empty history fails the
    // comparison instead of crashing.
    QCOMPARE(UpdateHistory().read().value(0).outcome, QStringLiteral("cancelled"));

    const QString unfinished =
        QStringLiteral("The camera boots its factory firmware: the last update did not finish.");
    auto* line = f.find<QLabel>("lblBootImage");
    QCOMPARE(line->text(), unfinished);
    // Clearing the label first means that the text checked after Check comes from that check and
    // was not left over.
    line->clear();
    f.sdk.clearTrace();
    f.find<QPushButton>("btnCheckBootImage")->click();
    // After a cancelled update, reading the erased head still gives the "did not finish" text; the
    // history is what tells this apart from a camera that was never updated.
    QCOMPARE(line->text(), unfinished);
    // What the flash says alone: erased.
    QVERIFY(f.sdk.traceMatching(QStringLiteral("readFlash("))
                .contains(QStringLiteral("QL-20417 readFlash(8,1048576) -> ok")));

    const QString report = f.dir.filePath(QStringLiteral("report.txt"));
    f.window->chooseReportFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return report;
    };
    f.action("actionSave_Support_Report")->trigger();
    // The report calls the region "invalidated", where a camera never updated shows "empty".
    QVERIFY(QString::fromUtf8(contents(report))
                .contains(QStringLiteral("Update region of camera QL-20417: invalidated")));
    QFile::remove(UpdateHistory::defaultPath());
}

void TestDiagnostics::webAddressDialog()
{
    // A reserved example domain; the test only needs some URL to appear in the dialog and on the
    // clipboard.
    const QUrl address(QStringLiteral("https://forum.example.org/"));
    DlgWebAddress dialog(address);
    auto* text = dialog.findChild<QLineEdit*>(QStringLiteral("txtAddress"));
    QVERIFY(text);
    QCOMPARE(text->text(), address.toString());
    QVERIFY(text->isReadOnly());
    // Read-only but enabled, so the address can still be selected and copied by hand.
    QVERIFY(text->isEnabled());
    // Clearing the clipboard first makes the comparison prove that the Copy button wrote to it.
    QGuiApplication::clipboard()->clear();
    dialog.findChild<QPushButton*>(QStringLiteral("btnCopy"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), address.toString());
}

// Creates the application object that the widgets need and runs the private slots of
// TestDiagnostics in order.
QTEST_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
