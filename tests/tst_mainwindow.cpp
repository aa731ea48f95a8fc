// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its form, the first discovery, the Refresh buttons, selection by click and
// double-click, Enable Logging, the menu actions and the status bar. The cameras are the
// simulator's, configured per test; what the window told them is read from the call trace.

#include "cameraview.h"
#include "mainwindow.h"

#include "buildconfig.h"
#include "camerainfoview.h"
#include "dlgabout.h"
#include "sensorinfoview.h"
#include "simsdk.h"
#include "sdkface.h"

#include <QtTest>

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// Returns a sensor entry that holds only an info object with the given id, for example
// {"info":{"id":2}} for sensor(2).
QJsonObject sensor(int id)
{
    return QJsonObject{{QStringLiteral("info"), QJsonObject{{QStringLiteral("id"), id}}}};
}

// Builds one camera entry for a scenario list from the extra fields the caller passes. For
// example, camera("KV-1001") gives {"serial":"KV-1001","sensors":[{"info":{"id":1}}]}.
QJsonObject camera(const QString& serial, QJsonObject extra = {})
{
    // insert replaces any "serial" key already in extra, so the serial argument wins over one
    // written into the extra fields.
    extra.insert(QStringLiteral("serial"), serial);
    // The default single sensor with id 1 is added only when the caller gave no "sensors" key. A
    // list the caller gave, even an empty one, is kept as given.
    if (!extra.contains(QStringLiteral("sensors")))
        extra.insert(QStringLiteral("sensors"), QJsonArray{sensor(1)});
    return extra;
}

// Puts the two camera lists under the keys "usb" and "network". Rows place entries in them that
// camera() did not build, such as a JSON null or {"sameAs":0}.
QJsonObject scenario(const QJsonArray& usb, const QJsonArray& network)
{
    return QJsonObject{{QStringLiteral("usb"), usb}, {QStringLiteral("network"), network}};
}

// Cameras like the simulator's demo: a USB camera with two sensors, a filter wheel and an AO
// unit, and a network camera with two named wheels and a Wi-Fi configuration.
QJsonObject demoLike()
{
    // The numbers under capabilities, filterWheel and adaptiveOptics are passed to the simulator
    // as they stand; the tests here only need panels for them to exist.
    const QJsonObject usb = camera(
        QStringLiteral("QL-20417"),
        {{QStringLiteral("sensors"), QJsonArray{sensor(1), sensor(2)}},
         {QStringLiteral("capabilities"), QJsonArray{0}},
         {QStringLiteral("filterWheel"), QJsonObject{{QStringLiteral("model"), 18}}},
         {QStringLiteral("adaptiveOptics"), QJsonObject{{QStringLiteral("model"), 2}}}});
    // This camera has no "sensors" key among its extras, so camera() gives it the default single
    // sensor with id 1.
    const QJsonObject network = camera(
        QStringLiteral("GX-30112"),
        {{QStringLiteral("capabilities"), QJsonArray{0, 7}},
         {QStringLiteral("filterWheel"),
          QJsonObject{{QStringLiteral("wheels"), QJsonArray{QStringLiteral("A"), QStringLiteral("B")}}}},
         {QStringLiteral("network"),
          QJsonObject{{QStringLiteral("mode"), 4}, {QStringLiteral("ssid"), QStringLiteral("Dome")}, {QStringLiteral("passphrase"), QStringLiteral("abcdefgh")}, {QStringLiteral("isHex"), false}}}});
    // One camera in each list. As the discovery rows show, the network list is filled last, so the
    // window ends up showing GX-30112 on the WiFi tab.
    return scenario({usb}, {network});
}

// The status texts after a discovery: Ready when at least one camera was listed, NoCameras
// otherwise.
const QString Ready = QStringLiteral("Ready");
const QString NoCameras = QStringLiteral("No cameras found");

// The simulator, a settings store of the test's own and the window on them.
struct Fixture {
    // Members are built in declaration order: sdk from the cameras, then the temporary directory,
    // then the settings file inside it, and the window last. The stored Enable Logging value must
    // be written before the window is made, because beforeDiscovery expects the window to have
    // read it by then.
    explicit Fixture(const QJsonObject& cameras, const QVariant& storedEnableLog = QVariant(),
                     bool withGateway = true)
        : sdk(cameras)
    {
        // An invalid QVariant leaves the "enablelog" key absent, which is the "never chosen" case
        // in the data rows.
        if (storedEnableLog.isValid())
            settings.setValue(QStringLiteral("enablelog"), storedEnableLog);
        // Drops whatever the simulator traced while it was set up, so the trace holds only what
        // the window asked. beforeDiscovery checks that this stays empty until discovery runs.
        sdk.clearTrace();
        // With withGateway false the window gets a null gateway, the case
        // enableLoggingWithoutGateway covers.
        window = std::make_unique<MainWindow>(withGateway ? sdk.gateway() : nullptr, &settings);
    }

    // Searches the window's children recursively by object name and returns nullptr when nothing
    // matches. Several callers dereference the result without checking, so a renamed object fails
    // with a crash rather than a clean test failure.
    template <typename T>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    // Object names as the form gives them; the WiFi list is where network cameras appear.
    QListWidget* usbList() const { return find<QListWidget>("listUsbDevices"); }
    QListWidget* wifiList() const { return find<QListWidget>("listWifiDevices"); }
    QTabWidget* tabs() const { return find<QTabWidget>("tabsDevices"); }
    QWidget* view() const { return find<QWidget>("widgetDeviceDetails"); }
    // Reads the permanent label inside the status bar, not QStatusBar::currentMessage. It gives an
    // empty string until the window writes to it.
    QString status() const { return find<QLabel>("statusLabel")->text(); }
    QAction* action(const char* name) const { return find<QAction>(name); }

    // The serial number the camera view's information panel shows.
    QString shownSerial() const
    {
        // Looks only inside the camera view. Its text is empty when no camera is shown, as in the
        // "no camera" discovery row.
        return view()->findChild<QLineEdit*>(QStringLiteral("txtSerialNumber"))->text();
    }

    // Runs the first discovery at once instead of a second after construction.
    void discover()
    {
        // Stopping the single-shot timer first keeps it from firing later, during some event
        // processing, and running discovery a second time.
        find<QTimer>("appReadyTimer")->stop();
        // invokeMethod by name with the default connection calls on_appReady directly on this
        // thread. So the whole discovery has finished when discover() returns, and no event loop
        // is needed.
        QMetaObject::invokeMethod(window.get(), "on_appReady");
    }

    // Trace lines look like "KV-1001 setActive(1)". The leading space in the pattern matches after
    // any serial, including an empty one, where the line is " setActive(0)".
    QStringList activeCalls() const
    {
        return sdk.trace().filter(QRegularExpression(QStringLiteral(" setActive\\(")));
    }

    // Collects the item texts in row order, so comparisons check the listing order as well as the
    // contents.
    static QStringList texts(const QListWidget* list)
    {
        QStringList result;
        for (int i = 0; i < list->count(); ++i)
            result << list->item(i)->text();
        return result;
    }

    // Declaration order matters. settings is built from dir's path, so dir must come before it.
    // The members are destroyed in reverse, so the window goes before the settings and the
    // simulator it uses.
    SimSdk sdk;
    QTemporaryDir dir;
    // An INI file in the test's own temporary directory, so no test reads or changes the user's
    // stored settings. The file goes away with dir.
    QSettings settings{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    // Held by unique_ptr, so statusWhileQuerying can replace the window and
    // destructionLeavesCameraActive can destroy it while the simulator lives on.
    std::unique_ptr<MainWindow> window;
};

// Sets an environment variable for the span of a test and restores it afterwards.
class EnvironmentGuard {
public:
    // Records both the old value and whether it was set at all: qgetenv gives an empty array both
    // for an unset variable and for one set to an empty value, and wasSet_ tells the two apart.
    EnvironmentGuard(const char* name, const QByteArray& value)
        : name_(name), saved_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    // Puts back the earlier value, or removes the variable when there was none, so later tests in
    // the same process see the environment unchanged.
    ~EnvironmentGuard()
    {
        if (wasSet_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    // Copying is disabled, so exactly one object restores the variable.
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    // Keeps the caller's pointer, not a copy. The string must outlive the guard, which holds for
    // the literal that driverVersion passes.
    const char* name_;
    QByteArray saved_;
    bool wasSet_;
};

// A gateway that passes every call on to the simulator's and notes, for each camera query, the
// status text the window shows while the query runs.
class StatusWatchingGateway final : public kv::IGateway {
public:
    // sdk_ is borrowed: the simulator owns the real gateway and must outlive this object.
    explicit StatusWatchingGateway(kv::IGateway* sdk) : sdk_(sdk) { }

    // The gateway as the window holds it, with the SDK objects' own face.
    kv::IGateway* handle() { return face.as<kv::IGateway>(); }

    // The calls the tests do not watch are passed on unchanged, so the simulator's trace reads as
    // it would without the wrapper.
    void reserved0() override { sdk_->reserved0(); }
    void reserved1() override { sdk_->reserved1(); }
    void reserved2() override { sdk_->reserved2(); }
    // The note is taken before the call is forwarded. It therefore records the text the window had
    // set in the status label just before it asked for the cameras.
    void queryUsbCameras() override
    {
        note(QStringLiteral("usb"));
        sdk_->queryUsbCameras();
    }
    unsigned int getUsbCameraCount() override { return sdk_->getUsbCameraCount(); }
    kv::ICamera* getUsbCamera(unsigned int index) override { return sdk_->getUsbCamera(index); }
    void queryNetworkCameras() override
    {
        note(QStringLiteral("network"));
        sdk_->queryNetworkCameras();
    }
    void reserved7() override { sdk_->reserved7(); }
    unsigned int getNetworkCameraCount() override { return sdk_->getNetworkCameraCount(); }
    void reserved9() override { sdk_->reserved9(); }
    kv::ICamera* getNetworkCamera(unsigned int index) override
    {
        return sdk_->getNetworkCamera(index);
    }

    QPointer<QLabel> status;
    // One entry per query, in the order they ran, for example "usb: Querying USB Cameras...".
    QStringList seen;

private:
    // Formats the entry as "<query>: <status text>", which statusWhileQuerying_data matches
    // exactly.
    void note(const QString& query)
    {
        seen << query + QStringLiteral(": ") + (status ? status->text() : QStringLiteral("<none>"));
    }

    kv::IGateway* sdk_;
    // Declared after sdk_, so it is built last and wraps an object whose other members already
    // exist.
    sdkface::Face<kv::IGateway> face{*this};
};

// Gives the policies as their enum key names, plus the two stretches as numbers. For example,
// label_2 gives {"Minimum", "Preferred", "0", "0"}, which can be compared with a string list.
QStringList sizePolicyOf(const QWidget* widget)
{
    const QSizePolicy policy = widget->sizePolicy();
    // QMetaEnum::fromType works here because QSizePolicy::Policy is registered with Qt's
    // meta-object system, so valueToKey turns a policy value into its key name.
    const QMetaEnum policies = QMetaEnum::fromType<QSizePolicy::Policy>();
    return {QLatin1String(policies.valueToKey(policy.horizontalPolicy())),
            QLatin1String(policies.valueToKey(policy.verticalPolicy())),
            QString::number(policy.horizontalStretch()),
            QString::number(policy.verticalStretch())};
}

}   // namespace

// Most checks are data-driven. Each slot ending in _data fills rows, and Qt Test runs the slot of
// the same name once per row.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void form_data();
    void form();
    void layouts_data();
    void layouts();
    void tabsMenusAndFocus();
    void driverVersion_data();
    void driverVersion();
    void titleSuffix_data();
    void titleSuffix();
    void beforeDiscovery_data();
    void beforeDiscovery();
    void firstDiscoveryAfterOneSecond();
    void discovery_data();
    void discovery();
    void statusWhileQuerying_data();
    void statusWhileQuerying();
    void refreshButtons_data();
    void refreshButtons();
    void selectByMouse_data();
    void selectByMouse();
    void selectByKeyboard_data();
    void selectByKeyboard();
    void placement_data();
    void placement();
    void remembersPlace();
    void fitsSmallScreens_data();
    void fitsSmallScreens();
    void keyboardReachesEveryControl();
    void enableLogging_data();
    void enableLogging();
    void enableLoggingWithoutGateway();
    void getSupport_data();
    void getSupport();
    void about();
    void closeAction();
    void statusRelay();
    void longStatusKeepsWindowOnScreen();
    void destructionLeavesCameraActive();
};

// Each row names a form object, its expected class, and one property with its value. An empty
// property checks only the class.
void TestMainWindow::form_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");

    // The row is named "<object> <property>", or "<object> class" when the property is empty, so a
    // failure names the object and the property at once.
    auto row = [](const char* object, const char* className, const char* property,
                  const QVariant& value) {
        QTest::addRow("%s %s", object, *property ? property : "class")
            << QString::fromLatin1(object) << QString::fromLatin1(className)
            << QString::fromLatin1(property) << value;
    };
    row("actionAbout_VXLO_Gen_3", "QAction", "text", QStringLiteral("&About VA Vozavi"));
    row("actionAbout_VXLO_Gen_3", "QAction", "shortcut", QKeySequence(QStringLiteral("F1")));
    row("actionGet_Support", "QAction", "text", QStringLiteral("&Get Support ..."));
    row("actionGet_Support", "QAction", "shortcut", QKeySequence());
    row("actionClose", "QAction", "text", QStringLiteral("&Close"));
    row("actionClose", "QAction", "shortcut", QKeySequence(QStringLiteral("Ctrl+Q")));
    row("actionEnable_Logging", "QAction", "text", QStringLiteral("Enable &Logging"));
    row("actionEnable_Logging", "QAction", "checkable", true);
    row("actionActivity_Log", "QAction", "text", QStringLiteral("&Activity Log"));
    row("actionActivity_Log", "QAction", "shortcut", QKeySequence(QStringLiteral("Ctrl+L")));
    row("actionNight_Vision", "QAction", "text", QStringLiteral("&Night Vision"));
    row("actionNight_Vision", "QAction", "checkable", true);
    row("actionNight_Vision", "QAction", "shortcut",
        QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    row("actionSave_Support_Report", "QAction", "text",
        QStringLiteral("&Save Support Report..."));
    row("actionSave_Camera_Twin", "QAction", "text", QStringLiteral("Save Camera &Twin..."));
    // A QVariant() value goes with an empty property: these rows check the class only.
    row("centralWidget", "QWidget", "", QVariant());
    row("label_2", "QLabel", "text", QStringLiteral("Driver Version"));
    row("line_2", "QFrame", "frameShape", int(QFrame::HLine));
    row("line_2", "QFrame", "frameShadow", int(QFrame::Sunken));
    row("txtDriverVersion", "QLineEdit", "readOnly", true);
    row("label", "QLabel", "text", QStringLiteral("Devices"));
    row("line", "QFrame", "frameShape", int(QFrame::HLine));
    row("line", "QFrame", "frameShadow", int(QFrame::Sunken));
    // The form opens on the second tab, the WiFi one; beforeDiscovery checks the same index before
    // any camera is found.
    row("tabsDevices", "QTabWidget", "currentIndex", 1);
    row("tabUsb", "QWidget", "", QVariant());
    row("listUsbDevices", "QListWidget", "", QVariant());
    row("btnRefreshUsb", "QPushButton", "text", QStringLiteral("Refresh Camera &List"));
    row("tabNet", "QWidget", "", QVariant());
    row("listWifiDevices", "QListWidget", "", QVariant());
    row("btnRefreshWiFi", "QPushButton", "text", QStringLiteral("Refresh Camera &List"));
    // The camera view starts disabled; discovery enables it, and the discovery test expects it
    // enabled in every case.
    row("widgetDeviceDetails", "CameraView", "enabled", false);
    // The camera view scrolls, so that the window fits small screens.
    row("scrollDeviceDetails", "QScrollArea", "widgetResizable", true);
    // The menu bar is 900 pixels wide, the form's width, which is also the preferred window size
    // that remembersPlace checks.
    row("menuBar", "QMenuBar", "geometry", QRect(0, 0, 900, 20));
    row("menuFile", "QMenu", "title", QStringLiteral("&File"));
    row("menuView", "QMenu", "title", QStringLiteral("&View"));
    row("menuHelp", "QMenu", "title", QStringLiteral("&Help"));
    row("statusBar", "QStatusBar", "", QVariant());
}

// Builds a fresh window for each row, so the property values are those from construction, before
// any discovery.
void TestMainWindow::form()
{
    QFETCH(QString, object);
    QFETCH(QString, className);
    QFETCH(QString, property);
    QFETCH(QVariant, value);

    Fixture f(scenario({}, {}));
    // findChild searches only below the window, so the window's own object name is matched against
    // the window itself first.
    QObject* found = object == f.window->objectName()
                       ? f.window.get()
                       : f.window->findChild<QObject*>(object);
    QVERIFY2(found, qPrintable(object));
    // className() gives the most derived class, so a row expecting CameraView fails if the form
    // only made a plain QWidget.
    QCOMPARE(QString::fromLatin1(found->metaObject()->className()), className);
    if (property.isEmpty())
        return;   // the class is all the form gives
    QVariant actual = found->property(property.toLatin1().constData());
    // Enum properties such as frameShape come back as enum-typed variants. They are turned into
    // int so they compare equal to the row's int, for example int(QFrame::HLine).
    if (value.userType() == QMetaType::Int && actual.userType() != QMetaType::Int)
        actual = actual.toInt();
    QCOMPARE(actual, value);
}

// Each row gives a box layout's spacing, its margins (left, top, right, bottom), the names of its
// items in order and their stretch factors.
void TestMainWindow::layouts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QList<int>>("margins");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QList<int>>("stretches");

    // Margins of 11 on every side, for the outer layout and the layouts inside the two tabs.
    const QList<int> eleven{11, 11, 11, 11};
    // Items by object name; a nested layout by its name too.
    QTest::newRow("horizontalLayout") << "horizontalLayout" << 6 << eleven
                                      << QStringList{"vlayoutDevices", "vlayoutCamera"} << QList<int>{2, 6};
    // Above the scrolling camera view, the heading of the camera it shows, while the view has
    // scrolled its own heading out of sight.
    QTest::newRow("vlayoutCamera") << "vlayoutCamera" << 0 << QList<int>{0, 0, 0, 0}
                                   << QStringList{"lblCameraHeading", "scrollDeviceDetails"} << QList<int>{0, 0};
    // The left column holds the driver version heading row, the version field, the devices heading
    // row and the tabs, all with zero stretch.
    QTest::newRow("vlayoutDevices") << "vlayoutDevices" << 6 << QList<int>{0, 0, 0, 0}
                                    << QStringList{"horizontalLayout_3", "txtDriverVersion", "horizontalLayout_2",
                                                   "tabsDevices"}
                                    << QList<int>{0, 0, 0, 0};
    // A heading label and a horizontal line beside it; horizontalLayout_2 below does the same for
    // "Devices", but gives its line a stretch of 2.
    QTest::newRow("horizontalLayout_3") << "horizontalLayout_3" << 6 << QList<int>{0, 0, 0, 0}
                                        << QStringList{"label_2", "line_2"} << QList<int>{0, 0};
    QTest::newRow("horizontalLayout_2") << "horizontalLayout_2" << 6 << QList<int>{0, 0, 0, 0}
                                        << QStringList{"label", "line"} << QList<int>{0, 2};
    QTest::newRow("verticalLayout_3") << "verticalLayout_3" << 6 << eleven
                                      << QStringList{"listUsbDevices", "btnRefreshUsb"} << QList<int>{0, 0};
    QTest::newRow("verticalLayout_4") << "verticalLayout_4" << 6 << eleven
                                      << QStringList{"listWifiDevices", "btnRefreshWiFi"} << QList<int>{0, 0};
}

// Looks up the layout by object name below the window, then lists what it holds.
void TestMainWindow::layouts()
{
    QFETCH(QString, layout);
    QFETCH(int, spacing);
    QFETCH(QList<int>, margins);
    QFETCH(QStringList, items);
    QFETCH(QList<int>, stretches);

    Fixture f(scenario({}, {}));
    auto* box = f.window->findChild<QBoxLayout*>(layout);
    QVERIFY(box);
    QCOMPARE(box->spacing(), spacing);
    const QMargins m = box->contentsMargins();
    QCOMPARE((QList<int>{m.left(), m.top(), m.right(), m.bottom()}), margins);
    QStringList names;
    QList<int> actualStretches;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem* item = box->itemAt(i);
        // An item is named after its widget, else after its nested layout, else with an empty
        // string, as a spacer would be.
        names << (item->widget()   ? item->widget()->objectName()
                  : item->layout() ? item->layout()->objectName()
                                   : QString());
        // stretch(i) is read by index, so the stretch list lines up with the item list.
        actualStretches << box->stretch(i);
    }
    QCOMPARE(names, items);
    QCOMPARE(actualStretches, stretches);
}

// The tab titles, the menu contents and their order, the status label's place and the focus order,
// all checked on a window before discovery.
void TestMainWindow::tabsMenusAndFocus()
{
    Fixture f(scenario({}, {}));
    QTabWidget* tabs = f.tabs();
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("tabUsb"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("USB"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("tabNet"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("WiFi"));

    // A separator shows as "-" and a submenu as its menu's object name, so one list describes a
    // menu bar or a menu alike.
    auto actionNames = [](const QWidget* widget) {
        QStringList names;
        for (QAction* action : widget->actions())
            names << (action->isSeparator() ? QStringLiteral("-")
                      : action->menu()      ? action->menu()->objectName()
                                            : action->objectName());
        return names;
    };
    QCOMPARE(actionNames(f.find<QMenuBar>("menuBar")),
             (QStringList{"menuFile", "menuView", "menuHelp"}));
    QCOMPARE(actionNames(f.find<QMenu>("menuFile")),
             (QStringList{"actionEnable_Logging", "actionClose"}));
    QCOMPARE(actionNames(f.find<QMenu>("menuHelp")),
             (QStringList{"actionGet_Support", "actionSave_Support_Report",
                          "actionSave_Camera_Twin", "-",
                          "actionAbout_VXLO_Gen_3"}));
    QCOMPARE(actionNames(f.find<QMenu>("menuView")),
             (QStringList{"actionActivity_Log", "actionNight_Vision"}));
    QCOMPARE(f.window->statusBar()->objectName(), QStringLiteral("statusBar"));
    QCOMPARE(f.window->centralWidget()->objectName(), QStringLiteral("centralWidget"));
    QCOMPARE(f.find<QLabel>("statusLabel")->parentWidget(), f.window->statusBar());
    // Nothing has written to the status label before discovery.
    QCOMPARE(f.status(), QString());

    // The required relative order among these widgets only; other widgets in the focus chain are
    // passed over.
    const QStringList order{"txtDriverVersion", "tabsDevices", "listWifiDevices",
                            "btnRefreshWiFi", "listUsbDevices", "btnRefreshUsb"};
    QStringList chain;
    QWidget* start = f.find<QWidget>("txtDriverVersion");
    QWidget* widget = start;
    // Walks the focus chain from the version field until it comes back to it or ends. Each listed
    // widget is recorded only at its first visit.
    do {
        if (order.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget && widget != start);
    QCOMPARE(chain, order);

    // label_2 keeps its width while line_2 takes the free room (horizontal stretch 1) at a fixed
    // height.
    QCOMPARE(sizePolicyOf(f.find<QWidget>("label_2")),
             (QStringList{"Minimum", "Preferred", "0", "0"}));
    QCOMPARE(sizePolicyOf(f.find<QWidget>("line_2")), (QStringList{"Preferred", "Fixed", "1", "0"}));
}

// The first column names a file in the test fixtures' pe folder to plant as the SDK file, and the
// second the version text the window should show. An empty file name plants nothing and expects an
// empty field.
void TestMainWindow::driverVersion_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("version");

    QTest::newRow("installed SDK") << "version-x64.dll"
                                   << "10.0.19041.1";
    QTest::newRow("32-bit SDK file") << "version-x86.dll"
                                     << "65535.65534.256.1";
    QTest::newRow("SDK file without version") << "noversion-x64.dll"
                                              << "";
    QTest::newRow("no SDK file") << ""
                                 << "";
}

// The installed SDK file's version, read from the system folder (under the Wine prefix here).
void TestMainWindow::driverVersion()
{
    // Each row gets its own prefix directory, so a file planted by one row cannot reach another.
    QFETCH(QString, installed);
    QFETCH(QString, version);
#ifdef Q_OS_WIN
    // Windows reads the system folder itself (tests/windows, winsdk); a file planted in the
    // System32 of the Wine prefix the suite shares would reach every other test's programs.
    if (!installed.isEmpty())
        QSKIP("only the Linux build reads the SDK file from a Wine prefix");
#endif

    // The prefix gets the drive_c/windows/system32 folder that the window looks in under
    // WINEPREFIX.
    QTemporaryDir prefix;
    const QString system32 = prefix.filePath(QStringLiteral("drive_c/windows/system32"));
    QVERIFY(QDir().mkpath(system32));
    // The name the SDK file is expected under in that folder.
    const QString sdkFile = system32 + QStringLiteral("/kvapi.dll");
    if (!installed.isEmpty())
        QVERIFY(QFile::copy(QStringLiteral(VOZAVI_TEST_FIXTURES "/pe/") + installed, sdkFile));
    // Set before the Fixture below, because the window reads the version while it is being built.
    // Being declared earlier, the guard also outlives the window.
    const EnvironmentGuard guard("WINEPREFIX", QFile::encodeName(prefix.path()));

    // A camera is present, so the later discovery runs through a full listing while the version
    // must stay put.
    Fixture f(scenario({camera("KV-1001")}, {}));
    QCOMPARE(f.find<QLineEdit>("txtDriverVersion")->text(), version);

    // Read once: a later change of the file shows only at the next start.
    QFile::remove(sdkFile);
    // A discovery after the file has been removed still shows the version read at construction.
    f.discover();
    QCOMPARE(f.find<QLineEdit>("txtDriverVersion")->text(), version);
}

// Rows pin down the suffix rule: x86_64 and arm64 give " (x64)", while i386, arm, a name with 6
// and 4 apart, and an empty name all give " (x86)".
void TestMainWindow::titleSuffix_data()
{
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QString>("suffix");

    QTest::newRow("x86_64") << "x86_64"
                            << " (x64)";
    QTest::newRow("arm64") << "arm64"
                           << " (x64)";
    QTest::newRow("i386") << "i386"
                          << " (x86)";
    QTest::newRow("arm") << "arm"
                         << " (x86)";
    QTest::newRow("6 and 4 apart") << "m68k-4"
                                   << " (x86)";
    QTest::newRow("empty") << ""
                           << " (x86)";
}

// The first check tests the free function on the row's name. The title check uses the architecture
// the test binary was built for, so it gives the same result on every row.
void TestMainWindow::titleSuffix()
{
    QFETCH(QString, architecture);
    QFETCH(QString, suffix);

    QCOMPARE(architectureSuffix(architecture), suffix);

    Fixture f(scenario({}, {}));
    QCOMPARE(f.window->windowTitle(),
             QStringLiteral("VA Vozavi :: Camera Detection/Configuration")
                 + architectureSuffix(QSysInfo::buildCpuArchitecture()));
}

// The stored Enable Logging value, if any, and whether the menu item should start checked. Only a
// stored true checks it.
void TestMainWindow::beforeDiscovery_data()
{
    QTest::addColumn<QVariant>("storedEnableLog");
    QTest::addColumn<bool>("checked");

    QTest::newRow("logging never chosen") << QVariant() << false;
    QTest::newRow("logging off") << QVariant(false) << false;
    QTest::newRow("logging on") << QVariant(true) << true;
}

// Everything here is checked right after construction, before the one-second timer has fired.
void TestMainWindow::beforeDiscovery()
{
    QFETCH(QVariant, storedEnableLog);
    QFETCH(bool, checked);

    // Cameras on both lists, so empty lists afterwards show that no discovery ran, not that none
    // was found.
    Fixture f(scenario({camera("KV-1001")}, {camera("KV-2001")}), storedEnableLog);
    QCOMPARE(f.action("actionEnable_Logging")->isChecked(), checked);
    // Neither the check mark nor anything else talks to the SDK before the first second is over.
    QCOMPARE(f.sdk.trace(), QStringList());
    QCOMPARE(f.usbList()->count(), 0);
    QCOMPARE(f.wifiList()->count(), 0);
    QVERIFY(!f.view()->isEnabled());
    // Still the WiFi tab that the form opens on.
    QCOMPARE(f.tabs()->currentIndex(), 1);

    // The first discovery is held by a single-shot timer named appReadyTimer with a 1000 ms
    // interval, started during construction.
    auto* timer = f.find<QTimer>("appReadyTimer");
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), 1000);
}

// Checks that the timer itself starts discovery, rather than calling the slot as discover() does.
void TestMainWindow::firstDiscoveryAfterOneSecond()
{
    Fixture f(scenario({camera("KV-1001")}, {}));
    auto* timer = f.find<QTimer>("appReadyTimer");
    // The same timer, without the second's wait.
    timer->start(0);
    QTRY_COMPARE(f.status(), Ready);
    QCOMPARE(Fixture::texts(f.usbList()), QStringList{"KV-1001"});
    // Being single-shot, the timer is inactive once it has fired.
    QVERIFY(!timer->isActive());
}

// Each "seen" entry pairs a query with the status text shown while it ran. The first discovery
// shows a querying message before each query, and "after" is the text once everything has
// finished.
void TestMainWindow::statusWhileQuerying_data()
{
    QTest::addColumn<QJsonObject>("cameras");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QString>("after");

    const QString usb = QStringLiteral("usb: Querying USB Cameras...");
    const QString network = QStringLiteral("network: Querying Network Cameras...");
    const QJsonObject one = scenario({camera("KV-1001")}, {});
    QTest::newRow("first discovery, no camera")
        << scenario({}, {}) << "discover" << QStringList{usb, network} << NoCameras;
    QTest::newRow("first discovery, a usb camera")
        << one << "discover" << QStringList{usb, network} << Ready;
    QTest::newRow("first discovery, a network camera")
        << scenario({}, {camera("KV-2001")}) << "discover" << QStringList{usb, network} << Ready;
    // The Refresh buttons leave the status as it was.
    QTest::newRow("refresh usb") << one << "btnRefreshUsb" << QStringList{"usb: Ready"} << Ready;
    // As with the USB button, the status the discovery left is what shows while the query runs,
    // and it is still there afterwards.
    QTest::newRow("refresh network")
        << one << "btnRefreshWiFi" << QStringList{"network: Ready"} << Ready;
}

// Rebuilds the window on a watching gateway, so the test can see what the status label showed at
// the moment of each query.
void TestMainWindow::statusWhileQuerying()
{
    QFETCH(QJsonObject, cameras);
    QFETCH(QString, action);
    QFETCH(QStringList, seen);
    QFETCH(QString, after);

    // The Fixture first builds a window on the simulator's gateway directly; that window is
    // replaced two lines down.
    Fixture f(cameras);
    StatusWatchingGateway gateway(f.sdk.gateway());
    // Assigning to the unique_ptr destroys the first window. The new one uses the same settings
    // and gets the wrapper's handle instead of the simulator's gateway.
    f.window = std::make_unique<MainWindow>(gateway.handle(), &f.settings);
    // The label exists only once the window does, so it is wired up here, before discovery queries
    // anything.
    gateway.status = f.find<QLabel>("statusLabel");
    QVERIFY(gateway.status);
    f.discover();
    // For the button rows, the notes from the first discovery are dropped, so only the click's
    // queries are compared.
    if (action != QLatin1String("discover")) {
        gateway.seen.clear();
        // click() emits the button's signals at once, so the query has run when it returns.
        f.find<QPushButton>(action.toLatin1().constData())->click();
    }
    QCOMPARE(gateway.seen, seen);
    QCOMPARE(f.status(), after);
}

// A row gives the cameras, the expected list contents, the final status, the current tab, the
// serial shown, the setActive calls in order, and optionally a serial that must have been asked
// nothing but isAvailable.
void TestMainWindow::discovery_data()
{
    QTest::addColumn<QJsonObject>("cameras");
    QTest::addColumn<QStringList>("usbItems");
    QTest::addColumn<QStringList>("wifiItems");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("activeCalls");
    QTest::addColumn<QString>("untouched");

    const QJsonObject usb = camera("KV-1001");
    const QJsonObject net = camera("KV-2001");
    // A camera reporting itself unavailable, and one whose connectionManager is off, which the
    // rows below expect never to get a setActive call.
    const QJsonObject gone = camera("KV-9009", {{"available", false}});
    const QJsonObject plain = camera("KV-3001", {{"connectionManager", false}});

    // Traced order: KV-1001 is found and set to 0, then shown and set to 1. KV-2001 is found and
    // set to 0, then KV-1001 is set back to 0 and KV-2001, first in the list filled last, is set
    // to 1.
    QTest::newRow("usb and network camera")
        << scenario({usb}, {net}) << QStringList{"KV-1001"} << QStringList{"KV-2001"} << Ready
        << 1 << "KV-2001"
        << QStringList{"KV-1001 setActive(0)", "KV-1001 setActive(1)", "KV-2001 setActive(0)",
                       "KV-1001 setActive(0)", "KV-2001 setActive(1)"}
        << QString();
    QTest::newRow("usb camera only")
        << scenario({usb}, {}) << QStringList{"KV-1001"} << QStringList() << Ready << 0
        << "KV-1001" << QStringList{"KV-1001 setActive(0)", "KV-1001 setActive(1)"}
        << QString();
    QTest::newRow("network camera only")
        << scenario({}, {net}) << QStringList() << QStringList{"KV-2001"} << Ready << 1
        << "KV-2001" << QStringList{"KV-2001 setActive(0)", "KV-2001 setActive(1)"}
        << QString();
    // Both found cameras are set to 0 before the first one in the list is set to 1.
    QTest::newRow("two usb cameras, the first selected")
        << scenario({usb, camera("KV-1002")}, {}) << QStringList{"KV-1001", "KV-1002"}
        << QStringList() << Ready << 0 << "KV-1001"
        << QStringList{"KV-1001 setActive(0)", "KV-1002 setActive(0)", "KV-1001 setActive(1)"}
        << QString();
    // With nothing found, the WiFi tab stays current, nothing is shown and no camera is told
    // anything.
    QTest::newRow("no camera") << scenario({}, {}) << QStringList() << QStringList()
                               << NoCameras << 1 << QString() << QStringList() << QString();
    // The unavailable camera comes first in the list, yet it is left out and gets no setActive
    // call; the camera after it is listed and shown as usual.
    QTest::newRow("unavailable camera neither listed nor told")
        << scenario({gone, usb}, {}) << QStringList{"KV-1001"} << QStringList() << Ready << 0
        << "KV-1001" << QStringList{"KV-1001 setActive(0)", "KV-1001 setActive(1)"}
        << "KV-9009";
    QTest::newRow("only an unavailable camera")
        << scenario({}, {gone}) << QStringList() << QStringList() << NoCameras << 1 << QString()
        << QStringList() << "KV-9009";
    // The entry {"sameAs":0} stands for the camera at index 0 appearing a second time; it is
    // listed and told once.
    QTest::newRow("same camera at two indices listed once")
        << scenario({usb, QJsonObject{{"sameAs", 0}}}, {}) << QStringList{"KV-1001"}
        << QStringList() << Ready << 0 << "KV-1001"
        << QStringList{"KV-1001 setActive(0)", "KV-1001 setActive(1)"} << QString();
    // A null entry at index 0 does not stop the camera after it from being listed and shown.
    QTest::newRow("null camera skipped")
        << scenario({QJsonValue::Null, usb}, {}) << QStringList{"KV-1001"} << QStringList()
        << Ready << 0 << "KV-1001"
        << QStringList{"KV-1001 setActive(0)", "KV-1001 setActive(1)"} << QString();
    // The camera without a connection manager is still listed and shown, but gets no setActive
    // call at all.
    QTest::newRow("camera without connection manager")
        << scenario({plain}, {}) << QStringList{"KV-3001"} << QStringList() << Ready << 0
        << "KV-3001" << QStringList() << QString();
    // An empty serial is listed as an empty item. Its trace lines begin with the space before
    // setActive.
    QTest::newRow("empty serial number")
        << scenario({camera(QString())}, {}) << QStringList{QString()} << QStringList() << Ready
        << 0 << QString() << QStringList{" setActive(0)", " setActive(1)"} << QString();
}

// Runs the first discovery at once and checks the lists, status, tab, view and traced calls
// against the row.
void TestMainWindow::discovery()
{
    QFETCH(QJsonObject, cameras);
    QFETCH(QStringList, usbItems);
    QFETCH(QStringList, wifiItems);
    QFETCH(QString, status);
    QFETCH(int, tab);
    QFETCH(QString, shown);
    QFETCH(QStringList, activeCalls);
    QFETCH(QString, untouched);

    Fixture f(cameras);
    f.discover();

    QCOMPARE(Fixture::texts(f.usbList()), usbItems);
    QCOMPARE(Fixture::texts(f.wifiList()), wifiItems);
    QCOMPARE(f.status(), status);
    QCOMPARE(f.tabs()->currentIndex(), tab);
    // A camera is shown whenever either list has an item.
    const bool selected = !usbItems.isEmpty() || !wifiItems.isEmpty();
    // Without a camera the view shows what to check instead of panels: readable, not greyed.
    QVERIFY(f.view()->isEnabled());
    // The view's message text is empty while a camera is shown, and the no-camera help otherwise.
    QCOMPARE(qobject_cast<CameraView*>(f.view())->messageText(),
             selected ? QString() : CameraView::noCameraHelp());
    QCOMPARE(f.shownSerial(), shown);
    QCOMPARE(f.activeCalls(), activeCalls);

    // The first item of the list that was filled last is the marked one.
    QListWidget* list = wifiItems.isEmpty() ? f.usbList() : f.wifiList();
    // The check runs only when that list has items, since the rows without cameras leave both
    // lists empty.
    if (list->count() > 0)
        QVERIFY(list->item(0)->isSelected());

    // Collects every trace line for that serial, cut before the "(", so a line such as "KV-9009
    // isAvailable(...)" counts as "KV-9009 isAvailable". Exactly one such line is expected.
    if (!untouched.isEmpty()) {
        // Asked whether it is available, and nothing else.
        QStringList told;
        for (const QString& line : f.sdk.trace()) {
            if (line.startsWith(untouched + QLatin1Char(' ')))
                told << line.section(QLatin1Char('('), 0, 0);
        }
        // Any second isAvailable or any other call on that camera makes this list longer and fails
        // the row.
        QCOMPARE(told, QStringList{untouched + QStringLiteral(" isAvailable")});
    }
}

// Rows list the Refresh buttons to click after the first discovery, then the setActive calls, tab,
// shown serial and USB list contents expected after the clicks.
void TestMainWindow::refreshButtons_data()
{
    QTest::addColumn<QJsonObject>("cameras");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("activeCalls");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("usbItems");

    const QJsonObject usb = camera("KV-1001");
    const QJsonObject net = camera("KV-2001");
    // Found by the first query only, or only from the second query on.
    // Asked by the discovery, then by the view that shows it; gone from the next discovery on.
    auto availableOnce = [](const QString& serial) {
        // The third isAvailable call on this camera fails. Discovery makes the first, the view the
        // second, and the next refresh the third, so the camera drops out at that refresh.
        return camera(serial, {{"faults", QJsonArray{QJsonObject{
                                              {"op", "isAvailable"}, {"nth", 3}, {"effect", "fail"}}}}});
    };
    auto availableLater = [](const QString& serial) {
        // The first isAvailable call fails, so the first discovery misses the camera and a later
        // query finds it.
        return camera(serial, {{"faults", QJsonArray{QJsonObject{
                                              {"op", "isAvailable"}, {"nth", 1}, {"effect", "fail"}}}}});
    };
    const QString refreshUsb = QStringLiteral("btnRefreshUsb");
    const QString refreshWiFi = QStringLiteral("btnRefreshWiFi");

    // The USB refresh sets the found USB camera and the shown network camera to 0, then shows
    // KV-1001 and switches to the USB tab.
    QTest::newRow("usb refresh selects the usb camera")
        << scenario({usb}, {net}) << QStringList{refreshUsb}
        << QStringList{"KV-1001 setActive(0)", "KV-2001 setActive(0)", "KV-1001 setActive(1)"}
        << 0 << "KV-1001" << QStringList{"KV-1001"};
    // Finding no USB camera changes nothing: no calls, and the network camera stays shown on the
    // WiFi tab.
    QTest::newRow("usb refresh without usb cameras keeps the network camera")
        << scenario({}, {net}) << QStringList{refreshUsb} << QStringList() << 1 << "KV-2001"
        << QStringList();
    // KV-2001 is set to 0 twice, once as found by the query and once as the camera shown before,
    // then set to 1. The USB list keeps KV-1001.
    QTest::newRow("wifi refresh reselects the network camera")
        << scenario({usb}, {net}) << QStringList{refreshWiFi}
        << QStringList{"KV-2001 setActive(0)", "KV-2001 setActive(0)", "KV-2001 setActive(1)"}
        << 1 << "KV-2001" << QStringList{"KV-1001"};
    // Mirror of the USB case: an empty network query leaves the USB camera shown.
    QTest::newRow("wifi refresh without network cameras keeps the usb camera")
        << scenario({usb}, {}) << QStringList{refreshWiFi} << QStringList() << 0 << "KV-1001"
        << QStringList{"KV-1001"};
    // A camera the list no longer finds leaves the view at once and is told so.
    QTest::newRow("vanished camera leaves the view")
        << scenario({availableOnce("KV-1001")}, {}) << QStringList{refreshUsb}
        << QStringList{"KV-1001 setActive(0)"} << 0 << "" << QStringList();
    // The USB refresh drops KV-1001 and tells it setActive(0). The WiFi refresh then finds KV-2001
    // for the first time and shows it.
    QTest::newRow("vanished camera, then another is found")
        << scenario({availableOnce("KV-1001")}, {availableLater("KV-2001")})
        << QStringList{refreshUsb, refreshWiFi}
        << QStringList{"KV-1001 setActive(0)", "KV-2001 setActive(0)", "KV-2001 setActive(1)"}
        << 1 << "KV-2001" << QStringList();
}

// Clicks the row's buttons after a first discovery, then compares the result with what was shown
// before the clicks.
void TestMainWindow::refreshButtons()
{
    QFETCH(QJsonObject, cameras);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, activeCalls);
    QFETCH(int, tab);
    QFETCH(QString, shown);
    QFETCH(QStringList, usbItems);

    Fixture f(cameras);
    f.discover();
    // Saved so the status after the clicks can be compared with it.
    const QString statusBefore = f.status();
    const QString shownBefore = f.shownSerial();
    // From here on, the trace holds only what the clicks caused.
    f.sdk.clearTrace();

    for (const QString& button : buttons)
        QTest::mouseClick(f.window->findChild<QPushButton*>(button), Qt::LeftButton);

    QCOMPARE(f.activeCalls(), activeCalls);
    QCOMPARE(f.activeCalls(), activeCalls);
    QCOMPARE(f.tabs()->currentIndex(), tab);
    QCOMPARE(f.shownSerial(), shown);
    QVERIFY(f.view()->isEnabled());
    QCOMPARE(Fixture::texts(f.usbList()), usbItems);
    // Each button ran its query, the status text stayed unless another camera is shown now, and
    // the wait cursor is gone again.
    QCOMPARE(f.sdk.traceMatching(QStringLiteral("gateway queryUsbCameras")).size(),
             buttons.count(QStringLiteral("btnRefreshUsb")));
    // Each click runs exactly one query for its own list, and none for the other.
    QCOMPARE(f.sdk.traceMatching(QStringLiteral("gateway queryNetworkCameras")).size(),
             buttons.count(QStringLiteral("btnRefreshWiFi")));
    // The status stays when the same camera is still shown and is empty otherwise. For example, in
    // the vanished-camera row the shown serial goes from KV-1001 to "", so the status must be
    // empty.
    QCOMPARE(f.status(), shown == shownBefore ? statusBefore : QString());
    // No override cursor is left set, so every wait cursor set during a refresh was taken down
    // again.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Rows give the gesture, the row it targets, the calls expected, the serial then shown, and
// whether the camera view was rebuilt; every row here expects a rebuild.
void TestMainWindow::selectByMouse_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("activeCalls");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("rebuilt");

    // Clicking the camera already shown still sets it to 0 and back to 1, and rebuilds the view.
    QTest::newRow("click the selected camera") << "click" << 0
                                               << QStringList{"KV-1001 setActive(0)", "KV-1001 setActive(1)"} << "KV-1001" << true;
    // A double-click is a click followed by the double-click itself: both select.
    QTest::newRow("double-click the selected camera") << "double-click" << 0
                                                      << QStringList{"KV-1001 setActive(0)", "KV-1001 setActive(1)", "KV-1001 setActive(0)",
                                                                     "KV-1001 setActive(1)"}
                                                      << "KV-1001" << true;
    // Clicking another camera sets only the previously shown one to 0 and the clicked one to 1.
    QTest::newRow("click another camera") << "click" << 1
                                          << QStringList{"KV-1001 setActive(0)", "KV-1002 setActive(1)"} << "KV-1002" << true;
    // The click and the double-click each select KV-1002, so it is set to 0 and 1 once more after
    // the first switch.
    QTest::newRow("double-click another camera") << "double-click" << 1
                                                 << QStringList{"KV-1001 setActive(0)", "KV-1002 setActive(1)", "KV-1002 setActive(0)",
                                                                "KV-1002 setActive(1)"}
                                                 << "KV-1002" << true;
    // Down moves the current row from 0 to 1 and selects that camera just as a click does.
    QTest::newRow("arrow key") << "key" << 1
                               << QStringList{"KV-1001 setActive(0)", "KV-1002 setActive(1)"} << "KV-1002" << true;
}

// The shown window is needed so the list has item geometry for the mouse positions.
void TestMainWindow::selectByMouse()
{
    QFETCH(QString, gesture);
    QFETCH(int, row);
    QFETCH(QStringList, activeCalls);
    QFETCH(QString, shown);
    QFETCH(bool, rebuilt);

    const QJsonArray twoSensors{sensor(1), sensor(2)};
    // KV-1001 has two sensors and KV-1002 one, so the number of sensor panels tells the two views
    // apart.
    Fixture f(scenario({camera("KV-1001", {{"sensors", twoSensors}}),
                        camera("KV-1002", {{"sensors", QJsonArray{sensor(1)}}})},
                       {}));
    // A list that is not shown has no laid-out items, and visualItemRect would give nothing useful
    // to click on.
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.discover();
    QListWidget* list = f.usbList();
    QCOMPARE(f.tabs()->currentWidget()->objectName(), QStringLiteral("tabUsb"));

    // Each QPointer turns null when its panel is deleted, which is how a rebuild of the view is
    // detected.
    QList<QPointer<SensorInfoView>> panels;
    for (SensorInfoView* panel : f.view()->findChildren<SensorInfoView*>())
        panels << panel;
    // Two panels for the two sensors of KV-1001, which discovery shows first.
    QCOMPARE(panels.size(), 2);
    f.sdk.clearTrace();

    // visualItemRect is in viewport coordinates, which is why the mouse events below go to the
    // viewport and not to the list itself.
    const QPoint at = list->visualItemRect(list->item(row)).center();
    if (gesture == QLatin1String("click")) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    } else if (gesture == QLatin1String("double-click")) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    } else {
        // The list must have focus for Down to move its current row.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        // Confirms the key moved the current row as the data expects, before the calls are
        // checked.
        QCOMPARE(list->currentRow(), row);
    }

    QCOMPARE(f.activeCalls(), activeCalls);
    QCOMPARE(f.shownSerial(), shown);
    // The camera view was rebuilt: the panels it had are gone (or, untouched, still there).
    for (const QPointer<SensorInfoView>& panel : panels)
        QCOMPARE(panel.isNull(), rebuilt);
    // The rebuilt view has new sensor panels of its own.
    QVERIFY(!f.view()->findChildren<SensorInfoView*>().isEmpty());
}

// Rows give the devices tab to use, the keys to press in its list, and the calls, shown serial and
// view heading expected afterwards.
void TestMainWindow::selectByKeyboard_data()
{
    QTest::addColumn<int>("tab");   // devices tab the keys go to
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("activeCalls");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("heading");

    using Keys = QList<int>;
    // From GX-1, shown by discovery, Down moves to GX-2: GX-1 is set to 0 and GX-2 to 1.
    QTest::newRow("Down in the WiFi list") << 1 << Keys{Qt::Key_Down}
                                           << QStringList{"GX-1 setActive(0)", "GX-2 setActive(1)"} << "GX-2"
                                           << "Camera GX-2 (Wi-Fi)";
    // End moves to GX-2 and Home back to GX-1, and each move switches the shown camera once.
    QTest::newRow("End, then Home in the WiFi list") << 1 << Keys{Qt::Key_End, Qt::Key_Home}
                                                     << QStringList{"GX-1 setActive(0)", "GX-2 setActive(1)", "GX-2 setActive(0)",
                                                                    "GX-1 setActive(1)"}
                                                     << "GX-1"
                                                     << "Camera GX-1 (Wi-Fi)";
    // The USB list's entry stays current, unmarked, while a network camera is shown: Enter or
    // Space shows it.
    QTest::newRow("Enter in the USB list") << 0 << Keys{Qt::Key_Return}
                                           << QStringList{"GX-1 setActive(0)", "QL-1 setActive(1)"} << "QL-1"
                                           << "Camera QL-1 (USB)";
    QTest::newRow("Space in the USB list") << 0 << Keys{Qt::Key_Space}
                                           << QStringList{"GX-1 setActive(0)", "QL-1 setActive(1)"} << "QL-1"
                                           << "Camera QL-1 (USB)";
    // QL-1 is the USB list's current entry, so Down goes to QL-2; the network camera shown until
    // then is set to 0.
    QTest::newRow("Down in the USB list") << 0 << Keys{Qt::Key_Down}
                                          << QStringList{"GX-1 setActive(0)", "QL-2 setActive(1)"} << "QL-2"
                                          << "Camera QL-2 (USB)";
    // Enter on the camera already shown shows it again, so it is set to 0 and back to 1.
    QTest::newRow("Enter on the camera shown") << 1 << Keys{Qt::Key_Enter}
                                               << QStringList{"GX-1 setActive(0)", "GX-1 setActive(1)"} << "GX-1"
                                               << "Camera GX-1 (Wi-Fi)";
}

// Two cameras per list, so the keys always have somewhere to move.
void TestMainWindow::selectByKeyboard()
{
    QFETCH(int, tab);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, activeCalls);
    QFETCH(QString, shown);
    QFETCH(QString, heading);

    // Discovery fills the network list last, so GX-1 is shown and only the WiFi list marks an
    // entry.
    Fixture f(scenario({camera("QL-1"), camera("QL-2")}, {camera("GX-1"), camera("GX-2")}));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.discover();
    QCOMPARE(f.shownSerial(), QStringLiteral("GX-1"));
    // Only the list of the camera shown marks an entry.
    QCOMPARE(f.usbList()->selectedItems().size(), 0);
    QCOMPARE(f.wifiList()->selectedItems().size(), 1);
    f.sdk.clearTrace();

    // The tab is made current before the list gets focus, so keys go to a visible list.
    f.tabs()->setCurrentIndex(tab);
    QListWidget* list = tab == 0 ? f.usbList() : f.wifiList();
    QListWidget* other = tab == 0 ? f.wifiList() : f.usbList();
    list->setFocus();
    for (int key : keys)
        QTest::keyClick(list, Qt::Key(key));

    QCOMPARE(f.activeCalls(), activeCalls);
    QCOMPARE(f.shownSerial(), shown);
    // label_2 is the object name of both the window's Driver Version label and the camera view's
    // heading. The window's search finds its own label here, while the search inside the view
    // gives the heading.
    QCOMPARE(f.find<QLabel>("label_2")->text(), QStringLiteral("Driver Version"));
    QCOMPARE(f.view()->findChild<QLabel*>(QStringLiteral("label_2"))->text(), heading);
    // Exactly one entry, the shown camera, is marked in the list the keys went to, and none in the
    // other list.
    const QList<QListWidgetItem*> marked = list->selectedItems();
    QCOMPARE(marked.size(), 1);
    QCOMPARE(marked.first()->text(), shown);
    QCOMPARE(other->selectedItems().size(), 0);
}

// Each row gives the stored geometry (an invalid rect when nothing is stored), the available
// screen areas, and the expected window geometry for a preferred 900x600 and a frame of 8, 32, 8
// and 8.
void TestMainWindow::placement_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");

    // Centred on it: x = (1920 - 900) / 2 = 510 and y = (1040 - 600) / 2 = 220.
    const QRect large(0, 0, 1920, 1040);
    // 1024 x 768 at scale 1 and 1366 x 768 at scale 1.25 (1093 x 614 device-independent
    // pixels), each with a task bar at the bottom.
    const QRect small(0, 0, 1024, 728);
    // Centred: x = (1024 - 900) / 2 = 62 and y = (728 - 600) / 2 = 64, as in the second row below.
    const QRect scaled(0, 0, 1093, 582);
    QTest::newRow("nothing stored: preferred size centred") << QRect() << QList<QRect>{large}
                                                            << QRect(510, 220, 900, 600);
    QTest::newRow("nothing stored, 1024 x 768") << QRect() << QList<QRect>{small}
                                                << QRect(62, 64, 900, 600);
    // 600 does not fit in 582 - 32 - 8 = 542, so the height shrinks to 542 with the top at the
    // title bar's 32. The width still fits and is centred at x = (1093 - 900) / 2, rounded up to
    // 97.
    QTest::newRow("nothing stored, 1366 x 768 at 1.25: lower, below the title bar")
        << QRect() << QList<QRect>{scaled} << QRect(97, 32, 900, 542);
    QTest::newRow("stored on the screen: restored") << QRect(100, 100, 800, 500)
                                                    << QList<QRect>{large}
                                                    << QRect(100, 100, 800, 500);
    // Cut to the screen less the frame: 1920 - 8 - 8 = 1904 wide and 1040 - 32 - 8 = 1000 high,
    // placed at (8, 32).
    QTest::newRow("stored larger than the screen: shrunk") << QRect(0, 0, 2000, 1200)
                                                           << QList<QRect>{large}
                                                           << QRect(8, 32, 1904, 1000);
    // Moved in while keeping its size: x = 1920 - 8 - 600 = 1312 and y = 1040 - 8 - 400 = 632.
    QTest::newRow("stored partly off the screen: moved in") << QRect(1500, 800, 600, 400)
                                                            << QList<QRect>{large}
                                                            << QRect(1312, 632, 600, 400);
    // The stored rect lies on the second screen, which is still listed, so it is kept as it was.
    QTest::newRow("stored on a second screen still connected")
        << QRect(2000, 100, 800, 600) << QList<QRect>{large, QRect(1920, 0, 1280, 1024)}
        << QRect(2000, 100, 800, 600);
    // No listed screen holds the stored rect, so the window is placed as if nothing were stored,
    // centred on the first screen.
    QTest::newRow("stored on a screen no longer connected: primary")
        << QRect(2000, 100, 800, 600) << QList<QRect>{small} << QRect(62, 64, 900, 600);
}

// windowPlacement takes all its inputs as arguments, so these rows need no window or real screens.
void TestMainWindow::placement()
{
    QFETCH(QRect, stored);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);

    QCOMPARE(windowPlacement(stored, screens, QSize(900, 600), QMargins(8, 32, 8, 8)), expected);
}

// With no geometry stored, the form's 900x600 is used. A geometry set and then closed on is found
// again by a new window sharing the same settings.
void TestMainWindow::remembersPlace()
{
    Fixture f(scenario({}, {}));
    const QList<QRect> screen{QRect(0, 0, 1920, 1040)};
    // The form's size is what a window with nothing stored prefers.
    f.window->placeOnScreens(screen);
    QCOMPARE(f.window->size(), QSize(900, 600));

    f.window->show();
    f.window->setGeometry(QRect(100, 120, 700, 500));
    QVERIFY(f.window->close());

    // A second window on the same gateway and settings; built on the stack after f, it is
    // destroyed before f.
    MainWindow again(f.sdk.gateway(), &f.settings);
    again.placeOnScreens(screen);
    QCOMPARE(again.geometry(), QRect(100, 120, 700, 500));
}

// The screens are available areas, with the task bar already taken off. Only the largest leaves
// room for the panels without scrolling.
void TestMainWindow::fitsSmallScreens_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<bool>("roomForAll");   // the camera's panels fit without scrolling

    QTest::newRow("1024 x 768, task bar") << QRect(0, 0, 1024, 728) << false;
    QTest::newRow("1366 x 768 at 1.25, task bar") << QRect(0, 0, 1093, 582) << false;
    QTest::newRow("1920 x 1200, task bar") << QRect(0, 0, 1920, 1160) << true;
}

// Uses the demo-like cameras, so the view has all its panels and buttons to fit.
void TestMainWindow::fitsSmallScreens()
{
    QFETCH(QRect, screen);
    QFETCH(bool, roomForAll);

    // demoLike has two sensors, a filter wheel and AO on USB, and a network configuration on
    // Wi-Fi, the fullest view the simulator gives here.
    Fixture f(demoLike());
    f.window->placeOnScreens({screen});
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.discover();
    // An empty message clears any temporary status text before measuring.
    f.window->statusBar()->showMessage(QString());
    // Lets the layouts settle after discovery before the geometry is read.
    QCoreApplication::processEvents();

    // The same frame margins that the placement rows use.
    const QMargins frame(8, 32, 8, 8);
    // Maps the widget's top-left corner to the screen, giving its rectangle in the same
    // coordinates as the screen rect.
    auto globalRect = [](const QWidget* widget) {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    };
    // The layout did not push the window past what was placed: its minimum fits.
    QVERIFY2(screen.marginsRemoved(frame).contains(f.window->geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(f.window->x()).arg(f.window->y()).arg(f.window->width()).arg(f.window->height())));
    // The status bar and its label stay within the screen, the lowest part of the window.
    QVERIFY(screen.contains(globalRect(f.window->statusBar())));
    QVERIFY(screen.contains(globalRect(f.find<QLabel>("statusLabel"))));
    // Where the screen has room, the window has grown to show the camera's panels whole.
    auto* area = f.find<QScrollArea>("scrollDeviceDetails");
    QVERIFY(area);
    // The view's size hint is the size it wants. The viewport is at least that large exactly when
    // no scrolling is needed.
    const QSize content = f.view()->sizeHint();
    QCOMPARE(area->viewport()->width() >= content.width()
                 && area->viewport()->height() >= content.height(),
             roomForAll);

    // Every button is on the screen, once the area around it is scrolled to it; on both devices
    // tabs and both sensor tabs.
    QStringList checked;
    for (int deviceTab = 0; deviceTab < 2; ++deviceTab) {
        f.tabs()->setCurrentIndex(deviceTab);
        QCoreApplication::processEvents();
        // Every button in the window, but only visible push buttons count; check boxes and other
        // button kinds are skipped.
        for (QAbstractButton* button : f.window->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || !qobject_cast<QPushButton*>(button))
                continue;
            QScrollArea* area = nullptr;
            // Walks up the parents to the nearest enclosing scroll area, if the button has one.
            for (QWidget* up = button->parentWidget(); up && !area; up = up->parentWidget())
                area = qobject_cast<QScrollArea*>(up);
            if (area) {
                // Zero margins scroll just far enough to bring the button into view.
                area->ensureWidgetVisible(button, 0, 0);
                QCoreApplication::processEvents();
                QVERIFY2(globalRect(area->viewport()).contains(globalRect(button)),
                         qPrintable(button->objectName()));
            }
            // Even after scrolling, the button must lie within the screen, not only within its
            // scroll area.
            QVERIFY2(screen.contains(globalRect(button)), qPrintable(button->objectName()));
            checked << button->objectName();
        }
    }
    // These buttons must have been met on one tab or the other; a button that was hidden
    // throughout would be missing from the list.
    for (const char* name : {"btnRefreshUsb", "btnRefreshWiFi", "pushButton", "btnSendConfig",
                             "btnSelectFileUpdateFPGA", "btnGetFPGAFromWeb"})
        QVERIFY2(checked.contains(QLatin1String(name)), name);
    // The lists and the sensor tabs keep room to be used.
    QVERIFY(f.wifiList()->height() >= 40);
    // The sensor tabs are still visible after the layout shrank to fit.
    QVERIFY(f.view()->findChild<QTabWidget*>(QStringLiteral("SensorTabs"))->isVisible());
}

// Keyboard focus needs an active window, which is why the window is both exposed and activated
// first.
void TestMainWindow::keyboardReachesEveryControl()
{
    Fixture f(demoLike());
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // Tab key events only move focus inside the active window.
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.discover();

    // Tab from the driver version field around the whole window: it passes every enabled
    // control that takes focus, tables included, and comes back.
    QWidget* start = f.find<QWidget>("txtDriverVersion");
    // Focus changes arrive through events, hence the QTRY wait.
    start->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), start);
    QStringList visited;
    // Bounded at 200 steps, so a chain that never comes back to the start ends the loop and fails
    // the check below.
    for (int step = 0; step < 200; ++step) {
        // Each Tab goes to whichever widget holds focus now, just as a user's keypress would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        if (now == start)
            break;
        visited << now->objectName();
    }
    QVERIFY2(QApplication::focusWidget() == start, qPrintable(visited.join(' ')));
    // Controls from both devices tabs and from the camera's panels that Tab must reach.
    for (const char* name : {"listWifiDevices", "btnRefreshWiFi", "cmboFanSpeed", "tableFWAO",
                             "cmboMode", "txtSsid", "txtPassphrase", "chkIsHex", "btnSendConfig",
                             "btnSelectFileUpdateFPGA", "btnGetFPGAFromWeb", "chkUseOverscan",
                             "chkEnableLEDs", "spinRbiFlushes", "pushButton"})
        QVERIFY2(visited.contains(QLatin1String(name)), qPrintable(visited.join(' ')));

    // Alt+F opens the File menu.
    QTest::keyClick(f.window.get(), Qt::Key_F, Qt::AltModifier);
    // The File menu opens through its &File mnemonic, and Escape closes it again.
    QTRY_VERIFY(f.find<QMenu>("menuFile")->isVisible());
    QTest::keyClick(f.find<QMenu>("menuFile"), Qt::Key_Escape);
    QTRY_VERIFY(!f.find<QMenu>("menuFile")->isVisible());
}

// Rows give the stored value, the user's choice and the log-level calls expected: setLogLevel(0,5)
// for on, (0,0) for off, and none when the choice matches what is stored.
void TestMainWindow::enableLogging_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("choice");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("switch on") << QVariant() << true << QStringList{"gateway setLogLevel(0,5)"};
    QTest::newRow("switch on after off")
        << QVariant(false) << true << QStringList{"gateway setLogLevel(0,5)"};
    QTest::newRow("switch off") << QVariant(true) << false
                                << QStringList{"gateway setLogLevel(0,0)"};
    QTest::newRow("already on") << QVariant(true) << true << QStringList();
    QTest::newRow("already off") << QVariant() << false << QStringList();
}

void TestMainWindow::enableLogging()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, choice);
    QFETCH(QStringList, calls);

    // No camera is needed: the logging choice goes to the gateway itself.
    Fixture f(scenario({}, {}), stored);
    QAction* action = f.action("actionEnable_Logging");
    // A change goes through the menu action. An unchanged choice calls the slot directly with the
    // same value, to check that it then makes no SDK call.
    if (action->isChecked() != choice)
        action->trigger();   // the menu: toggles the mark and runs the slot
    else
        QMetaObject::invokeMethod(f.window.get(), "on_actionEnable_Logging_triggered",
                                  Q_ARG(bool, choice));
    // The choice is stored either way, and an absent key reads as false.
    QCOMPARE(f.settings.value(QStringLiteral("enablelog"), false).toBool(), choice);
    QCOMPARE(f.sdk.traceMatching(QStringLiteral("setLogLevel")), calls);
}

// With a null gateway, the choice is still stored and the simulator is asked nothing.
void TestMainWindow::enableLoggingWithoutGateway()
{
    Fixture f(scenario({}, {}), QVariant(), false);
    f.action("actionEnable_Logging")->trigger();
    QCOMPARE(f.settings.value(QStringLiteral("enablelog")), QVariant(true));
    QCOMPARE(f.sdk.trace(), QStringList());
}

// Whether the replaced opener reports success. On failure the window must fall back to showing the
// address.
void TestMainWindow::getSupport_data()
{
    QTest::addColumn<bool>("browserOpens");
    QTest::newRow("browser opens the forum") << true;
    // Without a browser the address is shown for copying instead of nothing happening.
    QTest::newRow("no browser: address shown") << false;
}

// Replaces the window's two hooks, so no browser or message box is used.
void TestMainWindow::getSupport()
{
    QFETCH(bool, browserOpens);
    Fixture f(scenario({}, {}));
    QList<QUrl> opened;
    // Records every address the window tries to open and reports the row's outcome.
    f.window->openUrl = [&opened, browserOpens](const QUrl& url) {
        opened << url;
        return browserOpens;
    };
    QList<QPair<QWidget*, QUrl>> shown;
    // Records the parent and the address of each fallback display.
    f.window->showUnopenedAddress = [&shown](QWidget* parent, const QUrl& url) {
        shown.append({parent, url});
    };
    f.action("actionGet_Support")->trigger();
    // Exactly one attempt to open, whatever the outcome.
    QCOMPARE(opened.size(), 1);
    QCOMPARE(shown.size(), browserOpens ? 0 : 1);
    if (!browserOpens) {
        // The fallback is parented on the main window and shows the same address that failed to
        // open.
        QCOMPARE(shown.at(0).first, f.window.get());
        QCOMPARE(shown.at(0).second, opened.at(0));
    }
    // The maker's forum, over https, at the path "/".
    QCOMPARE(opened.first().toString(), QStringLiteral("https://forum.korvane.example/"));
}

// First runs the real dialog, then the replaceable hook.
void TestMainWindow::about()
{
    Fixture f(scenario({}, {}));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));

    // The real about box, closed from inside its own modal loop.
    QString shownClass;
    QWidget* shownParent = nullptr;
    bool shownModal = false;
    // Queued before the trigger, this runs inside the dialog's modal event loop. It reads the
    // dialog's class, parent and modality, then closes it, which ends that loop and lets the
    // trigger return.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        // Without a modal widget nothing is recorded, and the comparisons below fail.
        if (!dialog)
            return;
        shownClass = QString::fromLatin1(dialog->metaObject()->className());
        shownParent = dialog->parentWidget();
        shownModal = dialog->isModal();
        dialog->close();
    });
    f.action("actionAbout_VXLO_Gen_3")->trigger();
    QCOMPARE(shownClass, QStringLiteral("DlgAbout"));
    QCOMPARE(shownParent, f.window.get());
    QVERIFY(shownModal);
    // After closing, no DlgAbout remains among the window's children.
    QVERIFY(f.window->findChildren<DlgAbout*>().isEmpty());

    QList<QWidget*> parents;
    // With the hook set, the window calls it with itself as parent instead of running the dialog.
    f.window->runAboutDialog = [&parents](QWidget* parent) { parents << parent; };
    f.action("actionAbout_VXLO_Gen_3")->trigger();
    QCOMPARE(parents, QList<QWidget*>{f.window.get()});
}

// Close hides the main window.
void TestMainWindow::closeAction()
{
    Fixture f(scenario({camera("KV-1001")}, {}));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.action("actionClose")->trigger();
    QVERIFY(!f.window->isVisible());
}

// A status signal from the camera's information panel replaces Ready in the window's status label.
void TestMainWindow::statusRelay()
{
    Fixture f(scenario({camera("KV-1001")}, {}));
    f.discover();
    QCOMPARE(f.status(), Ready);
    auto* panel = f.view()->findChild<CameraInfoView*>(QStringLiteral("CameraInfoWidget"));
    QVERIFY(panel);
    const QString message = QStringLiteral("No file selected. Aborting FPGA update.");
    // Emitting the signal by hand stands in for the panel's own notice.
    emit panel->statusNotification(message);
    QCOMPARE(f.status(), message);
}

// A message longer than the window is wide (a refused firmware file names the archive address)
// is shown whole, on more lines, and does not make the window wider than it was.
void TestMainWindow::longStatusKeepsWindowOnScreen()
{
    // A camera is shown, so the information panel exists to send the long message.
    Fixture f(scenario({camera("KV-1001")}, {}));
    f.discover();
    // Sized to the preferred 900x600 before showing, so the width below is the one to keep.
    f.window->resize(900, 600);
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    const int width = f.window->width();

    auto* panel = f.view()->findChild<CameraInfoView*>(QStringLiteral("CameraInfoWidget"));
    QVERIFY(panel);
    const QString message = QStringLiteral(
        "We were unable to identify the camera model for this firmware file. Please verify "
        "you've got the right firmware file for your camera from "
        "https://www.example.com/quorl-fpga-firmware/ before proceeding.");
    emit panel->statusNotification(message);
    // The layouts of the status bar and the window settle through posted requests.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The message is longer than the window is wide, so it can only fit by wrapping.
    auto* label = f.find<QLabel>("statusLabel");
    // Shown with its address held together on one line, read as the message itself.
    QCOMPARE(label->text(), withUnbrokenAddresses(message));
    QCOMPARE(label->accessibleName(), message);
    // Tall enough for the wrapped text at the width it has.
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    // Drawn on one line, the message would be wider than the label, which proves it is wrapping.
    QVERIFY2(label->fontMetrics().horizontalAdvance(message) > label->width(),
             "the status bar widened to fit the message on one line");
    // The window keeps its width, and its minimum size hint does not ask for more.
    QCOMPARE(f.window->width(), width);
    QVERIFY(f.window->minimumSizeHint().width() <= width);
    QVERIFY(label->isVisible());
}

// The selected camera is not told anything at exit: the gateway's deletion releases it.
void TestMainWindow::destructionLeavesCameraActive()
{
    // Discovery shows the camera, then the trace is cleared, so only calls made during destruction
    // would appear.
    Fixture f(scenario({camera("KV-1001")}, {}));
    f.discover();
    f.sdk.clearTrace();
    // Destroying the window while the simulator lives on must trace nothing, not even a
    // setActive(0).
    f.window.reset();
    QCOMPARE(f.sdk.trace(), QStringList());
}

// QTEST_MAIN makes a QApplication, which these widget tests need.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
