// SPDX-License-Identifier: GPL-3.0-or-later
// The camera view: its form, the sensor tabs rebuilt for each camera, Refresh and the relay of
// the information panel's messages. The cameras are the simulator's; what the view asked of them
// is read from the call trace.

#include "cameraview.h"

#include "camerainfoview.h"
#include "sensorinfoview.h"
#include "simsdk.h"

#include <QtTest>

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>

namespace {

QJsonValue sensor(int id)
{
    return QJsonObject{{QStringLiteral("info"), QJsonObject{{QStringLiteral("id"), id}}}};
}

// One USB camera per entry: serial and sensors, with the sensor count the camera reports (-1:
// as many as there are entries).
struct CameraSpec {
    QString serial;
    QJsonArray sensors;
    int sensorCount = -1;
};

QJsonObject scenario(const QList<CameraSpec>& cameras)
{
    QJsonArray usb;
    for (const CameraSpec& spec : cameras) {
        QJsonObject camera{{QStringLiteral("serial"), spec.serial},
                           {QStringLiteral("sensors"), spec.sensors}};
        if (spec.sensorCount >= 0)
            camera.insert(QStringLiteral("sensorCount"), spec.sensorCount);
        usb.append(camera);
    }
    return QJsonObject{{QStringLiteral("usb"), usb}, {QStringLiteral("network"), QJsonArray()}};
}

// Finds the tab widget by object name; the helpers below use the result without a null check, so
// each of them expects the form to keep a child named SensorTabs.
QTabWidget* tabsOf(const CameraView& view)
{
    return view.findChild<QTabWidget*>(QStringLiteral("SensorTabs"));
}

// Titles in tab index order, which the comparisons against lists such as "Sensor 1", "Sensor 2"
// depend on.
QStringList tabTitles(const CameraView& view)
{
    QStringList titles;
    QTabWidget* tabs = tabsOf(view);
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

// Page widgets in tab order; tests compare these pointer lists before and after a call to tell
// kept pages (same pointers) from rebuilt ones.
QList<QWidget*> pages(const CameraView& view)
{
    QList<QWidget*> result;
    QTabWidget* tabs = tabsOf(view);
    for (int i = 0; i < tabs->count(); ++i)
        result << tabs->widget(i);
    return result;
}

// The sensor id each sensor tab shows, in tab order ("-" for a page that is no sensor panel).
QStringList shownSensorIds(const CameraView& view)
{
    QStringList ids;
    for (QWidget* page : pages(view)) {
        auto* panel = qobject_cast<SensorInfoView*>(page);
        // Each SensorInfoView page is expected to hold a txtId line edit whose text is the shown
        // id; any other page, such as the form's placeholders, gives "-".
        ids << (panel ? panel->findChild<QLineEdit*>(QStringLiteral("txtId"))->text()
                      : QStringLiteral("-"));
    }
    return ids;
}

// Records the view's enabled state each time it changes.
class EnabledRecorder : public QObject {
public:
    // The recorder filters events of the widget it is given from construction on, so only changes
    // after that point are recorded.
    explicit EnabledRecorder(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    // One entry per EnabledChange, holding the state after the change; an empty list means the
    // enabled state never changed while recording.
    QList<bool> changes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // EnabledChange is sent once the enabled flag is already set, so isEnabled() here gives
        // the new state.
        if (watched == widget_ && event->type() == QEvent::EnabledChange)
            changes << widget_->isEnabled();
        // Returning false lets the event reach the widget as usual, so recording does not alter
        // the view's behaviour.
        return false;
    }

private:
    QWidget* widget_;
};

// Index of the first trace line that starts with prefix, or -1.
int firstLine(const QStringList& trace, const QString& prefix)
{
    // Tests compare the returned indices to check the order of calls, and -1 marks a call that
    // never happened.
    for (int i = 0; i < trace.size(); ++i) {
        if (trace.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

// Gives both policies as enum key names such as "Preferred", so a mismatch prints readably; this
// works because QSizePolicy::Policy is registered with the meta-object system.
QStringList sizePolicyOf(const QWidget* widget)
{
    const QSizePolicy policy = widget->sizePolicy();
    const QMetaEnum policies = QMetaEnum::fromType<QSizePolicy::Policy>();
    return {QLatin1String(policies.valueToKey(policy.horizontalPolicy())),
            QLatin1String(policies.valueToKey(policy.verticalPolicy()))};
}

}   // namespace

// Each test function builds its own view and, where a camera is needed, its own simulator, so no
// state carries between them; QtTest runs each _data slot first to fill the rows of the test of
// the same name.
class TestCameraView : public QObject {
    Q_OBJECT
private slots:
    void refreshOfACameraThatStopsAnsweringWritesNothing_data();
    void refreshOfACameraThatStopsAnsweringWritesNothing();
    void form();
    void grid();
    void layouts_data();
    void layouts();
    void sensorTabs_data();
    void sensorTabs();
    void anotherCameraReplacesPanels();
    void sameCameraRebuildsPanels();
    void nullCameraKeepsPanels();
    void refreshWithoutCamera();
    void refresh();
    void resetSensorTabs();
    void statusRelay();
};

namespace {

// A camera whose settings are not zeros, so that zeros shown after it stopped answering would
// differ from what it holds.
QJsonObject answeringCamera(const QJsonArray& faults)
{
    // Both settings are non-zero, so a panel that wrote back zeros or defaults would show up as
    // setSetting calls in the trace.
    QJsonObject sensor{{QStringLiteral("info"), QJsonObject{{QStringLiteral("id"), 7}}},
                       {QStringLiteral("settings"),
                        QJsonObject{{QStringLiteral("10"), 255}, {QStringLiteral("4"), 2}}}};
    // The faults array is passed through as given: empty for the data run that lists the calls,
    // one disconnect fault for each test row.
    QJsonObject camera{{QStringLiteral("serial"), QStringLiteral("KV-W")},
                       {QStringLiteral("sensors"), QJsonArray{sensor}},
                       {QStringLiteral("faults"), faults},
                       {QStringLiteral("network"),
                        QJsonObject{{QStringLiteral("mode"), 4}, {QStringLiteral("ssid"), "Dome"}}}};
    return QJsonObject{{QStringLiteral("usb"), QJsonArray{camera}},
                       {QStringLiteral("network"), QJsonArray()}};
}

}   // namespace

// Every call of a refresh made the call where the camera stops answering (it drops off the link
// there and answers nothing after): what is shown is never sent back to it.
void TestCameraView::refreshOfACameraThatStopsAnsweringWritesNothing_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("nth");

    // The data run uses a camera without faults to list every call that one showing plus one
    // refresh makes.
    SimSdk sdk(answeringCamera({}));
    kv::ICamera* camera = sdk.usbCamera();
    // Calls made while the simulator was set up are dropped, so trace index 0 is the view's first
    // call.
    sdk.clearTrace();
    CameraView view;
    view.setCamera(camera);
    // A fault counts the calls of its operation from the start: those of the first showing too.
    const int shownCalls = sdk.trace().size();
    // Calls from here on become rows; the earlier ones are still counted in nth below.
    view.refresh();
    QHash<QString, int> seen;
    const QStringList trace = sdk.trace();
    for (int i = 0; i < trace.size(); ++i) {
        const QString& line = trace.at(i);
        // "KV-W getCameraInfo(...) -> ..." or "KV-W/sensor0 getSettings() -> ..."
        const QString who = line.section(QLatin1Char(' '), 0, 0);
        // The operation is the word after the first space, cut at the opening parenthesis:
        // "getSettings" from "getSettings()".
        const QString op = line.section(QLatin1Char(' '), 1, 1).section(QLatin1Char('('), 0, 0);
        // Lines about other objects are skipped and not counted.
        if (!who.startsWith(QLatin1String("KV-W")))
            continue;
        // "KV-W/sensor0" gives object "sensor0"; a line naming only the camera gives "camera", the
        // object names the fault entry takes.
        const QString object = who.contains(QLatin1Char('/')) ? who.section(QLatin1Char('/'), 1)
                                                              : QStringLiteral("camera");
        // nth counts calls per object and operation over the whole trace, starting at 1: a third
        // getSettings of sensor0 gives 3 even if the first two fell in the showing.
        const int nth = ++seen[object + QLatin1Char(' ') + op];
        if (i < shownCalls)
            continue;
        // Row names read like "sensor0 getSettings #2"; each row is one refresh call at which the
        // camera drops off.
        QTest::addRow("%s %s #%d", qPrintable(object), qPrintable(op), nth) << op << object << nth;
    }
    // More than five distinct object and operation pairs must appear, so an almost empty trace
    // cannot pass with a handful of rows.
    QVERIFY(seen.size() > 5);
}

void TestCameraView::refreshOfACameraThatStopsAnsweringWritesNothing()
{
    QFETCH(QString, op);
    QFETCH(QString, object);
    QFETCH(int, nth);

    // The single fault names the row's call by operation, object and count, with a disconnect
    // effect.
    SimSdk sdk(answeringCamera({QJsonObject{{QStringLiteral("op"), op},
                                            {QStringLiteral("object"), object},
                                            {QStringLiteral("nth"), nth},
                                            {QStringLiteral("effect"), QStringLiteral("disconnect")}}}));
    kv::ICamera* camera = sdk.usbCamera();
    QVERIFY(camera);
    CameraView view;
    // Shown while the camera still answers; the refresh is where it stops.
    view.setCamera(camera);
    view.refresh();
    // Any of the four write operations, during the showing or the refresh, fails the row; the
    // leading space and the parenthesis make the pattern match only the operation word.
    const QStringList writes = sdk.trace().filter(
        QRegularExpression(QStringLiteral(" (setSetting|setNetworkConfig|writeFlash|flashCommand)\\(")));
    // The failure message lists every write found, one per line.
    QVERIFY2(writes.isEmpty(), qPrintable(writes.join(QLatin1Char('\n'))));
}

// Every lookup here goes by object name, so renaming a widget in the form breaks these checks.
void TestCameraView::form()
{
    CameraView view;
    QCOMPARE(view.objectName(), QStringLiteral("CameraView"));
    QCOMPARE(view.size(), QSize(721, 615));
    QCOMPARE(view.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(view.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Sensors"));
    QCOMPARE(view.findChild<QLabel*>(QStringLiteral("label_2"))->text(),
             QStringLiteral("Camera Info"));
    QCOMPARE(view.findChild<QPushButton*>(QStringLiteral("pushButton"))->text(),
             QStringLiteral("R&efresh Camera"));
    // The two separators beside the section labels.
    for (const char* name : {"line", "line_2"}) {
        auto* line = view.findChild<QFrame*>(QLatin1String(name));
        QVERIFY(line);
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->frameShadow(), QFrame::Sunken);
    }
    auto* info = view.findChild<CameraInfoView*>(QStringLiteral("CameraInfoWidget"));
    QVERIFY(info);
    QCOMPARE(sizePolicyOf(info), (QStringList{"Preferred", "Expanding"}));
    QCOMPARE(sizePolicyOf(view.findChild<QWidget*>(QStringLiteral("label_2"))),
             (QStringList{"Preferred", "Preferred"}));
    QCOMPARE(sizePolicyOf(view.findChild<QWidget*>(QStringLiteral("line_2"))),
             (QStringList{"Preferred", "Fixed"}));

    // The form's placeholder tabs stay until the first camera.
    QCOMPARE(tabTitles(view), (QStringList{"Sensor 1", "Sensor 2"}));
    // Placeholder pages keep their form names, and the second tab starts current.
    QCOMPARE(pages(view).at(0)->objectName(), QStringLiteral("tab"));
    QCOMPARE(pages(view).at(1)->objectName(), QStringLiteral("tab_2"));
    QCOMPARE(tabsOf(view)->currentIndex(), 1);

    QWidget* tabs = tabsOf(view);
    QWidget* button = view.findChild<QWidget*>(QStringLiteral("pushButton"));
    // Keyboard focus goes from the sensor tabs (and what they hold) to the Refresh button.
    QWidget* next = tabs->nextInFocusChain();
    // Steps over the tab widget's descendants; the first widget outside them must be the button.
    while (next != button && tabs->isAncestorOf(next))
        next = next->nextInFocusChain();
    QCOMPARE(next, button);
}

void TestCameraView::grid()
{
    CameraView view;
    auto* grid = view.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(grid->columnStretch(0), 1);
    QCOMPARE(grid->columnStretch(1), 1);
    // Returns row, column and column span of the named sub-layout, or an empty list when no grid
    // item is that layout; the row span is read but not compared.
    auto cell = [grid](const char* name) {
        for (int i = 0; i < grid->count(); ++i) {
            QLayoutItem* item = grid->itemAt(i);
            // Items that are widgets have a null layout() and are skipped.
            if (item->layout() && item->layout()->objectName() == QLatin1String(name)) {
                int row, column, rowSpan, columnSpan;
                grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
                return QList<int>{row, column, columnSpan};
            }
        }
        return QList<int>();
    };
    // The two sections sit side by side in row 1 with the equal column stretches checked above;
    // the button row spans both columns in row 2.
    QCOMPARE(cell("verticalLayout_3"), (QList<int>{1, 0, 1}));
    QCOMPARE(cell("verticalLayout"), (QList<int>{1, 1, 1}));
    QCOMPARE(cell("horizontalLayout_3"), (QList<int>{2, 0, 2}));
    QCOMPARE(view.findChild<QLayout*>(QStringLiteral("horizontalLayout_2"))->sizeConstraint(),
             QLayout::SetMinimumSize);
}

// Each row names a box layout, its items in order (widgets and layouts by object name, spacers as
// "(spacer)") and the stretch of each item.
void TestCameraView::layouts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QList<int>>("stretches");

    QTest::newRow("verticalLayout_3") << "verticalLayout_3"
                                      << QStringList{"horizontalLayout_2", "CameraInfoWidget"} << QList<int>{0, 0};
    // A stretch of 2 on the separator, against 0 on the label, gives the line the width left
    // beside the label.
    QTest::newRow("horizontalLayout_2") << "horizontalLayout_2"
                                        << QStringList{"label_2", "line_2"} << QList<int>{0, 2};
    QTest::newRow("verticalLayout") << "verticalLayout"
                                    << QStringList{"horizontalLayout", "SensorTabs"} << QList<int>{0, 0};
    QTest::newRow("horizontalLayout") << "horizontalLayout" << QStringList{"label", "line"}
                                      << QList<int>{0, 2};
    QTest::newRow("horizontalLayout_3") << "horizontalLayout_3"
                                        << QStringList{"(spacer)", "pushButton"} << QList<int>{0, 0};
}

void TestCameraView::layouts()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, items);
    QFETCH(QList<int>, stretches);

    CameraView view;
    auto* box = view.findChild<QBoxLayout*>(layout);
    QVERIFY(box);
    QStringList names;
    QList<int> actualStretches;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem* item = box->itemAt(i);
        // Spacers have no object name, so they are listed under a placeholder and their hint and
        // policies are checked here instead.
        if (QSpacerItem* spacer = item->spacerItem()) {
            names << QStringLiteral("(spacer)");
            QCOMPARE(spacer->sizeHint(), QSize(40, 20));
            QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
            QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        } else {
            // Any item that is not a spacer is taken to be a widget or a layout.
            names << (item->widget() ? item->widget()->objectName() : item->layout()->objectName());
        }
        actualStretches << box->stretch(i);
    }
    QCOMPARE(names, items);
    QCOMPARE(actualStretches, stretches);
}

// lookups is the expected number of getSensor calls, which follows the reported count rather than
// how many entries exist.
void TestCameraView::sensorTabs_data()
{
    QTest::addColumn<QJsonArray>("sensors");
    QTest::addColumn<int>("sensorCount");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("sensorIds");
    QTest::addColumn<int>("lookups");

    // A null entry is a sensor the camera does not have at that index.
    const QJsonValue none = QJsonValue::Null;
    QTest::newRow("two sensors") << QJsonArray{sensor(101), sensor(102)} << -1
                                 << QStringList{"Sensor 1", "Sensor 2"}
                                 << QStringList{"101", "102"} << 2;
    // Titles follow the sensor index plus one, not the tab position: without index 1 the tabs read
    // "Sensor 1", "Sensor 3", while all three indexes are still asked.
    QTest::newRow("missing middle sensor leaves a gap")
        << QJsonArray{sensor(101), none, sensor(103)} << -1
        << QStringList{"Sensor 1", "Sensor 3"} << QStringList{"101", "103"} << 3;
    QTest::newRow("missing first sensor") << QJsonArray{none, sensor(102)} << -1
                                          << QStringList{"Sensor 2"} << QStringList{"102"} << 2;
    QTest::newRow("no sensors") << QJsonArray() << -1 << QStringList() << QStringList() << 0;
    // With a count of 3 and one entry, indexes 0 to 2 are all asked, and the two absent ones give
    // no tab.
    QTest::newRow("count beyond the sensors") << QJsonArray{sensor(101)} << 3
                                              << QStringList{"Sensor 1"} << QStringList{"101"}
                                              << 3;
    // A count of 1 stops the lookups at index 0, so the second entry is neither asked for nor
    // shown.
    QTest::newRow("count below the sensors") << QJsonArray{sensor(101), sensor(102)} << 1
                                             << QStringList{"Sensor 1"} << QStringList{"101"}
                                             << 1;
}

void TestCameraView::sensorTabs()
{
    QFETCH(QJsonArray, sensors);
    QFETCH(int, sensorCount);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, sensorIds);
    QFETCH(int, lookups);

    SimSdk sdk(scenario({{QStringLiteral("KV-1001"), sensors, sensorCount}}));
    kv::ICamera* camera = sdk.usbCamera();
    QVERIFY(camera);
    CameraView view;
    // Cleared after the view is built, so the trace holds only what setCamera asks.
    sdk.clearTrace();
    view.setCamera(camera);

    QCOMPARE(tabTitles(view), titles);
    QCOMPARE(shownSensorIds(view), sensorIds);
    // Exactly one panel per tab, with no leftover SensorInfoView elsewhere in the view.
    QCOMPARE(view.findChildren<SensorInfoView*>().size(), titles.size());
    // The placeholder page is hidden once a camera is set; isVisibleTo answers this even though
    // the view itself is never shown.
    QVERIFY(!view.findChild<QWidget*>(QStringLiteral("tab"))->isVisibleTo(&view));

    // The sensors are asked for by index, in order, after the description record.
    const QStringList trace = sdk.trace();
    QStringList asked = trace.filter(QRegularExpression(QStringLiteral("^KV-1001 getSensor\\(")));
    QStringList expected;
    for (int i = 0; i < lookups; ++i)
        expected << QStringLiteral("KV-1001 getSensor(%1)").arg(i);
    // Only the call with its index is compared, not its result.
    for (QString& line : asked)
        line = line.section(QStringLiteral(" -> "), 0, 0);
    QCOMPARE(asked, expected);
    const int info = firstLine(trace, QStringLiteral("KV-1001 getCameraInfo("));
    QVERIFY(info >= 0);
    // With no lookups there is no getSensor line and firstLine would give -1, so the order is
    // checked only when sensors were asked.
    if (lookups > 0)
        QVERIFY(info < firstLine(trace, QStringLiteral("KV-1001 getSensor(")));
}

void TestCameraView::anotherCameraReplacesPanels()
{
    SimSdk sdk(scenario({{QStringLiteral("KV-1001"), {sensor(101), sensor(102)}},
                         {QStringLiteral("KV-1002"), {sensor(201)}}}));
    kv::ICamera* first = sdk.usbCamera(0);
    kv::ICamera* second = sdk.usbCamera(1);
    CameraView view;
    view.setCamera(first);
    // A QPointer turns null when its widget is deleted, which tells deleted pages from pages that
    // were only taken off the tabs.
    QList<QPointer<QWidget>> before;
    for (QWidget* page : pages(view))
        before << page;
    QCOMPARE(before.size(), 2);

    view.setCamera(second);
    QCOMPARE(tabTitles(view), QStringList{"Sensor 1"});
    QCOMPARE(shownSensorIds(view), QStringList{"201"});
    for (const QPointer<QWidget>& page : before)
        QVERIFY(page.isNull());
    QCOMPARE(view.findChildren<SensorInfoView*>().size(), 1);
}

// Setting the camera already shown still deletes every panel; the same titles and ids come back
// from new widgets.
void TestCameraView::sameCameraRebuildsPanels()
{
    SimSdk sdk(scenario({{QStringLiteral("KV-1001"), {sensor(101), sensor(102)}}}));
    kv::ICamera* camera = sdk.usbCamera();
    CameraView view;
    view.setCamera(camera);
    QList<QPointer<QWidget>> before;
    for (QWidget* page : pages(view))
        before << page;

    view.setCamera(camera);
    QCOMPARE(tabTitles(view), (QStringList{"Sensor 1", "Sensor 2"}));
    QCOMPARE(shownSensorIds(view), (QStringList{"101", "102"}));
    for (const QPointer<QWidget>& page : before)
        QVERIFY(page.isNull());
}

void TestCameraView::nullCameraKeepsPanels()
{
    SimSdk sdk(scenario({{QStringLiteral("KV-1001"), {sensor(101), sensor(102)}}}));
    CameraView view;
    view.setCamera(sdk.usbCamera());
    const QList<QWidget*> before = pages(view);
    // Cleared so the checks below see only what the null camera and the click cause.
    sdk.clearTrace();

    kv::ICamera* const none = nullptr;
    view.setCamera(none);
    QCOMPARE(pages(view), before);
    QCOMPARE(tabTitles(view), (QStringList{"Sensor 1", "Sensor 2"}));
    // Without a camera, Refresh does nothing at all.
    EnabledRecorder recorder(&view);
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
    // An empty trace and no enabled changes: with no camera the click neither reaches the
    // simulator nor disables the view.
    QCOMPARE(sdk.trace(), QStringList());
    QCOMPARE(recorder.changes, QList<bool>());
    QCOMPARE(pages(view), before);
}

// The simulator holds a camera, but the view is never given it, so refresh must not reach it and
// the placeholders stay.
void TestCameraView::refreshWithoutCamera()
{
    SimSdk sdk(scenario({{QStringLiteral("KV-1001"), {sensor(101)}}}));
    CameraView view;
    view.refresh();
    QCOMPARE(tabTitles(view), (QStringList{"Sensor 1", "Sensor 2"}));
    QCOMPARE(pages(view).at(0)->objectName(), QStringLiteral("tab"));
    // Only KV-1001 lines are checked; other lines the simulator writes do not matter here.
    QCOMPARE(sdk.trace().filter(QStringLiteral("KV-1001")), QStringList());
}

void TestCameraView::refresh()
{
    SimSdk sdk(scenario({{QStringLiteral("KV-1001"), {sensor(101), sensor(102)}}}));
    CameraView view;
    view.setCamera(sdk.usbCamera());
    const QList<QWidget*> before = pages(view);
    sdk.clearTrace();

    // Started after setCamera, so only the changes caused by the click are recorded.
    EnabledRecorder recorder(&view);
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);

    // Disabled for the duration, enabled again afterwards.
    QCOMPARE(recorder.changes, (QList<bool>{false, true}));
    QVERIFY(view.isEnabled());
    // The same panels, each reloaded from the camera: the information panel first, then the
    // sensor panels in tab order.
    QCOMPARE(pages(view), before);
    const QStringList trace = sdk.trace();
    // getSerialNumber marks the information panel's reload and queryInfo each sensor panel's; on
    // failure the whole trace is printed.
    const int camera = firstLine(trace, QStringLiteral("KV-1001 getSerialNumber("));
    const int sensor0 = firstLine(trace, QStringLiteral("KV-1001/sensor0 queryInfo("));
    const int sensor1 = firstLine(trace, QStringLiteral("KV-1001/sensor1 queryInfo("));
    QVERIFY2(camera >= 0 && sensor0 > camera && sensor1 > sensor0,
             qPrintable(trace.join(QLatin1Char('\n'))));
    // Refresh does not rebuild: no new description record, no sensor lookups.
    QCOMPARE(trace.filter(QStringLiteral("getSensor(")), QStringList());
}

void TestCameraView::resetSensorTabs()
{
    SimSdk sdk(scenario({{QStringLiteral("KV-1001"), {sensor(101), sensor(102)}}}));
    CameraView view;
    view.setCamera(sdk.usbCamera());
    QList<QPointer<QWidget>> before;
    for (QWidget* page : pages(view))
        before << page;

    // The pages are deleted, not only taken off, and the tab widget is left with no tabs at all.
    view.resetSensorTabs();
    QCOMPARE(tabsOf(view)->count(), 0);
    for (const QPointer<QWidget>& page : before)
        QVERIFY(page.isNull());
    // The camera stays: Refresh still reloads the information panel.
    sdk.clearTrace();
    view.refresh();
    QVERIFY(!sdk.traceMatching(QStringLiteral("KV-1001 getSerialNumber(")).isEmpty());
}

// Needs no camera: the view re-emits the information panel's message as its own signal, once and
// with the same text.
void TestCameraView::statusRelay()
{
    CameraView view;
    QSignalSpy spy(&view, &CameraView::statusNotification);
    QVERIFY(spy.isValid());
    auto* panel = view.findChild<CameraInfoView*>(QStringLiteral("CameraInfoWidget"));
    const QString message = QStringLiteral("Program is not capable of updating firmware. Contact support.");
    // The panel's signal is emitted from outside to stand in for a message the panel raises
    // itself.
    emit panel->statusNotification(message);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), message);
}

// QTEST_MAIN creates the application object the widgets need and runs the private slots in
// declaration order; the moc include follows because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestCameraView)
#include "tst_cameraview.moc"
