// SPDX-License-Identifier: GPL-3.0-or-later
// The camera information panel: its form, what it reads from a camera, the fan speed, and the
// firmware buttons driving a whole update on the simulated camera with the dialogs replaced.

#include "bitgen.h"
#include "buildconfig.h"
#include "camerainfoview.h"
#include "panelfixture.h"
#include "simsdk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace panelfixture;

// The cases cover the form's layout and fixed properties, what setCamera reads and shows, the fan
// combo's writes, and the firmware buttons. Dialogs and the browser are replaced by lambdas.
class TestCameraInfoView : public QObject {
    Q_OBJECT
private slots:
    void formPlacement_data();
    void formPlacement();
    void formProperties();
    void tabOrder();

    void refreshShowsCamera_data();
    void refreshShowsCamera();
    void refreshAsksBeforeReading();
    void longTextsShowTheirStart_data();
    void longTextsShowTheirStart();
    void refreshLeavesFanAndFirmwareButtons();
    void nullCameraLeavesNoValues();
    void resetClearsNetworkFields();

    void fanSpeed_data();
    void fanSpeed();
    void fanWithoutCameraSendsNothing();

    void firmwareFileRefused_data();
    void firmwareFileRefused();
    void firmwareWithoutFactoryInterface();
    void firmwareDialogArguments();
    void getFromWeb_data();
    void getFromWeb();
};

// One row per widget gives its object name, exact class, grid row, column, column span and any
// fixed text. Row 14 holds a nested layout, which formProperties checks.
void TestCameraInfoView::formPlacement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("columnSpan");
    QTest::addColumn<QString>("text");

    // The lambda converts the C strings to QStrings so that each row reads as a single call.
    auto row = [](const char* name, const char* className, int r, int c, int span,
                  const char* text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className) << r
                            << c << span << QString::fromLatin1(text);
    };
    row("label_8", "QLabel", 0, 0, 1, "Serial Number");
    row("txtSerialNumber", "QLineEdit", 0, 1, 2, "");
    row("label_9", "QLabel", 1, 0, 1, "Firmware Rev");
    row("txtFirmwareRev", "QLineEdit", 1, 1, 2, "");
    row("label_11", "QLabel", 2, 0, 1, "WiFi Rev");
    row("txtWiFiRev", "QLineEdit", 2, 1, 2, "");
    row("label_7", "QLabel", 3, 0, 1, "Fan Speed");
    row("cmboFanSpeed", "QComboBox", 3, 1, 2, "");
    row("label_13", "QLabel", 4, 0, 1, "");
    row("line_4", "QFrame", 4, 1, 2, "");
    row("tableFWAO", "QTableWidget", 5, 0, 3, "");
    row("label", "QLabel", 6, 0, 1, "Connection");
    row("line_2", "QFrame", 6, 1, 2, "");
    row("label_6", "QLabel", 7, 0, 1, "Info");
    row("txtConnectionDetails", "QLineEdit", 7, 1, 2, "");
    row("label_2", "QLabel", 9, 0, 1, "Network Config");
    row("line", "QFrame", 9, 1, 2, "");
    row("label_5", "QLabel", 10, 0, 1, "Mode");
    row("cmboMode", "QComboBox", 10, 1, 2, "");
    row("label_3", "QLabel", 11, 0, 1, "SSID");
    row("txtSsid", "QLineEdit", 11, 1, 2, "");
    row("label_4", "QLabel", 12, 0, 1, "Passphrase");
    row("txtPassphrase", "QLineEdit", 12, 1, 2, "");
    row("chkIsHex", "QCheckBox", 13, 2, 1, "Hex");
    row("label_10", "QLabel", 15, 0, 1, "Firmware Updates");
    row("line_3", "QFrame", 15, 1, 2, "");
    row("fwProgressBar", "QProgressBar", 16, 0, 3, "");
    row("label_12", "QLabel", 17, 0, 3, "Upload Firmware File");
    row("btnSelectFileUpdateFPGA", "QPushButton", 18, 0, 1, "Ch&oose File ...");
    row("btnGetFPGAFromWeb", "QPushButton", 18, 1, 2, "Get From &Web");
    row("btnCancelUpdate", "QPushButton", 19, 0, 1, "&Cancel Update");
    row("lblUpdateTime", "QLabel", 19, 1, 2, "");
    row("btnCheckBootImage", "QPushButton", 20, 0, 1, "Chec&k");
    row("lblBootImage", "QLabel", 20, 1, 2, "");
}

void TestCameraInfoView::formPlacement()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, columnSpan);
    QFETCH(QString, text);

    CameraInfoView view;
    auto* grid = view.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    // The grid must be the view's own layout, not a nested one, for its cell positions to be the
    // form's.
    QCOMPARE(view.layout(), grid);
    QWidget* widget = view.findChild<QWidget*>(name);
    QVERIFY(widget);
    // The class name is compared exactly, so a subclass in place of the expected class fails.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    const int index = grid->indexOf(widget);
    QVERIFY(index >= 0);
    int r = -1, c = -1, rs = -1, cs = -1;
    // Every widget spans one row, and only the column span varies between 1, 2 and 3.
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(rs, 1);
    QCOMPARE(cs, columnSpan);
    // Widgets without a fixed text are skipped. property("text") reads labels, buttons and the
    // check box alike.
    if (!text.isEmpty()) {
        const QVariant shown = widget->property("text");
        QCOMPARE(shown.toString(), text);
    }
}

void TestCameraInfoView::formProperties()
{
    // Checks what formPlacement does not: read-only fields, length limits, combo entries, fonts,
    // frame lines, the send button's row, and the bottom spacer.
    CameraInfoView view;
    QCOMPARE(view.objectName(), QStringLiteral("CameraInfoView"));
    QCOMPARE(view.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(view.size(), QSize(347, 628));

    for (const char* name : {"txtSerialNumber", "txtFirmwareRev", "txtWiFiRev",
                             "txtConnectionDetails"})
        QVERIFY2(child<QLineEdit>(view, name)->isReadOnly(), name);
    for (const char* name : {"txtSsid", "txtPassphrase"})
        QVERIFY2(!child<QLineEdit>(view, name)->isReadOnly(), name);
    // The SSID field accepts at most 32 characters and the passphrase 64. The passphrase is shown
    // masked and has no input mask.
    QCOMPARE(child<QLineEdit>(view, "txtSsid")->maxLength(), 32);
    auto* passphrase = child<QLineEdit>(view, "txtPassphrase");
    QCOMPARE(passphrase->maxLength(), 64);
    QCOMPARE(passphrase->echoMode(), QLineEdit::Password);
    QCOMPARE(passphrase->inputMask(), QString());

    auto items = [&view](const char* name) {
        QStringList texts;
        auto* combo = child<QComboBox>(view, name);
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    };
    QCOMPARE(items("cmboFanSpeed"), (QStringList{"High (default)", "Medium", "Low"}));
    QCOMPARE(items("cmboMode"), (QStringList{"AdHoc", "Open", "WEP", "WPA", "WPA2"}));

    // These section labels must have weight 75, while the labels in the next loop must not be
    // bold.
    for (const char* name : {"label", "label_2", "label_10"})
        QVERIFY2(child<QLabel>(view, name)->font().weight() == 75, name);
    for (const char* name : {"label_6", "label_8", "label_3", "label_12"})
        QVERIFY2(!child<QLabel>(view, name)->font().bold(), name);
    // The Peripherals label carries its bold in rich text rather than in its font, so its text is
    // searched for the style and the word.
    auto* peripherals = child<QLabel>(view, "label_13");
    QVERIFY(peripherals->text().contains(QStringLiteral("font-weight:700")));
    QVERIFY(peripherals->text().contains(QStringLiteral(">Peripherals<")));
    QVERIFY(peripherals->alignment() & Qt::AlignTop);
    QCOMPARE(peripherals->maximumHeight(), 146);
    for (const char* name : {"line", "line_2", "line_3", "line_4"}) {
        auto* line = child<QFrame>(view, name);
        QVERIFY2(line->frameShape() == QFrame::HLine && line->frameShadow() == QFrame::Sunken,
                 name);
    }

    auto* hex = child<QCheckBox>(view, "chkIsHex");
    QCOMPARE(hex->layoutDirection(), Qt::RightToLeft);
    auto* send = child<QPushButton>(view, "btnSendConfig");
    QCOMPARE(send->statusTip(), QStringLiteral("Send network configuration to camera"));
    QCOMPARE(send->whatsThis(), QStringLiteral("Coming Soon"));
    // The send button sits in horizontalLayout_2 after a 40 by 20 spacer, at index 1.
    auto* row14 = view.findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout_2"));
    QVERIFY(row14);
    QCOMPARE(row14->indexOf(send), 1);
    QVERIFY(row14->itemAt(0)->spacerItem());
    QCOMPARE(row14->itemAt(0)->spacerItem()->sizeHint(), QSize(40, 20));
    auto* grid = view.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    int r = -1, c = -1, rs = -1, cs = -1;
    // Finds the grid cell that holds that layout. r, c and cs stay -1 if it is absent, which fails
    // the comparison below.
    for (int i = 0; i < grid->count(); ++i) {
        if (grid->itemAt(i)->layout() == row14) {
            grid->getItemPosition(i, &r, &c, &rs, &cs);
        }
    }
    QCOMPARE(QList<int>({r, c, cs}), QList<int>({14, 0, 3}));

    QCOMPARE(child<QPushButton>(view, "btnSelectFileUpdateFPGA")->statusTip(),
             QStringLiteral("Uploads a firmware file specified by you to your camera."));
    QVERIFY(child<QPushButton>(view, "btnSelectFileUpdateFPGA")->isEnabled());
    QCOMPARE(child<QPushButton>(view, "btnGetFPGAFromWeb")->statusTip(),
             QStringLiteral("Get firmware files from our archives online."));

    // The progress bar starts at 0 on a 0 to 100 range, with its text hidden.
    auto* bar = child<QProgressBar>(view, "fwProgressBar");
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QVERIFY(!bar->isTextVisible());

    // The vertical spacer at the bottom takes the remaining height.
    bool spacerAtBottom = false;
    // Each spacer found overwrites the flag, so only the last spacer in the grid decides. It must
    // be at row 21, expand vertically, and hint 20 by 40.
    for (int i = 0; i < grid->count(); ++i) {
        QSpacerItem* spacer = grid->itemAt(i)->spacerItem();
        if (!spacer)
            continue;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        spacerAtBottom = r == 21 && spacer->expandingDirections() == Qt::Vertical
                      && spacer->sizeHint() == QSize(20, 40);
    }
    QVERIFY(spacerAtBottom);
}

void TestCameraInfoView::tabOrder()
{
    CameraInfoView view;
    // The listed names are the form's inputs in the order Tab must reach them.
    const QStringList expected = {"txtSerialNumber", "txtFirmwareRev", "txtWiFiRev",
                                  "cmboFanSpeed", "tableFWAO", "txtConnectionDetails",
                                  "cmboMode", "txtSsid", "txtPassphrase", "chkIsHex",
                                  "btnSendConfig", "btnSelectFileUpdateFPGA",
                                  "btnGetFPGAFromWeb", "btnCancelUpdate",
                                  "btnCheckBootImage"};
    // Walk the focus chain once around from the first field, keeping the named fields.
    QStringList seen;
    QWidget* start = child(view, "txtSerialNumber");
    QWidget* widget = start;
    // The walk stops when the chain returns to the start or ends. Widgets not in the list are
    // skipped, and repeats are counted once.
    do {
        if (expected.contains(widget->objectName()) && !seen.contains(widget->objectName()))
            seen << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget && widget != start);
    QCOMPARE(seen, expected);
}

void TestCameraInfoView::refreshShowsCamera_data()
{
    // Rows set the camera's capabilities. The rows tie capability 0 to an enabled fan combo and 7
    // to a shown, enabled WiFi revision.
    QTest::addColumn<QJsonArray>("capabilities");
    QTest::addColumn<bool>("fanEnabled");
    QTest::addColumn<QString>("wifiRev");

    QTest::newRow("fan and networking") << QJsonArray{0, 7} << true << "4294967295";
    QTest::newRow("networking only") << QJsonArray{7} << false << "4294967295";
    QTest::newRow("fan only") << QJsonArray{0} << true << QString();
    QTest::newRow("neither") << QJsonArray{} << false << QString();
}

void TestCameraInfoView::refreshShowsCamera()
{
    QFETCH(QJsonArray, capabilities);
    QFETCH(bool, fanEnabled);
    QFETCH(QString, wifiRev);

    // The serial carries UTF-8 bytes beyond ASCII. Splitting the literal ends the hex escape,
    // which would otherwise also consume the hex digits 1001.
    QJsonObject camera = cameraObject(QString::fromUtf8("KV-\xc3\x85"
                                                        "1001"),
                                      capabilities);
    camera["firmwareRevision"] = 3000000000.0;   // beyond a signed 32-bit number
    // 4294967295 is the largest unsigned 32-bit value, and the field must print it in full.
    camera["wifiRevision"] = 4294967295.0;
    camera["connection"] = QStringLiteral("USB 2.0 High Speed, bus 3");
    SimSdk sim(usbScenario({camera}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    CameraInfoView view;
    view.setCamera(cam);
    QVERIFY(view.isEnabled());
    QCOMPARE(child<QLineEdit>(view, "txtSerialNumber")->text(),
             QString::fromUtf8("KV-\xc3\x85"
                               "1001"));
    QCOMPARE(child<QLineEdit>(view, "txtFirmwareRev")->text(), QStringLiteral("3000000000"));
    QCOMPARE(child<QLineEdit>(view, "txtWiFiRev")->text(), wifiRev);
    // The WiFi field is enabled exactly when it shows a revision.
    QCOMPARE(child<QLineEdit>(view, "txtWiFiRev")->isEnabled(), !wifiRev.isEmpty());
    QCOMPARE(child<QLineEdit>(view, "txtConnectionDetails")->text(),
             QStringLiteral("USB 2.0 High Speed, bus 3"));
    QCOMPARE(child<QComboBox>(view, "cmboFanSpeed")->isEnabled(), fanEnabled);
    // A camera on which nothing was set shows the first fan entry.
    QCOMPARE(child<QComboBox>(view, "cmboFanSpeed")->currentIndex(), 0);
}

void TestCameraInfoView::refreshAsksBeforeReading()
{
    SimSdk sim(usbScenario({cameraObject("KV-1")}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);
    // The trace is cleared after the camera is obtained, so only the calls made by setCamera are
    // checked.
    sim.clearTrace();

    CameraInfoView view;
    view.setCamera(cam);
    const QStringList trace = sim.trace();
    // first returns the index of the first trace line containing the name, or -1. Since queryInfo
    // comes after queryStatus, it is at least 1, so a getter that was never called (-1) fails too.
    auto first = [&trace](const char* operation) {
        for (int i = 0; i < trace.size(); ++i)
            if (trace[i].contains(QLatin1String(operation)))
                return i;
        return -1;
    };
    QVERIFY2(first("queryStatus") >= 0 && first("queryInfo") > first("queryStatus"),
             qPrintable(trace.join('\n')));
    for (const char* getter : {"getCameraInfo", "getSerialNumber", "getConnectionDetails",
                               "getNetworkConfig", "getFilterWheel"})
        QVERIFY2(first(getter) > first("queryInfo"), getter);
}

// Each row gives a text too long for its field. The SSID row is exactly 32 characters, the field's
// limit.
void TestCameraInfoView::longTextsShowTheirStart_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");

    QTest::newRow("serial number") << "txtSerialNumber"
                                   << "KV-1001-Observatory-North-Pier-Main-Imaging-Camera";
    QTest::newRow("connection details")
        << "txtConnectionDetails"
        << "Wi-Fi 802.11n, 192.168.4.1 port 5000, signal -58 dBm";
    QTest::newRow("ssid of 32 bytes") << "txtSsid"
                                      << "Observatory-Dome-North-Pier-2024";
}

// A text longer than its field shows its beginning, where the part that tells one camera or
// network from another is.
void TestCameraInfoView::longTextsShowTheirStart()
{
    QFETCH(QString, field);
    QFETCH(QString, text);

    // Each row puts its text into the camera key that feeds its field, and the network object also
    // sets mode 4.
    QJsonObject camera = cameraObject(QStringLiteral("KV-1"), {0, 7});
    if (field == QLatin1String("txtSerialNumber"))
        camera["serial"] = text;
    if (field == QLatin1String("txtConnectionDetails"))
        camera["connection"] = text;
    if (field == QLatin1String("txtSsid"))
        camera["network"] = QJsonObject{{"mode", 4}, {"ssid", text}};
    SimSdk sim(usbScenario({camera}));
    QVERIFY(sim.usbCamera());

    CameraInfoView view;
    // Sizing the view to its minimum hint makes each text longer than its field, so the cursor
    // position decides what is visible.
    view.resize(view.minimumSizeHint());
    view.setCamera(sim.usbCamera());
    auto* edit = child<QLineEdit>(view, field.toLatin1().constData());
    QVERIFY(edit);
    QCOMPARE(edit->text(), text);
    // Cursor position 0 keeps the start of the text in view, and a second read must leave it there
    // too.
    QCOMPARE(edit->cursorPosition(), 0);

    // Read again, as after Refresh or Send Config.
    view.refresh();
    QCOMPARE(edit->text(), text);
    QCOMPARE(edit->cursorPosition(), 0);
}

void TestCameraInfoView::refreshLeavesFanAndFirmwareButtons()
{
    SimSdk sim(usbScenario({cameraObject("KV-1")}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    CameraInfoView view;
    view.setCamera(cam);
    // The fan entry and the two disabled buttons are set by the test. refresh must leave all three
    // as they are.
    child<QComboBox>(view, "cmboFanSpeed")->setCurrentIndex(2);
    child(view, "btnGetFPGAFromWeb")->setEnabled(false);
    child(view, "btnSelectFileUpdateFPGA")->setEnabled(false);
    view.refresh();
    QCOMPARE(child<QComboBox>(view, "cmboFanSpeed")->currentIndex(), 2);
    QVERIFY(!child(view, "btnGetFPGAFromWeb")->isEnabled());
    QVERIFY(!child(view, "btnSelectFileUpdateFPGA")->isEnabled());
}

void TestCameraInfoView::nullCameraLeavesNoValues()
{
    // Every field is filled from a camera first. setCamera(nullptr) must then disable the panel,
    // make no call to the camera, and clear every value shown.
    QJsonObject camera = cameraObject("KV-77", {0, 7});
    camera["firmwareRevision"] = 512;
    camera["wifiRevision"] = 9;
    camera["connection"] = QStringLiteral("Wi-Fi");
    camera["adaptiveOptics"] = QJsonObject{{"model", 2}};
    camera["network"] = QJsonObject{{"mode", 3}, {"ssid", "Dome"}, {"passphrase", "pw-1234"}, {"isHex", true}};
    SimSdk sim(usbScenario({camera}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    CameraInfoView view;
    view.setCamera(cam);
    child<QProgressBar>(view, "fwProgressBar")->setValue(40);
    sim.clearTrace();
    view.setCamera(nullptr);

    QVERIFY(!view.isEnabled());
    // An empty trace shows that dropping the camera makes no call to it.
    QCOMPARE(sim.trace(), QStringList());
    // No value of the camera shown before stays as if it were still there.
    for (const char* name : {"txtSerialNumber", "txtFirmwareRev", "txtWiFiRev",
                             "txtConnectionDetails"})
        QCOMPARE(child<QLineEdit>(view, name)->text(), QString());
    QCOMPARE(view.serialNumber(), QString());
    auto* table = child<QTableWidget>(view, "tableFWAO");
    // Each table cell must have no item at all, not merely an empty text.
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column)
            QVERIFY(!table->item(row, column));
    }
    // The editable network fields and the progress bar are cleared all the same.
    QCOMPARE(child<QLineEdit>(view, "txtSsid")->text(), QString());
    QCOMPARE(child<QLineEdit>(view, "txtPassphrase")->text(), QString());
    QVERIFY(!child<QCheckBox>(view, "chkIsHex")->isChecked());
    QCOMPARE(child<QProgressBar>(view, "fwProgressBar")->value(), 0);
}

void TestCameraInfoView::resetClearsNetworkFields()
{
    // reset disables the panel and clears the network fields and the progress bar without calling
    // the camera. It keeps the fan entry and the serial number.
    QJsonObject camera = cameraObject("KV-77", {0, 7});
    camera["network"] = QJsonObject{{"mode", 4}, {"ssid", "Dome"}, {"passphrase", "pw-1234"}, {"isHex", true}};
    SimSdk sim(usbScenario({camera}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    CameraInfoView view;
    view.setCamera(cam);
    child<QComboBox>(view, "cmboFanSpeed")->setCurrentIndex(1);
    child<QProgressBar>(view, "fwProgressBar")->setValue(70);
    QVERIFY(child<QCheckBox>(view, "chkIsHex")->isChecked());
    sim.clearTrace();
    view.reset();

    QVERIFY(!view.isEnabled());
    QCOMPARE(sim.trace(), QStringList());
    QCOMPARE(child<QLineEdit>(view, "txtSsid")->text(), QString());
    QCOMPARE(child<QLineEdit>(view, "txtPassphrase")->text(), QString());
    QVERIFY(!child<QCheckBox>(view, "chkIsHex")->isChecked());
    QCOMPARE(child<QProgressBar>(view, "fwProgressBar")->value(), 0);
    QCOMPARE(child<QComboBox>(view, "cmboFanSpeed")->currentIndex(), 1);
    QCOMPARE(child<QLineEdit>(view, "txtSerialNumber")->text(), QStringLiteral("KV-77"));
}

void TestCameraInfoView::fanSpeed_data()
{
    // Steps: "<camera>:<fan index>", or "<camera>" to show it only; the camera is handed to the
    // panel when it changes. After each step the combo shows the entry of `shown`.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("shown");
    // writes lists every traced setSetting call in order, with its result. refusals is how many
    // status messages the panel emits.
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<int>("refusals");

    // Entry 1 sends 200. Across the rows, entry 0 sends 255, 1 sends 200 and 2 sends 150.
    QTest::newRow("first change is sent")
        << QStringList{"A:1"} << QList<int>{1} << QStringList{"KV-A/sensor0 setSetting(4,200) -> ok"}
        << 0;
    QTest::newRow("each entry has its value")
        << QStringList{"A:2", "A:1", "A:0"} << QList<int>{2, 1, 0}
        << QStringList{"KV-A/sensor0 setSetting(4,150) -> ok",
                       "KV-A/sensor0 setSetting(4,200) -> ok",
                       "KV-A/sensor0 setSetting(4,255) -> ok"}
        << 0;
    // No current entry sends 255, as "High (default)" does; the same value is not sent twice.
    QTest::newRow("no entry then High")
        << QStringList{"A:-1", "A:0"} << QList<int>{-1, 0}
        << QStringList{"KV-A/sensor0 setSetting(4,255) -> ok"} << 0;
    // Switching cameras shows the entry last set on that camera, or entry 0 on one never set,
    // without writing. Five steps produce only two writes.
    QTest::newRow("each camera shows the value set on it, or the default")
        << QStringList{"A:1", "B", "B:2", "A", "B"} << QList<int>{1, 0, 2, 1, 2}
        << QStringList{"KV-A/sensor0 setSetting(4,200) -> ok",
                       "KV-B/sensor0 setSetting(4,150) -> ok"}
        << 0;
    // Choosing the same entry on B as on A still writes it to B, so each camera gets its own write
    // of 200.
    QTest::newRow("the value set on one camera is sent to the next as well")
        << QStringList{"A:1", "B:1"} << QList<int>{1, 1}
        << QStringList{"KV-A/sensor0 setSetting(4,200) -> ok",
                       "KV-B/sensor0 setSetting(4,200) -> ok"}
        << 0;
    // KV-N has no sensor 0, so choosing entry 1 on it writes nothing. It still shows 1 when it is
    // selected again after A.
    QTest::newRow("camera without sensor 0 still remembers the value")
        << QStringList{"N:1", "A:2", "A:1", "N"} << QList<int>{1, 2, 1, 1}
        << QStringList{"KV-A/sensor0 setSetting(4,150) -> ok",
                       "KV-A/sensor0 setSetting(4,200) -> ok"}
        << 0;
    // Every write to F fails and the combo goes back to entry 0. Choosing 2 again is therefore a
    // change, and it is written again; each refusal emits one message.
    QTest::newRow("refused write: the combo goes back, the next choice is sent again")
        << QStringList{"F:2", "F:2", "F:1"} << QList<int>{0, 0, 0}
        << QStringList{"KV-F/sensor0 setSetting(4,150) -> error",
                       "KV-F/sensor0 setSetting(4,150) -> error",
                       "KV-F/sensor0 setSetting(4,200) -> error"}
        << 3;
    // F's refusal leaves A's remembered entry 2 untouched.
    QTest::newRow("refusal on one camera leaves the other's value")
        << QStringList{"A:2", "F:1", "A"} << QList<int>{2, 0, 2}
        << QStringList{"KV-A/sensor0 setSetting(4,150) -> ok",
                       "KV-F/sensor0 setSetting(4,200) -> error"}
        << 1;
}

void TestCameraInfoView::fanSpeed()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, shown);
    QFETCH(QStringList, writes);
    QFETCH(int, refusals);

    QJsonObject failing = cameraObject("KV-F");
    // This fault makes each setSetting on KV-F be traced as an error.
    failing["faults"] = QJsonArray{QJsonObject{{"op", "setSetting"}, {"effect", "fail"}}};
    // The null first element leaves KV-N without a sensor at index 0.
    QJsonArray noSensor0{QJsonValue::Null, sensor()};
    SimSdk sim(usbScenario({cameraObject("KV-A"), cameraObject("KV-B"),
                            cameraObject("KV-N", {0}, noSensor0), failing}));
    // The indices follow the order in which the cameras were given to the scenario.
    QMap<QString, kv::ICamera*> cameras{{"A", sim.usbCamera(0)}, {"B", sim.usbCamera(1)}, {"N", sim.usbCamera(2)}, {"F", sim.usbCamera(3)}};
    for (kv::ICamera* camera : cameras)
        QVERIFY(camera);

    CameraInfoView view;
    QSignalSpy messages(&view, &CameraInfoView::statusNotification);
    QVERIFY(messages.isValid());
    auto* fan = child<QComboBox>(view, "cmboFanSpeed");
    sim.clearTrace();
    kv::ICamera* current = nullptr;
    QList<int> seen;
    for (const QString& step : steps) {
        kv::ICamera* camera = cameras.value(step.section(':', 0, 0));
        // setCamera is called only when the step names a different camera, so consecutive steps on
        // one camera do not re-read it.
        if (camera != current) {
            view.setCamera(camera);
            current = camera;
        }
        // A step without a colon only shows the camera. With one, setting the index drives the
        // write, and setting the index already current emits nothing.
        if (step.contains(':'))
            fan->setCurrentIndex(step.section(':', 1).toInt());
        seen << fan->currentIndex();
        // After every step, a refusal included, no busy cursor may remain and the combo must be
        // enabled.
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(fan->isEnabled());
    }
    QCOMPARE(sim.traceMatching(QStringLiteral("setSetting")), writes);
    QCOMPARE(seen, shown);
    QCOMPARE(messages.count(), refusals);
    // Each refusal message quotes the error text the camera returned.
    for (const QList<QVariant>& message : qAsConst(messages))
        QCOMPARE(message.at(0).toString(),
                 QStringLiteral("The camera refused the Fan Speed setting: Simulated failure"));
}

void TestCameraInfoView::fanWithoutCameraSendsNothing()
{
    SimSdk sim(usbScenario({cameraObject("KV-A")}));
    QVERIFY(sim.usbCamera());
    sim.clearTrace();

    CameraInfoView view;
    // Changing the fan with no camera writes nothing and leaves no busy cursor.
    child<QComboBox>(view, "cmboFanSpeed")->setCurrentIndex(1);
    QCOMPARE(sim.trace(), QStringList());
    QVERIFY(!QApplication::overrideCursor());

    // Nothing was remembered either: the same entry on a camera is sent.
    view.setCamera(sim.usbCamera());
    child<QComboBox>(view, "cmboFanSpeed")->setCurrentIndex(2);
    child<QComboBox>(view, "cmboFanSpeed")->setCurrentIndex(1);
    // The writes of 150 then 200 show that entry 1 is written to the camera even though it was
    // chosen once before any camera was set.
    QCOMPARE(sim.traceMatching(QStringLiteral("setSetting")),
             (QStringList{"KV-A/sensor0 setSetting(4,150) -> ok",
                          "KV-A/sensor0 setSetting(4,200) -> ok"}));
}

void TestCameraInfoView::firmwareFileRefused_data()
{
    // Rows give the dialog's answer and the single status message expected. An empty answer stands
    // for a cancelled dialog.
    QTest::addColumn<QString>("chosen");   // "<dir>" stands for the temporary folder
    QTest::addColumn<QString>("expected");

    QTest::newRow("dialog cancelled") << QString() << "No file selected. Aborting FPGA update.";
    QTest::newRow("file does not exist")
        << "<dir>/missing.bit"
        << "The file <dir>/missing.bit does not exist. Aborting FPGA update.";
    QTest::newRow("a folder")
        << "<dir>"
        << "<dir> is a folder, not a firmware file. Aborting FPGA update.";
#ifdef Q_OS_UNIX
    // A named pipe would block the window on its first read until a writer came.
    QTest::newRow("a named pipe")
        << "<dir>/pipe.bit"
        << "<dir>/pipe.bit is not an ordinary file (a device or a pipe). Aborting FPGA update.";
    // /dev/zero is a device, so it is refused in the same way as the pipe.
    QTest::newRow("a device")
        << "/dev/zero"
        << "/dev/zero is not an ordinary file (a device or a pipe). Aborting FPGA update.";
#endif
}

void TestCameraInfoView::firmwareFileRefused()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The placeholder is replaced by the real folder in both strings before anything runs.
    chosen.replace(QStringLiteral("<dir>"), dir.path());
    // The message names the file in the system's own spelling (backslashes on Windows).
    expected = QDir::toNativeSeparators(expected.replace(QStringLiteral("<dir>"), dir.path()));
#ifdef Q_OS_UNIX
    // The pipe is created only for its row. mkfifo returning 0 means the pipe exists, readable and
    // writable by its owner.
    if (chosen.endsWith(QLatin1String("pipe.bit")))
        QCOMPARE(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
#endif
    SimSdk sim(usbScenario({cameraObject("KV-A")}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    CameraInfoView view;
    view.setCamera(cam);
    int dialogs = 0;
    // The replacement dialog counts its calls and returns the row's path, so no real dialog opens.
    view.chooseFirmwareFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        ++dialogs;
        return chosen;
    };
    // A state the update would change: it enables "Get From Web".
    child(view, "btnGetFPGAFromWeb")->setEnabled(false);
    QSignalSpy status(&view, &CameraInfoView::statusNotification);
    // A firmwareBusyChanged count of zero shows the update never started.
    QSignalSpy busy(&view, &CameraInfoView::firmwareBusyChanged);
    QVERIFY(status.isValid() && busy.isValid());
    sim.clearTrace();

    QTest::mouseClick(child(view, "btnSelectFileUpdateFPGA"), Qt::LeftButton);
    // Each refused choice must leave one dialog, one message, the choose button enabled, Get From
    // Web still disabled, no busy cursor, and no call to the camera.
    QCOMPARE(dialogs, 1);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(), expected);
    QCOMPARE(busy.count(), 0);
    QVERIFY(child(view, "btnSelectFileUpdateFPGA")->isEnabled());
    QVERIFY(!child(view, "btnGetFPGAFromWeb")->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(sim.trace(), QStringList());
}

void TestCameraInfoView::firmwareWithoutFactoryInterface()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("camera.bit")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // bitFile(0, 200) writes a test firmware file. With the camera's factory set to false, the
    // click must stop with one message and no calls to the camera.
    file.write(bitFile(0, 200));
    file.close();

    QJsonObject camera = cameraObject("KV-A");
    camera["factory"] = false;
    SimSdk sim(usbScenario({camera}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    CameraInfoView view;
    view.setCamera(cam);
    view.chooseFirmwareFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return file.fileName();
    };
    QSignalSpy status(&view, &CameraInfoView::statusNotification);
    QVERIFY(status.isValid());
    sim.clearTrace();
    QTest::mouseClick(child(view, "btnSelectFileUpdateFPGA"), Qt::LeftButton);

    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(),
             QStringLiteral("Program is not capable of updating firmware. Contact support."));
    QVERIFY(child(view, "btnSelectFileUpdateFPGA")->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(sim.trace(), QStringList());
}

void TestCameraInfoView::firmwareDialogArguments()
{
    SimSdk sim(usbScenario({cameraObject("KV-A")}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    CameraInfoView view;
    view.setCamera(cam);
    QWidget* parent = nullptr;
    QString caption, folder, filter;
    // Records what the panel passes to the file dialog. The empty answer then acts as a cancel.
    view.chooseFirmwareFile = [&](QWidget* p, const QString& c, const QString& d,
                                  const QString& f) {
        parent = p;
        caption = c;
        folder = d;
        filter = f;
        return QString();
    };
    QTest::mouseClick(child(view, "btnSelectFileUpdateFPGA"), Qt::LeftButton);
    QCOMPARE(parent, &view);
    QCOMPARE(caption, QStringLiteral("Select an FPGA file to load..."));
    // The start folder is the first download location, or an empty string when there is none,
    // since value(0) returns a default-constructed string.
    QCOMPARE(folder,
             QStandardPaths::standardLocations(QStandardPaths::DownloadLocation).value(0));
    QCOMPARE(filter, QStringLiteral("Quorl FPGA Firmware Files (*.bit)"));
}

void TestCameraInfoView::getFromWeb_data()
{
    QTest::addColumn<bool>("browserOpens");
    // Rows set whether the replaced browser reports success.
    QTest::newRow("browser opens the page") << true;
    // Without a browser the address is shown for copying instead of nothing happening.
    QTest::newRow("no browser: address shown") << false;
}

void TestCameraInfoView::getFromWeb()
{
    QFETCH(bool, browserOpens);
    SimSdk sim(usbScenario({cameraObject("KV-A")}));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);
    CameraInfoView view;
    view.setCamera(cam);
    QList<QUrl> opened;
    // openUrl is replaced so that no browser starts, and its return value tells the panel whether
    // the page opened.
    view.openUrl = [&opened, browserOpens](const QUrl& url) {
        opened << url;
        return browserOpens;
    };
    QList<QPair<QWidget*, QUrl>> shown;
    // showUnopenedAddress must be called only when openUrl reports failure, with the panel as
    // parent and the same address.
    view.showUnopenedAddress = [&shown](QWidget* parent, const QUrl& url) {
        shown.append({parent, url});
    };
    sim.clearTrace();
    QTest::mouseClick(child(view, "btnGetFPGAFromWeb"), Qt::LeftButton);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(shown.size(), browserOpens ? 0 : 1);
    if (!browserOpens) {
        QCOMPARE(shown.at(0).first, &view);
        QCOMPARE(shown.at(0).second, opened.at(0));
    }
    // The address comes from a build macro, and the test also pins its scheme and path.
    QCOMPARE(opened.at(0), QUrl(QStringLiteral(VOZAVI_FIRMWARE_URL)));
    QCOMPARE(opened.at(0).scheme(), QStringLiteral("https"));
    QCOMPARE(opened.at(0).path(), QStringLiteral("/quorl-fpga-firmware/"));
    // Opening the page must make no call to the camera.
    QCOMPARE(sim.trace(), QStringList());
}

// QTEST_MAIN creates a full application object, which the widgets and the override-cursor checks
// need.
QTEST_MAIN(TestCameraInfoView)
#include "tst_camerainfoview.moc"
