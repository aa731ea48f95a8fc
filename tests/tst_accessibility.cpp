// SPDX-License-Identifier: GPL-3.0-or-later
// Screen readers: every control a user can reach with the keyboard, in the window and in every
// dialog, has a name; the lists, tables and the progress bar say what they hold; each new status
// text, a firmware message among them, is announced.

#include "camerainfoview.h"
#include "windowwalk.h"

#include <QtTest>
#include <QtWidgets>

#include <QAccessible>

namespace {

QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

QString accessibleDescription(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Description) : QString();
}

QString describe(const QWidget* widget)
{
    QString path;
    for (const QObject* object = widget; object; object = object->parent())
        path.prepend(QLatin1Char('/') + object->objectName());
    return QLatin1String(widget->metaObject()->className()) + QLatin1Char(' ') + path;
}

// The widgets that take keyboard focus; one that hands its focus on to another (the line edit
// inside a spin box) is reached as that one.
QList<QWidget*> focusable(const QList<QWidget*>& widgets)
{
    QList<QWidget*> result;
    for (QWidget* widget : widgets) {
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
            result << widget;
    }
    return result;
}

// What a screen reader says the widget is called: its name, and the texts of the labels that
// label it (on Linux a combo box's name is its current entry, and its label comes as a relation).
QStringList namesOf(QWidget* widget)
{
    QStringList names;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face)
        return names;
    names << face->text(QAccessible::Name);
    for (const auto& relation : face->relations(QAccessible::Label))
        names << relation.first->text(QAccessible::Name);
    return names;
}

// What a screen reader speaks as the widget's name: the label that labels it when there is one
// (the relation comes first), otherwise its own name.
QString spokenName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face)
        return QString();
    const auto labels = face->relations(QAccessible::Label);
    return labels.isEmpty() ? face->text(QAccessible::Name) : labels.first().first->text(QAccessible::Name);
}

}   // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void everyFocusableWidgetHasAName();
    void inputsAreNamedByTheirLabels_data();
    void inputsAreNamedByTheirLabels();
    void gridFieldsSayRowAndColumn_data();
    void gridFieldsSayRowAndColumn();
    void tableCellsSayTheirColumn_data();
    void tableCellsSayTheirColumn();
    void listsTablesAndProgressAreDescribed_data();
    void listsTablesAndProgressAreDescribed();
    void statusChangesAreAnnounced();
};

void TestAccessibility::everyFocusableWidgetHasAName()
{
    DemoWindow demo;
    demo.discover();
    const auto dialogs = windowDialogs(demo.window.get());
    QList<QWidget*> widgets = widgetTree(demo.window.get());
    for (const auto& dialog : dialogs)
        widgets += widgetTree(dialog.get());
    const QList<QWidget*> reachable = focusable(widgets);
    // Both sensor tabs, the network fields, the buttons of every dialog.
    QVERIFY2(reachable.size() > 60, qPrintable(QString::number(reachable.size())));
    QStringList nameless;
    for (QWidget* widget : reachable) {
        if (accessibleName(widget).trimmed().isEmpty())
            nameless << describe(widget);
    }
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QLatin1Char('\n'))));
}

void TestAccessibility::inputsAreNamedByTheirLabels_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("name");
    QTest::newRow("driver version") << "txtDriverVersion"
                                    << "Driver Version";
    QTest::newRow("serial number") << "txtSerialNumber"
                                   << "Serial Number";
    QTest::newRow("fan speed combo") << "cmboFanSpeed"
                                     << "Fan Speed";
    QTest::newRow("passphrase") << "txtPassphrase"
                                << "Passphrase";
    QTest::newRow("sensor id") << "txtId"
                               << "ID";
    QTest::newRow("offset beside gain") << "txtOffsetCh2"
                                        << "Offset [ADC], Channel 2";
    QTest::newRow("second of a pair") << "txtPixelsY"
                                      << "Pixel Count Y";
    QTest::newRow("read-only check box") << "chkHasRbi"
                                         << "Has RBI Preflash";
    QTest::newRow("spin box") << "spinRbiFlushes"
                              << "RBI Preflash Flushes";
}

void TestAccessibility::inputsAreNamedByTheirLabels()
{
    QFETCH(QString, widget);
    QFETCH(QString, name);
    DemoWindow demo;
    demo.discover();
    auto* found = demo.window->findChild<QWidget*>(widget);
    QVERIFY(found);
    QVERIFY2(namesOf(found).contains(name), qPrintable(namesOf(found).join(QLatin1String(", "))));
}

// A field in a grid is named by its row and its column together: the label beside it names only
// the row ("Channel 1"), so it must not be the field's label, or that is all a reader says.
void TestAccessibility::gridFieldsSayRowAndColumn_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("name");
    for (int channel = 1; channel <= 4; ++channel) {
        QTest::addRow("gain %d", channel) << QStringLiteral("txtGainCh%1").arg(channel)
                                          << QStringLiteral("Gain [ADC], Channel %1").arg(channel);
        QTest::addRow("offset %d", channel)
            << QStringLiteral("txtOffsetCh%1").arg(channel)
            << QStringLiteral("Offset [ADC], Channel %1").arg(channel);
    }
    QTest::newRow("pixel count X") << "txtPixelsX"
                                   << "Pixel Count X";
    QTest::newRow("pixel count Y") << "txtPixelsY"
                                   << "Pixel Count Y";
    QTest::newRow("pixel size X") << "txtPixelSizeX"
                                  << "Pixel Size X [um]";
    QTest::newRow("pixel size Y") << "txtPixelSizeY"
                                  << "Pixel Size Y [um]";
    QTest::newRow("max bin X") << "txtMaxBinX"
                               << "Max Bin X";
    QTest::newRow("max bin Y") << "txtMaxBinY"
                               << "Max Bin Y";
    QTest::newRow("cooler min") << "txtCoolerMin" << QString::fromUtf8("Cooler Min [\xc2\xb0"
                                                                       "C]");
    QTest::newRow("cooler max") << "txtCoolerMax" << QString::fromUtf8("Cooler Max [\xc2\xb0"
                                                                       "C]");
}

void TestAccessibility::gridFieldsSayRowAndColumn()
{
    QFETCH(QString, widget);
    QFETCH(QString, name);
    DemoWindow demo;
    demo.discover();
    auto* found = demo.window->findChild<QWidget*>(widget);
    QVERIFY(found);
    QCOMPARE(spokenName(found), name);
}

// A table cell is spoken with its column's heading.
void TestAccessibility::tableCellsSayTheirColumn_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("headings");
    QTest::newRow("peripherals") << "tableFWAO" << QStringList{"Type", "Model Name"};
    QTest::newRow("about box status") << "tableStatus" << QStringList{"Library", "Location"};
}

void TestAccessibility::tableCellsSayTheirColumn()
{
    QFETCH(QString, table);
    QFETCH(QStringList, headings);
#ifdef Q_OS_WIN
    if (table == QLatin1String("tableStatus"))
        headings = QStringList{"Filename", "Version"};
#endif
    DemoWindow demo;
    demo.discover();
    const auto dialogs = windowDialogs(demo.window.get());
    auto* found = demo.window->findChild<QTableWidget*>(table);
    for (const auto& dialog : dialogs) {
        if (!found)
            found = dialog->findChild<QTableWidget*>(table);
    }
    QVERIFY(found);
    QVERIFY2(found->rowCount() > 0, "a table without rows shows no cell");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(found);
    QVERIFY(face && face->tableInterface());
    for (int column = 0; column < headings.size(); ++column) {
        QAccessibleInterface* cell = face->tableInterface()->cellAt(0, column);
        QVERIFY(cell && cell->tableCellInterface());
        const auto heads = cell->tableCellInterface()->columnHeaderCells();
        QCOMPARE(heads.size(), 1);
        QCOMPARE(heads.first()->text(QAccessible::Name), headings.at(column));
        QCOMPARE(cell->text(QAccessible::Name), found->item(0, column)->text());
    }
}

void TestAccessibility::listsTablesAndProgressAreDescribed_data()
{
    QTest::addColumn<QString>("widget");
    QTest::newRow("USB list") << "listUsbDevices";
    QTest::newRow("network list") << "listWifiDevices";
    QTest::newRow("peripherals table") << "tableFWAO";
    QTest::newRow("progress bar") << "fwProgressBar";
    QTest::newRow("status table of the about box") << "tableStatus";
    QTest::newRow("activity log") << "listActivity";
}

void TestAccessibility::listsTablesAndProgressAreDescribed()
{
    QFETCH(QString, widget);
    DemoWindow demo;
    const auto dialogs = windowDialogs(demo.window.get());
    QWidget* found = demo.window->findChild<QWidget*>(widget);
    for (const auto& dialog : dialogs) {
        if (!found)
            found = dialog->findChild<QWidget*>(widget);
    }
    QVERIFY(found);
    QVERIFY(!found->accessibleName().isEmpty());
    QVERIFY(!accessibleDescription(found).isEmpty());
}

void TestAccessibility::statusChangesAreAnnounced()
{
    DemoWindow demo;
    demo.discover();
    auto* status = demo.window->findChild<QLabel*>(QStringLiteral("statusLabel"));
    auto* info = demo.window->findChild<CameraInfoView*>(QStringLiteral("CameraInfoWidget"));
    // The events as a screen reader would get them, with the text at that moment.
    QStringList announced;
    demo.window->updateAccessibility = [&announced](QAccessibleEvent* event) {
        if (event->type() == QAccessible::NameChanged)
            announced << event->accessibleInterface()->text(QAccessible::Name);
    };
    const QString first = QStringLiteral("Uploading Flash Sectors: 10%");
    const QString second = QStringLiteral("Uploading Flash Sectors: 20%");
    emit info->firmwareController().message(first, first);
    emit info->firmwareController().message(second, second);
    QCOMPARE(status->text(), QStringLiteral("Uploading Flash Sectors: 20%"));
    QCOMPARE(announced, QStringList({QStringLiteral("Uploading Flash Sectors: 10%"),
                                     QStringLiteral("Uploading Flash Sectors: 20%")}));
    // What the screen reader then reads is the new text.
    QCOMPARE(accessibleName(status), status->text());
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
