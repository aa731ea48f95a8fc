// SPDX-License-Identifier: GPL-3.0-or-later
// How the window tells an owner what happened: the box at the end of each firmware update (what
// happened, what the camera boots, what to do, the protection warning beside the outcome), the
// events a screen reader gets, the update question naming camera, file and duration, a camera
// that stopped answering, and a start with no camera. The whole window on the simulator, with
// the dialogs replaced.

#include "sdk/activitylog.h"
#include "cameraview.h"
#include "camerainfoview.h"
#include "dlgabout.h"
#include "dlgactivitylog.h"
#include "icontheme.h"
#include "firmwarequestion.h"
#include "mainwindow.h"
#include "panelfixture.h"
#include "simsdk.h"
#include "updateoutcome.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextLayout>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace panelfixture;

namespace {

QJsonObject camera(const QString& serial, const QJsonArray& faults = {}, int model = 0)
{
    QJsonObject object = cameraObject(serial, QJsonArray{0, 7});
    object["model"] = model;
    object["faults"] = faults;
    return object;
}

QJsonObject fault(const char* op, int nth, const char* effect, int arg = -1)
{
    QJsonObject object{{"op", op}, {"nth", nth}, {"effect", effect}};
    if (arg >= 0)
        object["arg"] = arg;
    return object;
}

// The events a screen reader would get, with the text the object had at that moment.
struct Heard {
    QAccessible::Event type;
    QString objectName;
    QString name;
    QString value;
};
QList<Heard>* heard = nullptr;

void recordEvent(QAccessibleEvent* event)
{
    if (!heard)
        return;
    QAccessibleInterface* face = event->accessibleInterface();
    Heard entry{event->type(), event->object() ? event->object()->objectName() : QString(),
                face ? face->text(QAccessible::Name) : QString(),
                face ? face->text(QAccessible::Value) : QString()};
    heard->append(entry);
}

struct Window {
    explicit Window(const QJsonArray& usb, const QJsonArray& network = {})
        : sdk(QJsonObject{{"usb", usb}, {"network", network}})
    {
        window = std::make_unique<MainWindow>(sdk.gateway(), &settings);
        window->showUpdateOutcome = [this](QWidget*, const UpdateEnd& end) { ends << end; };
        window->updateAccessibility = [](QAccessibleEvent* event) { recordEvent(event); };
        window->findChild<QTimer*>(QStringLiteral("appReadyTimer"))->stop();
        window->show();
        QMetaObject::invokeMethod(window.get(), "on_appReady");
        panel = window->findChild<CameraInfoView*>(QStringLiteral("CameraInfoWidget"));
        view = window->findChild<CameraView*>(QStringLiteral("widgetDeviceDetails"));
        panel->firmwareController().sleepMilliseconds = [](int) {};
    }

    template <typename T = QWidget>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    QString writeFile(const QByteArray& bytes)
    {
        QFile file(dir.filePath(QStringLiteral("update.bit")));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return file.fileName();
    }

    void runUpdate(const QString& path, bool yes = true)
    {
        panel->chooseFirmwareFile = [path](QWidget*, const QString&, const QString&,
                                           const QString&) { return path; };
        panel->firmwareController().askConfirmation = [this, yes] {
            facts = panel->questionFacts();
            return yes;
        };
        find<QPushButton>("btnSelectFileUpdateFPGA")->click();
    }

    // What the status line says, as a screen reader reads it.
    QString status() const
    {
        return QAccessible::queryAccessibleInterface(find<QLabel>("statusLabel"))
            ->text(QAccessible::Name);
    }

    SimSdk sdk;
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    std::unique_ptr<MainWindow> window;
    CameraInfoView* panel = nullptr;
    CameraView* view = nullptr;
    QList<UpdateEnd> ends;
    FirmwareQuestionFacts facts;
};

const QString Warning =
    QStringLiteral("WARNING: Could not re-enable Flash I/O protections. Firmware is at risk!");

}   // namespace

class TestWindowOutcomes : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void outcomeBoxForEveryEnd_data();
    void outcomeBoxForEveryEnd();
    void declinedUpdateOpensNoBox();
    void outcomeBoxShowsEverything();
    void progressIsSpokenWithPhaseAndWholeRun();
    void questionNamesCameraFileAndDuration_data();
    void questionNamesCameraFileAndDuration();
    void goneCameraLooksGone();
    void firstStartWithoutCamera();
    void hintsAreToolTipsAndTheScrollAreaTakesNoTab();
    void webAddressesNeverBreak_data();
    void webAddressesNeverBreak();
    void iconThemeChosen_data();
    void iconThemeChosen();
    void messageBoxIconsAreSharpWhereAThemeIsInstalled();
    void keyboardStartsOnTheCameraList();
    void aboutBoxNamesTheLoadedSdk();
    void activityLogKeepsOneLinePerStep();
    void layoutStaysPutDuringAnUpdate_data();
    void layoutStaysPutDuringAnUpdate();

private:
    QList<Heard> events;
};

void TestWindowOutcomes::init()
{
    events.clear();
    heard = &events;
}

void TestWindowOutcomes::cleanup()
{
    heard = nullptr;
}

void TestWindowOutcomes::outcomeBoxForEveryEnd_data()
{
    QTest::addColumn<int>("fileModel");
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("what");    // start of the outcome line
    QTest::addColumn<QString>("boots");   // the boot line
    QTest::addColumn<bool>("warning");
    QTest::addColumn<bool>("gone");

    const QString factory =
        QStringLiteral("The camera boots its factory firmware: the last update did not finish.");
    const QString before =
        QStringLiteral("The camera boots its factory firmware (no update image).");
    const QString updated = QStringLiteral("The camera boots its update image.");
    const int failed = int(UpdateOutcome::Failed);

    QTest::newRow("success") << 0 << QJsonArray() << int(UpdateOutcome::Succeeded)
                             << "Done! Please cycle power" << updated << false << false;
    QTest::newRow("file for another model")
        << 4 << QJsonArray() << int(UpdateOutcome::Refused)
        << "This firmware file is for Glimmerix" << before << false << false;
    QTest::newRow("write fails") << 0 << QJsonArray{fault("writeFlash", 3, "fail")} << failed
                                 << "Could not write firmware to camera." << factory << false
                                 << false;
    // The 75th read is the first of the read-back: the flash's size check, the region's head,
    // the cleared word and the erase checks with their spacers come before it.
    QTest::newRow("read-back differs")
        << 0 << QJsonArray{fault("readFlash", 75, "corrupt")} << failed
        << "Error found during transmission of data." << factory << false << false;
    // The protection cannot be restored: the warning goes beside the outcome.
    QJsonArray everyRelock;
    for (int nth = 2; nth < 2 + FirmwareController::RelockAttempts; ++nth)
        everyRelock.append(fault("flashCommand", nth, "ignore", 1));
    QTest::newRow("protection stays off")
        << 0 << everyRelock
        << int(UpdateOutcome::ProtectionWarning) << "Verification succeeded." << updated << true
        << false;
    // The cable is pulled during the upload: the camera cannot even be asked to lock again.
    QTest::newRow("camera drops off during the upload")
        << 0 << QJsonArray{fault("writeFlash", 3, "disconnect")}
        << int(UpdateOutcome::ProtectionWarning)
        << "The camera stopped answering during the upload." << factory << true << true;
}

void TestWindowOutcomes::outcomeBoxForEveryEnd()
{
    QFETCH(int, fileModel);
    QFETCH(QJsonArray, faults);
    QFETCH(int, outcome);
    QFETCH(QString, what);
    QFETCH(QString, boots);
    QFETCH(bool, warning);
    QFETCH(bool, gone);

    Window w({camera("QL-55501", faults)});
    w.runUpdate(w.writeFile(bitFile(fileModel, 1000)));

    QCOMPARE(w.ends.size(), 1);
    const UpdateEnd& end = w.ends.first();
    QCOMPARE(int(end.outcome), outcome);
    QVERIFY2(end.what.startsWith(what), qPrintable(end.what));
    QCOMPARE(end.boots, boots);
    QVERIFY(!end.advice.isEmpty());
    QCOMPARE(end.warning, warning ? Warning : QString());
    QCOMPARE(end.cameraGone, gone);
    if (gone)
        QVERIFY2(end.advice.contains(QStringLiteral("Reconnect")), qPrintable(end.advice));
    // The status bar keeps the outcome, never the warning that followed it.
    QCOMPARE(w.status(), end.what);

    // The box says all of it, and a screen reader hears it as an alert.
    QMessageBox box;
    setUpOutcomeBox(box, end);
    QCOMPARE(box.windowTitle(), QStringLiteral("VA Vozavi"));
    QCOMPARE(box.text(), withUnbrokenAddresses(end.what));
    QCOMPARE(box.accessibleName(), end.what);
    QVERIFY(box.informativeText().contains(end.boots));
    QVERIFY(box.informativeText().contains(end.advice));
    QCOMPARE(box.informativeText().contains(Warning), warning);
    QCOMPARE(box.icon(), warning                                    ? QMessageBox::Warning
                         : outcome == int(UpdateOutcome::Succeeded) ? QMessageBox::Information
                                                                    : QMessageBox::Critical);
    int alerts = 0;
    for (const Heard& event : qAsConst(events)) {
        if (event.type == QAccessible::Alert) {
            ++alerts;
            QCOMPARE(event.name, end.what);
        }
    }
    QCOMPARE(alerts, 1);
}

void TestWindowOutcomes::declinedUpdateOpensNoBox()
{
    Window w({camera("QL-55501")});
    w.runUpdate(w.writeFile(bitFile(0, 1000)), false);
    QCOMPARE(w.ends.size(), 0);
    QCOMPARE(w.status(), QStringLiteral("User aborted."));
}

void TestWindowOutcomes::outcomeBoxShowsEverything()
{
    // The real box opens without blocking and stays until closed.
    QWidget parent;
    UpdateEnd end;
    end.outcome = UpdateOutcome::Failed;
    end.what = QStringLiteral("What happened.");
    end.boots = QStringLiteral("What it boots.");
    end.advice = QStringLiteral("What to do.");
    showOutcomeBox(&parent, end);
    auto* box = parent.findChild<QMessageBox*>(QStringLiteral("UpdateOutcomeBox"));
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->accessibleName(), end.what);
    box->close();
}

void TestWindowOutcomes::progressIsSpokenWithPhaseAndWholeRun()
{
    Window w({camera("QL-55501")});
    auto* bar = w.find<QProgressBar>("fwProgressBar");
    QStringList values;
    QObject::connect(bar, &QProgressBar::valueChanged, bar,
                     [&values, bar] { values << bar->text(); });
    QStringList statuses;
    for (const Heard& event : qAsConst(events))
        Q_UNUSED(event);
    events.clear();
    w.runUpdate(w.writeFile(bitFile(0, 3000)));

    // The bar's text, which a screen reader reads as its value, names the phase; the figures
    // are the whole run's and never go back.
    QVERIFY(!values.isEmpty());
    int last = -1;
    for (const QString& value : qAsConst(values)) {
        const int percent = value.section(QLatin1Char(' '), -1).chopped(1).toInt();
        QVERIFY2(percent >= last, qPrintable(values.join(QLatin1String(" | "))));
        last = percent;
    }
    QVERIFY(values.filter(QRegularExpression(QStringLiteral("^Erasing: \\d+%$"))).size() > 1);
    QVERIFY(values.filter(QRegularExpression(QStringLiteral("^Uploading: \\d+%$"))).size() > 1);
    QVERIFY(values.filter(QRegularExpression(QStringLiteral("^Validating: \\d+%$"))).size() > 1);
    // After success it rests on the whole, not on 0.
    QCOMPARE(bar->value(), 100);
    QCOMPARE(bar->text(), QStringLiteral("Done: 100%"));

    // Each phase's first message reaches the screen reader through the status line, in order,
    // and the outcome comes last as an alert.
    QStringList spoken;
    for (const Heard& event : qAsConst(events)) {
        if (event.objectName == QLatin1String("statusLabel")
            && (event.type == QAccessible::NameChanged || event.type == QAccessible::Alert))
            spoken << event.name;
    }
    const QStringList phases{QStringLiteral("Unlocking Flash memory for bulk I/O..."),
                             QStringLiteral("Invalidating the previous firmware image..."),
                             QStringLiteral("Bulk erasing relevant Flash sectors..."),
                             QStringLiteral("Uploading Firmware..."),
                             QStringLiteral("Validating upload..."),
                             QStringLiteral("Finalizing upload...")};
    int at = -1;
    for (const QString& phase : phases) {
        const int found = spoken.indexOf(phase, at + 1);
        QVERIFY2(found > at, qPrintable(phase));
        at = found;
    }
    QCOMPARE(spoken.last(), QStringLiteral("Done! Please cycle power to complete the update."));
    QCOMPARE(events.last().type, QAccessible::Alert);
}

void TestWindowOutcomes::questionNamesCameraFileAndDuration_data()
{
    QTest::addColumn<bool>("network");
    QTest::newRow("USB") << false;
    QTest::newRow("network") << true;
}

void TestWindowOutcomes::questionNamesCameraFileAndDuration()
{
    QFETCH(bool, network);
    const QJsonObject cam = camera("QL-55501");
    Window w(network ? QJsonArray() : QJsonArray{cam}, network ? QJsonArray{cam} : QJsonArray());
    const QByteArray file = bitFile(0, 3000);
    w.runUpdate(w.writeFile(file), false);

    const FirmwareQuestionFacts& facts = w.facts;
    QCOMPARE(facts.serial, QStringLiteral("QL-55501"));
    QCOMPARE(facts.connection, network ? CameraConnection::Network : CameraConnection::Usb);
    QCOMPARE(facts.fileName, QStringLiteral("update.bit"));
    QCOMPARE(facts.fileSize, qint64(file.size()));
    QCOMPARE(facts.firmwareRevision,
             std::uint32_t(w.find<QLineEdit>("txtFirmwareRev")->text().toUInt()));
    QVERIFY(facts.expectedMs > 0);
    QCOMPARE(facts.expectedMs, expectedUpdateMs(firmware::flashGeometryForModel(0),
                                                file.size(), network));

    QMessageBox box;
    setUpFirmwareQuestion(box, facts);
    QCOMPARE(box.windowTitle(), QStringLiteral("VA Vozavi"));
    QCOMPARE(box.defaultButton(), box.button(QMessageBox::No));
    QVERIFY(box.text().contains(QStringLiteral("QL-55501")));
    const QString text = box.informativeText();
    const QString sha = facts.sha256.left(16);
    QCOMPARE(sha.size(), 16);
    for (const QString& part :
         {QStringLiteral("QL-55501"), network ? QStringLiteral("Wi-Fi") : QStringLiteral("USB"),
          QStringLiteral("model 0"), QStringLiteral("update.bit"), sha,
          QStringLiteral("about ") + UpdateProgressClock::formatDuration(facts.expectedMs)})
        QVERIFY2(text.contains(part), qPrintable(part + QLatin1String(" in ") + text));
    QVERIFY(!box.accessibleName().isEmpty());
}

void TestWindowOutcomes::goneCameraLooksGone()
{
    // The camera drops off after it was shown: its next read (a Refresh) finds it gone.
    Window w({camera("QL-55501", QJsonArray{fault("getConnectionDetails", 2, "disconnect")})});
    QVERIFY(!w.view->showsNotResponding());
    QVERIFY(w.panel->isVisibleTo(w.window.get()));
    w.find<QPushButton>("pushButton")->click();
    QVERIFY(w.view->showsNotResponding());
    QCOMPARE(w.view->messageText(), QStringLiteral("Camera QL-55501 is not responding"));
    // No value, and nothing that talks to the camera, is left on screen.
    QVERIFY(!w.panel->isVisibleTo(w.window.get()));
    QVERIFY(!w.find<QTabWidget>("SensorTabs")->isVisibleTo(w.window.get()));
    QVERIFY(!w.find<QTabWidget>("SensorTabs")->isEnabled());
    QVERIFY(!w.find<QPushButton>("pushButton")->isEnabled());
    QVERIFY(!w.find<QPushButton>("pushButton")->isVisibleTo(w.window.get()));

    // A Refresh of the list no longer finds it: the view forgets it and says what to check.
    w.find<QPushButton>("btnRefreshUsb")->click();
    QCOMPARE(w.find<QListWidget>("listUsbDevices")->count(), 0);
    QVERIFY(!w.view->showsNotResponding());
    QVERIFY(!w.panel->isVisibleTo(w.window.get()));
    QCOMPARE(w.view->messageText(), CameraView::noCameraHelp());
}

void TestWindowOutcomes::firstStartWithoutCamera()
{
    Window w({});
    QCOMPARE(w.status(), QStringLiteral("No cameras found"));
    QCOMPARE(w.view->messageText(), CameraView::noCameraHelp());
    for (const QString& part : {QStringLiteral("cable"), QStringLiteral("power"),
                                QStringLiteral("udev"), QStringLiteral("network"),
                                QStringLiteral("Refresh Camera List")})
        QVERIFY2(w.view->messageText().contains(part), qPrintable(part));
    // No text of the form stands on screen as if it were a camera's.
    const QStringList placeholders{QStringLiteral("Camera Info"), QStringLiteral("Sensor 1"),
                                   QStringLiteral("Sensor 2"), QStringLiteral("AdHoc")};
    for (QWidget* widget : w.window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(w.window.get()))
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget))
            QVERIFY2(!placeholders.contains(label->text()), qPrintable(label->text()));
        if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                QVERIFY2(!placeholders.contains(tabs->tabText(i)), qPrintable(tabs->tabText(i)));
        }
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            QVERIFY2(!placeholders.contains(combo->currentText()),
                     qPrintable(combo->currentText()));
    }
}

void TestWindowOutcomes::hintsAreToolTipsAndTheScrollAreaTakesNoTab()
{
    Window w({camera("QL-55501")});
    int hints = 0;
    for (QWidget* widget : w.window->findChildren<QWidget*>()) {
        if (widget->statusTip().isEmpty())
            continue;
        ++hints;
        QVERIFY2(!widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
    }
    QVERIFY(hints >= 4);
    for (QAction* action : w.window->findChildren<QAction*>()) {
        if (!action->statusTip().isEmpty())
            QCOMPARE(action->toolTip(), action->statusTip());
    }
    QCOMPARE(w.find<QScrollArea>("scrollDeviceDetails")->focusPolicy(), Qt::NoFocus);
    // The two Refresh buttons say which they refresh.
    QCOMPARE(w.find<QPushButton>("btnRefreshUsb")->text().remove(QLatin1Char('&')),
             QStringLiteral("Refresh Camera List"));
    QCOMPARE(w.find<QPushButton>("pushButton")->text().remove(QLatin1Char('&')),
             QStringLiteral("Refresh Camera"));
}

// The refusal of a file for another brand names the firmware archive; wherever its line wraps,
// the address stays whole on one line, and the text read out is the message itself.
void TestWindowOutcomes::webAddressesNeverBreak_data()
{
    QTest::addColumn<QString>("text");
    const QString address = QStringLiteral("https://www.korvane.example/quorl-fpga-firmware/");
    QTest::newRow("refusal") << QStringLiteral("This firmware file is for Glimmerix branded cameras "
                                               "only. Please go to %1 and get the correct firmware "
                                               "version for your camera.")
                                    .arg(address);
    QTest::newRow("two addresses")
        << QStringLiteral("See %1 or https://forum.korvane.example/t/firmware-updates-2026.")
               .arg(address);
}

void TestWindowOutcomes::webAddressesNeverBreak()
{
    QFETCH(QString, text);
    const QRegularExpression address(QStringLiteral("https?://\\S+"));
    const auto breaksInAddress = [&address](const QString& laidOut, int width) {
        QTextLayout layout(laidOut, QApplication::font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<int> starts;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts << line.textStart();
        }
        layout.endLayout();
        QRegularExpressionMatchIterator it = address.globalMatch(laidOut);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            for (int start : starts) {
                if (start > match.capturedStart() && start < match.capturedEnd())
                    return true;
            }
        }
        return false;
    };
    const QString shown = withUnbrokenAddresses(text);
    // Only invisible joiners are added.
    QCOMPARE(QString(shown).remove(QChar(0x2060)), text);
    bool plainBreaks = false;
    for (int width = 60; width <= 900; width += 7) {
        plainBreaks = plainBreaks || breaksInAddress(text, width);
        QVERIFY2(!breaksInAddress(shown, width), qPrintable(QString::number(width)));
    }
    // Without the joiners the same widths break an address.
    QVERIFY(plainBreaks);

    // The status line shows it so and reads the message.
    Window w({camera("QL-55501")});
    emit w.panel->statusNotification(text);
    QCOMPARE(w.find<QLabel>("statusLabel")->text(), shown);
    QCOMPARE(w.status(), text);
    emit w.panel->statusNotification(QStringLiteral("Ready"));
    QCOMPARE(w.status(), QStringLiteral("Ready"));
}

void TestWindowOutcomes::iconThemeChosen_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("installed");   // themes installed in the second folder
    QTest::addColumn<QString>("chosen");
    QTest::newRow("no theme named, Adwaita installed") << "" << QStringList{"Adwaita"} << "Adwaita";
    QTest::newRow("only hicolor named, breeze installed")
        << "hicolor" << QStringList{"breeze"} << "breeze";
    QTest::newRow("the first preferred of several")
        << "" << QStringList{"oxygen", "Adwaita"} << "Adwaita";
    QTest::newRow("the desktop's own theme is kept")
        << "Papirus" << QStringList{"Adwaita"} << "Papirus";
    QTest::newRow("nothing installed") << "hicolor" << QStringList{} << "hicolor";
    QTest::newRow("a folder without index.theme is no theme")
        << "" << QStringList{"Adwaita/"} << "";
}

void TestWindowOutcomes::iconThemeChosen()
{
    QFETCH(QString, current);
    QFETCH(QStringList, installed);
    QFETCH(QString, chosen);
    QTemporaryDir empty;
    QTemporaryDir icons;
    for (const QString& theme : installed) {
        QVERIFY(QDir(icons.path()).mkpath(theme));
        if (theme.endsWith(QLatin1Char('/')))
            continue;
        QFile index(icons.filePath(theme + QStringLiteral("/index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
    }
    QCOMPARE(chosenIconTheme(current, {empty.path(), icons.path()}), chosen);
}

// At twice the usual density a message box's sign is drawn from the installed theme's larger
// pictures, not blown up from Qt's own 32-pixel bitmap.
void TestWindowOutcomes::messageBoxIconsAreSharpWhereAThemeIsInstalled()
{
    const QString saved = QIcon::themeName();
    const QStringList savedPaths = QIcon::themeSearchPaths();
    useInstalledIconTheme();
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QSKIP("no icon theme is installed here");
    for (const QStyle::StandardPixmap sign :
         {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning,
          QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxQuestion}) {
        const QIcon icon = QApplication::style()->standardIcon(sign);
        QVERIFY2(icon.actualSize(QSize(64, 64)).width() > 32,
                 qPrintable(QStringLiteral("%1: %2").arg(int(sign)).arg(
                     icon.actualSize(QSize(64, 64)).width())));
    }
    QIcon::setThemeSearchPaths(savedPaths);
    QIcon::setThemeName(saved);
}

// The first key press goes to the camera list, not to the empty, read-only driver version.
void TestWindowOutcomes::keyboardStartsOnTheCameraList()
{
    Window w({camera("QL-55501")});
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("listUsbDevices"));
}

// Help > About names the library the program loaded, not Windows files that cannot be here.
void TestWindowOutcomes::aboutBoxNamesTheLoadedSdk()
{
    Window w({camera("QL-55501")});
    const QString path = QStringLiteral("/opt/VAVozavi/lib/VAVozavi/libkvapi.so");
    w.window->setSdkLibraryPath(path);
    QStringList rows;
    QTimer::singleShot(0, w.window.get(), [&rows] {
        auto* about = qobject_cast<DlgAbout*>(QApplication::activeModalWidget());
        if (!about)
            return;
        auto* table = about->findChild<QTableWidget*>(QStringLiteral("tableStatus"));
        for (int row = 0; row < table->rowCount(); ++row)
            rows << table->item(row, 0)->text() + QLatin1String(" | ") + table->item(row, 1)->text();
        about->close();
    });
    w.find<QAction>("actionAbout_VXLO_Gen_3")->trigger();
#ifdef Q_OS_WIN
    QCOMPARE(rows.size(), 9);
#else
    QCOMPARE(rows, QStringList{QStringLiteral("Simulated camera SDK (libkvapi.so) | ") + path});
#endif
}

// An update leaves one line per step in the activity log, its last percentage, where it left
// one per percent.
void TestWindowOutcomes::activityLogKeepsOneLinePerStep()
{
    Window w({camera("QL-55501")});
    w.find<QAction>("actionActivity_Log")->trigger();
    auto* list = w.window->activityLogDialog()->findChild<QListWidget*>(QStringLiteral("listActivity"));
    QVERIFY(list);
    ActivityLog::instance().clear();
    w.runUpdate(w.writeFile(bitFile(0, 3000)));
    QCOMPARE(w.ends.size(), 1);

    const QRegularExpression percentage(QStringLiteral("^(.+): (\\d+)%$"));
    QStringList steps;
    QStringList lines;
    for (const ActivityEntry& entry : ActivityLog::instance().entries()) {
        lines << entry.text;
        const QRegularExpressionMatch match = percentage.match(entry.text);
        if (match.hasMatch())
            steps << match.captured(1);
    }
    // The erase, the upload and the read-back each reported many percentages.
    QVERIFY2(steps.size() >= 3, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(steps.removeDuplicates(), 0);
    QVERIFY2(!lines.filter(QStringLiteral("Uploading Flash Sectors: ")).isEmpty(),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.size() < 40, qPrintable(lines.join(QLatin1Char('\n'))));
    // The open log window shows the log as it is.
    QCOMPARE(list->count(), lines.size());
    for (int row = 0; row < list->count(); ++row)
        QVERIFY(list->item(row)->text().endsWith(lines.at(row)));
}

// On a 1024 x 768 screen: a firmware run's time line fills its fixed place (it neither moves nor
// grows, nor does the Cancel button beside it) without adding a scroll bar, and the camera's name
// stays in view while the run has scrolled its progress into view.
void TestWindowOutcomes::layoutStaysPutDuringAnUpdate_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1024 x 768") << QSize(1024, 768);
}

void TestWindowOutcomes::layoutStaysPutDuringAnUpdate()
{
    QFETCH(QSize, screen);
    Window w({camera("QL-55501")});
    // Placed on the screen, then grown after the discovery as the window does at its start.
    w.window->placeOnScreens({QRect(QPoint(0, 0), screen)});
    QMetaObject::invokeMethod(w.window.get(), "on_appReady");
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    // The layouts settle through posted requests, a few rounds deep.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    QVERIFY(w.window->height() <= screen.height());

    auto* area = w.find<QScrollArea>("scrollDeviceDetails");
    auto* time = w.find<QLabel>("lblUpdateTime");
    auto* cancel = w.find<QPushButton>("btnCancelUpdate");
    const auto placeIn = [&w](QWidget* widget) {
        return QRect(widget->mapTo(w.view, QPoint(0, 0)), widget->size());
    };
    const auto inView = [area](QWidget* widget) {
        const QRect shown(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        return area->viewport()->rect().contains(shown);
    };
    const QRect timeBefore = placeIn(time);
    const QRect cancelBefore = placeIn(cancel);
    const bool scrollBarBefore = area->verticalScrollBar()->isVisible();
    const QString heading = w.view->heading()->text();
    QCOMPARE(heading, QStringLiteral("Camera QL-55501 (USB)"));

    int seen = 0;
    QObject::connect(&w.panel->firmwareSession(), &FirmwareSession::progressed, w.window.get(),
                     [&](const UpdateProgress& progress) {
                         if (progress.phase != UpdatePhase::Uploading)
                             return;
                         QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                         ++seen;
                         QVERIFY(!w.find<QLabel>("lblUpdateTime")->text().isEmpty());

                         QCOMPARE(placeIn(time), timeBefore);
                         QCOMPARE(placeIn(cancel), cancelBefore);
                         QCOMPARE(area->verticalScrollBar()->isVisible(), scrollBarBefore);
                         QVERIFY(inView(cancel));
                         // The heading in view, in the view or above it.
                         auto* above = w.find<QLabel>("lblCameraHeading");
                         QVERIFY(inView(const_cast<QLabel*>(w.view->heading()))
                                 || (above->isVisible() && above->text() == heading));
                     });
    w.runUpdate(w.writeFile(bitFile(0, 3000)));
    QVERIFY(seen > 0);
}

QTEST_MAIN(TestWindowOutcomes)
#include "tst_windowoutcomes.moc"
