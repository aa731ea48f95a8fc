// SPDX-License-Identifier: GPL-3.0-or-later
// While a camera's firmware is being programmed, nothing else talks to a camera: the flash
// procedure lets the event loop run between chunks, so the user can click around the window
// mid-run. Each attempt below is made during the upload phase of a real run on the simulated
// camera; the call trace shows what reached the cameras.

#include "bitgen.h"
#include "camerainfoview.h"
#include "mainwindow.h"
#include "simsdk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// A firmware file for camera model 0 from the project's generator.
QByteArray bitFile(int dataBytes)
{
    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(bitgen::HeaderStyle::Current, 0);
    bitstream.configurationBytes = static_cast<std::size_t>(dataBytes);
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

QJsonObject camera(const QString& serial, const QJsonArray& faults = {})
{
    return QJsonObject{
        {"faults", faults},
        {"serial", serial},
        {"model", 0},
        {"capabilities", QJsonArray{0, 7}},
        {"sensors", QJsonArray{QJsonObject{{"settings", QJsonObject{{"10", 255}}}}}},
        {"network", QJsonObject{{"mode", 4}, {"ssid", "Dome"}, {"passphrase", "pw-123456"}}},
    };
}

// Operations the flash procedure itself uses on the camera it programs.
const QStringList flashOperations = {"getCameraModel", "readFlashStatus", "flashCommand",
                                     "getFlashStatus", "readFlash", "writeFlash",
                                     "getFlashReadData"};

struct Fixture {
    explicit Fixture(const QJsonArray& faultsOfA = {})
        : sdk(QJsonObject{{"usb", QJsonArray{camera("KV-A", faultsOfA), camera("KV-B")}},
                          {"network", QJsonArray{}}})
    {
        window = std::make_unique<MainWindow>(sdk.gateway(), &settings);
        window->findChild<QTimer*>(QStringLiteral("appReadyTimer"))->stop();
        QMetaObject::invokeMethod(window.get(), "on_appReady");
        window->show();

        QFile file(dir.filePath(QStringLiteral("update.bit")));
        if (file.open(QIODevice::WriteOnly))
            file.write(bitFile(1500));
        file.close();
        firmwarePath = file.fileName();

        panel = window->findChild<CameraInfoView*>(QStringLiteral("CameraInfoWidget"));
        panel->chooseFirmwareFile = [this](QWidget*, const QString&, const QString&,
                                           const QString&) { return firmwarePath; };
        panel->firmwareController().askConfirmation = [] { return true; };
        panel->firmwareController().sleepMilliseconds = [](int) {};
    }

    template <typename T = QWidget>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    QListWidgetItem* usbItem(const QString& serial) const
    {
        const QList<QListWidgetItem*> items =
            find<QListWidget>("listUsbDevices")->findItems(serial, Qt::MatchExactly);
        return items.value(0);
    }

    void clickItem(const QString& serial) const
    {
        auto* list = find<QListWidget>("listUsbDevices");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(usbItem(serial)).center());
    }

    QString shownSerial() const { return find<QLineEdit>("txtSerialNumber")->text(); }
    QString status() const { return find<QLabel>("statusLabel")->text(); }

    // Runs a whole update of the selected camera; `during` runs once, mid-upload.
    void runUpdate(const std::function<void()>& during = {})
    {
        bool ran = false;
        const QMetaObject::Connection connection = QObject::connect(
            panel, &CameraInfoView::statusNotification, [&](const QString& message) {
                if (ran || !during || !message.startsWith(QLatin1String("Uploading Flash Sectors")))
                    return;
                ran = true;
                const int before = sdk.trace().size();
                during();
                callsDuring = sdk.trace().mid(before);
            });
        find<QPushButton>("btnSelectFileUpdateFPGA")->click();
        QObject::disconnect(connection);
        attemptMade = ran;
    }

    SimSdk sdk;
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    std::unique_ptr<MainWindow> window;
    CameraInfoView* panel = nullptr;
    QString firmwarePath;
    QStringList callsDuring;
    bool attemptMade = false;
};
}   // namespace

class TestFirmwareLockout : public QObject {
    Q_OBJECT
private slots:
    void nothingReachesACamera_data();
    void nothingReachesACamera();
    void closeRefusedUntilTheEnd();
    void runInViewOnASmallScreen();
    void lockLiftedAfterRun_data();
    void lockLiftedAfterRun();
};

void TestFirmwareLockout::nothingReachesACamera_data()
{
    QTest::addColumn<QString>("attempt");

    QTest::newRow("click another camera") << "click KV-B";
    QTest::newRow("click the camera being programmed") << "click KV-A";
    QTest::newRow("USB Refresh") << "btnRefreshUsb";
    QTest::newRow("WiFi Refresh") << "btnRefreshWiFi";
    QTest::newRow("camera view Refresh") << "pushButton";
    QTest::newRow("fan speed") << "fan";
    QTest::newRow("sensor setting") << "sensor";
    QTest::newRow("Send Config") << "btnSendConfig";
    QTest::newRow("Choose File again") << "btnSelectFileUpdateFPGA";
}

void TestFirmwareLockout::nothingReachesACamera()
{
    QFETCH(QString, attempt);

    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QCOMPARE(f.shownSerial(), QStringLiteral("KV-A"));
    f.sdk.clearTrace();

    f.runUpdate([&] {
        if (attempt.startsWith(QLatin1String("click ")))
            f.clickItem(attempt.section(' ', 1));
        else if (attempt == QLatin1String("fan"))
            QTest::keyClick(f.find("cmboFanSpeed"), Qt::Key_Down);
        else if (attempt == QLatin1String("sensor")) {
            auto* tabs = f.find<QTabWidget>("SensorTabs");
            auto* leds = tabs->findChild<QCheckBox*>(QStringLiteral("chkEnableLEDs"));
            QVERIFY(leds);
            leds->click();
        } else
            f.find<QPushButton>(attempt.toLatin1().constData())->click();
    });
    QVERIFY(f.attemptMade);

    // The attempt itself reached no camera...
    QCOMPARE(f.callsDuring, QStringList());
    // ...and over the whole run only the flash procedure talked, and only to its camera, after
    // the firmware revision the history records was read at the run's start.
    QStringList trace = f.sdk.trace();
    QCOMPARE(trace.mid(0, 2), (QStringList{"KV-A queryInfo() -> ok", "KV-A getCameraInfo()"}));
    for (const QString& line : trace.mid(2)) {
        const QString object = line.section(' ', 0, 0);
        const QString operation = line.section(' ', 1).section('(', 0, 0);
        QVERIFY2(object == QLatin1String("KV-A") && flashOperations.contains(operation),
                 qPrintable(line));
    }
    // The old synchronisation word cleared at the start, the new one written at the end.
    QCOMPARE(f.sdk.traceMatching(QStringLiteral("KV-A writeFlash(1048580,4) -> ok")).size(), 2);
    QCOMPARE(f.shownSerial(), QStringLiteral("KV-A"));
}

void TestFirmwareLockout::closeRefusedUntilTheEnd()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));

    bool closedMidRun = true;
    bool sessionEndRefusedMidRun = false;
    QString statusMidRun;
    QVERIFY(!f.window->refusesSessionEnd());
    f.runUpdate([&] {
        closedMidRun = f.window->close();
        statusMidRun = f.status();
        // A logout or shutdown is refused as closing is.
        sessionEndRefusedMidRun = f.window->refusesSessionEnd();
    });
    QVERIFY(f.attemptMade);
    QVERIFY(!closedMidRun);
    QVERIFY(sessionEndRefusedMidRun);
    QVERIFY(!f.window->refusesSessionEnd());
    QVERIFY2(statusMidRun.contains(QStringLiteral("firmware update is in progress")),
             qPrintable(statusMidRun));
    QVERIFY(f.window->isVisible());
    // The old synchronisation word cleared at the start, the new one written at the end.
    QCOMPARE(f.sdk.traceMatching(QStringLiteral("KV-A writeFlash(1048580,4) -> ok")).size(), 2);

    // Once the run has ended the window closes as usual.
    QVERIFY(f.window->close());
    QVERIFY(!f.window->isVisible());
}

// On a screen too small for the whole camera panel, the progress bar and Cancel Update come into
// view when a run starts, wherever the panel was scrolled to.
void TestFirmwareLockout::runInViewOnASmallScreen()
{
    Fixture f;
    f.window->setGeometry(QRect(8, 32, 1008, 560));
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    auto* area = f.find<QScrollArea>("scrollDeviceDetails");
    QVERIFY(area);
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
    area->verticalScrollBar()->setValue(0);

    auto globalRect = [](const QWidget* widget) {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    };
    auto inView = [&](const char* name) {
        return globalRect(area->viewport()).contains(globalRect(f.find<QWidget>(name)));
    };
    QVERIFY(!inView("btnCancelUpdate"));
    bool progressShown = false;
    bool cancelShown = false;
    f.runUpdate([&] {
        progressShown = inView("fwProgressBar");
        cancelShown = inView("btnCancelUpdate");
    });
    QVERIFY(f.attemptMade);
    QVERIFY(progressShown);
    QVERIFY(cancelShown);
}

void TestFirmwareLockout::lockLiftedAfterRun_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<bool>("validFile");

    QTest::newRow("success") << QJsonArray() << true;
    QTest::newRow("refused file") << QJsonArray() << false;
    QTest::newRow("failed write")
        << QJsonArray{QJsonObject{{"op", "writeFlash"}, {"nth", 2}, {"effect", "fail"}}} << true;
}

void TestFirmwareLockout::lockLiftedAfterRun()
{
    QFETCH(QJsonArray, faults);
    QFETCH(bool, validFile);

    Fixture f(faults);
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    if (!validFile) {
        QFile file(f.firmwarePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a bitstream");
    }
    QSignalSpy busy(f.panel, &CameraInfoView::firmwareBusyChanged);
    QVERIFY(busy.isValid());
    bool tabsLockedMidRun = false;
    f.panel->firmwareController().askConfirmation = [&] {
        tabsLockedMidRun = !f.find("tabsDevices")->isEnabled() && !f.find("pushButton")->isEnabled()
                        && !f.find("SensorTabs")->isEnabled();
        return true;
    };
    f.runUpdate();
    QCOMPARE(busy.count(), 2);
    QCOMPARE(tabsLockedMidRun, validFile);

    for (const char* name : {"tabsDevices", "pushButton", "SensorTabs", "cmboFanSpeed",
                             "btnSendConfig", "btnSelectFileUpdateFPGA"})
        QVERIFY2(f.find(name)->isEnabled(), name);
    QVERIFY(!QApplication::overrideCursor());

    // Selection works again: the other camera is told it is active and is shown.
    f.sdk.clearTrace();
    f.clickItem(QStringLiteral("KV-B"));
    QCOMPARE(f.sdk.traceMatching(QStringLiteral(" setActive(")),
             (QStringList{"KV-A setActive(0)", "KV-B setActive(1)"}));
    QCOMPARE(f.shownSerial(), QStringLiteral("KV-B"));
}

QTEST_MAIN(TestFirmwareLockout)
#include "tst_firmwarelockout.moc"
