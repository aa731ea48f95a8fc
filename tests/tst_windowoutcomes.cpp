// SPDX-License-Identifier: GPL-3.0-or-later
// How the window tells an owner what happened: the box at the end of each firmware update (what
// happened, what the camera boots, what to do, the protection warning beside the outcome), the
// events a screen reader gets, the update question naming camera, file and duration, a camera
// that stopped answering, and a start with no camera. The whole window on the simulator, with
// the dialogs replaced.

#include "cameraview.h"
#include "camerainfoview.h"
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

    QString status() const { return find<QLabel>("statusLabel")->text(); }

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

} // namespace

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
    QTest::addColumn<QString>("what");        // start of the outcome line
    QTest::addColumn<QString>("boots");       // the boot line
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
    QCOMPARE(box.text(), end.what);
    QVERIFY(box.informativeText().contains(end.boots));
    QVERIFY(box.informativeText().contains(end.advice));
    QCOMPARE(box.informativeText().contains(Warning), warning);
    QCOMPARE(box.icon(), warning                                     ? QMessageBox::Warning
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

QTEST_MAIN(TestWindowOutcomes)
#include "tst_windowoutcomes.moc"
