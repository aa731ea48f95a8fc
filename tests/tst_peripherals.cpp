// SPDX-License-Identifier: GPL-3.0-or-later
// The peripherals table of the camera information panel: both model-name tables, and the rows
// the panel builds from what a simulated camera reports.

#include "camerainfoview.h"
#include "readouts/peripherals.h"
#include "simsdk.h"
#include "tableedit.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QTableWidget>
#include <QtTest>

// Each slot pair below runs its second function once per row added by the matching _data function,
// fetching the columns by the names given to addColumn.
class TestPeripherals : public QObject {
    Q_OBJECT
private slots:
    void filterWheelNames_data();
    void filterWheelNames();
    void adaptiveOpticsNames_data();
    void adaptiveOpticsNames();
    void tableRows_data();
    void tableRows();
    void emptyExtendedWheelSkipsModelCode();
    void tableHeader();
    void noCameraEmptiesCellsKeepsRows();
    void cellsAreReadOnly();
};

void TestPeripherals::filterWheelNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");

    // Codes 20 to 34 name QM models in falling order, so code 20 gives "QM-31" and code 34 gives
    // "QM-17"; a code left out of this list is expected to read "Unknown FW".
    const QList<QPair<int, const char*>> known = {
        {4, "RK-E"},
        {7, "RK-60"},
        {9, "RK-50"},
        {10, "RK-40"},
        {13, "PZ-HA"},
        {14, "PZ-GA"},
        {15, "PZ-GB"},
        {16, "PZ-HB"},
        {17, "PZ-HC"},
        {18, "PZ-HD"},
        {19, "Internal FW"},
        {20, "QM-31"},
        {21, "QM-30"},
        {22, "QM-29"},
        {23, "QM-28"},
        {24, "QM-27"},
        {25, "QM-26"},
        {26, "QM-25"},
        {27, "QM-24"},
        {28, "QM-23"},
        {29, "QM-22"},
        {30, "QM-21"},
        {31, "QM-20"},
        {32, "QM-19"},
        {33, "QM-18"},
        {34, "QM-17"},
    };
    for (const auto& [code, name] : known)
        QTest::addRow("code %d", code) << code << QString::fromLatin1(name);

    // Every gap in the table and both ends of it.
    for (int code : {0, 1, 2, 3, 5, 6, 8, 11, 12, 35, 100, 254, 256, -1, -255})
        QTest::addRow("unknown code %d", code) << code << QStringLiteral("Unknown FW");
    // 255 gives an empty string rather than "Unknown FW", and tableRows relies on that to drop the
    // row entirely.
    QTest::newRow("no wheel") << 255 << QString();
}

void TestPeripherals::filterWheelNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(filterWheelModelName(code), name);
}

void TestPeripherals::adaptiveOpticsNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");

    // Only codes 1 and 2 name a unit. Every other code except 255 falls back to "Unknown AO",
    // including codes on both sides of the known range.
    QTest::newRow("code 0") << 0 << QStringLiteral("Unknown AO");
    QTest::newRow("code 1") << 1 << QStringLiteral("NJ-3");
    QTest::newRow("code 2") << 2 << QStringLiteral("NJ-Z");
    QTest::newRow("code 3") << 3 << QStringLiteral("Unknown AO");
    QTest::newRow("code 254") << 254 << QStringLiteral("Unknown AO");
    QTest::newRow("negative") << -2 << QStringLiteral("Unknown AO");
    QTest::newRow("no unit") << 255 << QString();
}

void TestPeripherals::adaptiveOpticsNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(adaptiveOpticsModelName(code), name);
}

namespace {
// Builds one simulated camera. Passing QJsonValue::Null for a peripheral stands for "not
// attached", as the "nothing attached" row uses it.
QJsonObject camera(const QJsonValue& filterWheel, const QJsonValue& adaptiveOptics)
{
    return QJsonObject{{"serial", "KV-P1"},
                       {"filterWheel", filterWheel},
                       {"adaptiveOptics", adaptiveOptics}};
}

// Puts that single camera on the simulated USB bus, where sim.usbCamera() then finds it.
QJsonObject scenario(const QJsonObject& camera)
{
    return QJsonObject{{"usb", QJsonArray{camera}}};
}

QStringList tableText(const QTableWidget* table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* type = table->item(row, 0);
        const QTableWidgetItem* name = table->item(row, 1);
        rows << QStringLiteral("%1|%2").arg(type ? type->text() : QStringLiteral("<none>"),
                                            name ? name->text() : QStringLiteral("<none>"));
    }
    return rows;
}
}   // namespace

void TestPeripherals::tableRows_data()
{
    QTest::addColumn<QJsonValue>("filterWheel");
    QTest::addColumn<QJsonValue>("adaptiveOptics");
    QTest::addColumn<QStringList>("rows");

    const QJsonValue none = QJsonValue::Null;
    QTest::newRow("nothing attached") << none << none << QStringList();
    QTest::newRow("plain wheel PZ-HD")
        << QJsonValue(QJsonObject{{"model", 18}}) << none << QStringList{"FW|PZ-HD"};
    QTest::newRow("plain wheel of unknown code")
        << QJsonValue(QJsonObject{{"model", 5}}) << none << QStringList{"FW|Unknown FW"};
    // Unlike code 5, which still yields an "Unknown FW" row, a wheel reporting 255 yields no row
    // at all.
    QTest::newRow("plain wheel reports none")
        << QJsonValue(QJsonObject{{"model", 255}}) << none << QStringList();
    // Names from the "wheels" list are shown as given, in list order and unsorted. "RK-E" here is
    // plain text and is not looked up in the code table.
    QTest::newRow("extended wheels in index order")
        << QJsonValue(QJsonObject{{"wheels", QJsonArray{"Zeta 7", "Alpha", "RK-E"}}}) << none
        << QStringList{"FW|Zeta 7", "FW|Alpha", "FW|RK-E"};
    // The two bytes C3 B6 form one UTF-8 character, which must come through unchanged in both the
    // row and the cell.
    QTest::newRow("extended wheel with a UTF-8 name")
        << QJsonValue(QJsonObject{{"wheels", QJsonArray{QString::fromUtf8("R\xc3\xb6hre")}}})
        << none << QStringList{QString::fromUtf8("FW|R\xc3\xb6hre")};
    QTest::newRow("AO code 0") << none << QJsonValue(QJsonObject{{"model", 0}})
                               << QStringList{"AO|Unknown AO"};
    QTest::newRow("AO code 2") << none << QJsonValue(QJsonObject{{"model", 2}})
                               << QStringList{"AO|NJ-Z"};
    QTest::newRow("AO reports none") << none << QJsonValue(QJsonObject{{"model", 255}})
                                     << QStringList();
    // All wheel rows come before the AO row, whichever wheel interface is used.
    QTest::newRow("two wheels then the AO unit")
        << QJsonValue(QJsonObject{{"wheels", QJsonArray{"W1", "W2"}}})
        << QJsonValue(QJsonObject{{"model", 1}})
        << QStringList{"FW|W1", "FW|W2", "AO|NJ-3"};
    QTest::newRow("plain wheel then the AO unit")
        << QJsonValue(QJsonObject{{"model", 20}}) << QJsonValue(QJsonObject{{"model", 2}})
        << QStringList{"FW|QM-31", "AO|NJ-Z"};
}

void TestPeripherals::tableRows()
{
    QFETCH(QJsonValue, filterWheel);
    QFETCH(QJsonValue, adaptiveOptics);
    QFETCH(QStringList, rows);

    // The camera pointer belongs to sim and is only used while sim is in scope.
    SimSdk sim(scenario(camera(filterWheel, adaptiveOptics)));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    // The plain function and the panel's table agree with the expected rows.
    QStringList direct;
    // The free function and the widget are checked separately, so a fault can be traced to either
    // the row builder or the table filling.
    for (const PeripheralRow& row : peripheralRows(cam))
        direct << row.type + QLatin1Char('|') + row.modelName;
    QCOMPARE(direct, rows);

    CameraInfoView view;
    view.setCamera(cam);
    // The table is found by its object name, so renaming it in the view breaks every test that
    // looks it up.
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tableFWAO"));
    QVERIFY(table);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(tableText(table), rows);
}

void TestPeripherals::emptyExtendedWheelSkipsModelCode()
{
    // An extended interface that reports no wheels gives no row: the plain path, which would
    // turn the wheel's model code into an "Unknown FW" row, is not tried.
    QJsonObject wheel{{"wheels", QJsonArray{}}};
    SimSdk sim(scenario(camera(wheel, QJsonValue::Null)));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);
    // Clearing the trace here drops the calls made while the camera was set up, so only
    // peripheralRows is counted.
    sim.clearTrace();

    QVERIFY(peripheralRows(cam).isEmpty());
    const QStringList trace = sim.trace();
    // Exactly one getFilterWheel call is expected, so the wheel is queried once and not again for
    // a fallback.
    QCOMPARE(trace.filter(QStringLiteral("getFilterWheel")).size(), 1);
    // On failure the whole trace is printed, to show which call was made.
    QVERIFY2(trace.filter(QStringLiteral("/fw getModel")).isEmpty(), qPrintable(trace.join('\n')));
}

void TestPeripherals::tableHeader()
{
    CameraInfoView view;
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tableFWAO"));
    QVERIFY(table);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Type"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Model Name"));
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
    // A view that has never been given a camera starts with an empty table.
    QCOMPARE(table->rowCount(), 0);
}

void TestPeripherals::noCameraEmptiesCellsKeepsRows()
{
    SimSdk sim(scenario(camera(QJsonObject{{"wheels", QJsonArray{"W1", "W2"}}},
                               QJsonObject{{"model", 2}})));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    CameraInfoView view;
    view.setCamera(cam);
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tableFWAO"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 3);

    // populateFWAOTable on its own, with no camera: the cells go, the rows stay.
    view.setCamera(nullptr);
    sim.clearTrace();
    // invokeMethod finds the method by name through the meta-object and returns false if no
    // invokable of that name exists.
    QVERIFY(QMetaObject::invokeMethod(&view, "populateFWAOTable"));
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(tableText(table), QStringList({"<none>|<none>", "<none>|<none>", "<none>|<none>"}));
    // With no camera, filling the table makes no simulated SDK call at all.
    QCOMPARE(sim.trace(), QStringList());
}

// What the table shows is what the camera reports: nothing typed into it would reach the camera,
// so no cell takes an edit, and Tab leaves the table instead of walking its cells.
void TestPeripherals::cellsAreReadOnly()
{
    // The probe does see an edit in an ordinary table.
    QTableWidget ordinary(1, 1);
    ordinary.setItem(0, 0, new QTableWidgetItem(QStringLiteral("W1")));
    // The plain table is shown and waited for, as the view is below, so both probes run on exposed
    // windows.
    ordinary.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ordinary));
    QVERIFY(cellTakesEdits(&ordinary, 0, 0));

    SimSdk sim(scenario(camera(QJsonObject{{"wheels", QJsonArray{"W1", "W2"}}},
                               QJsonObject{{"model", 2}})));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    CameraInfoView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setCamera(cam);
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tableFWAO"));
    QVERIFY(table);
    // With Tab navigation off, Tab moves focus out of the table instead of stepping through its
    // cells.
    QVERIFY(!table->tabKeyNavigation());
    for (int row = 0; row < table->rowCount(); ++row) {
        // Both columns of every row are probed; the row number is passed to QVERIFY2 so a failure
        // names the row.
        for (int column = 0; column < 2; ++column)
            QVERIFY2(!cellTakesEdits(table, row, column), qPrintable(QString::number(row)));
    }
    QCOMPARE(tableText(table), QStringList({"FW|W1", "FW|W2", "AO|NJ-Z"}));
    // The cells can still be marked, to copy from.
    QVERIFY(table->item(0, 1)->flags() & Qt::ItemIsSelectable);
}

// QTEST_MAIN creates a full GUI application, which the shown widgets and the exposure waits need.
QTEST_MAIN(TestPeripherals)
#include "tst_peripherals.moc"
