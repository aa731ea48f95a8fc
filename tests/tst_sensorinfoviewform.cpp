// SPDX-License-Identifier: GPL-3.0-or-later
// The sensor panel's form: widgets in their grid cells with their texts, the headings and lines,
// read-only fields, the settings controls' ranges, the focus order and the display-only
// "Has RBI Preflash" box. Nothing here talks to a camera.

#include "sensorinfoview.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QtTest>

namespace {
// Asks the box's own style where it draws the check indicator, so the point follows whichever
// style the test runs under. The point is in the box's coordinates, and callers map it into the
// window with mapTo before they click.
QPoint indicatorCentre(QCheckBox* box)
{
    QStyleOptionButton option;
    // initFrom copies the box's rect, state and direction into the option, and subElementRect
    // measures from that rect; with a default option the rectangle would not lie on the box.
    option.initFrom(box);
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
}
// The middle of the text of a check box, where a user clicks on its name.
QPoint textCentre(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    // The text has to be in the option so the style reserves room for it in the contents
    // rectangle.
    option.text = box->text();
    QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    // The contents rectangle can run to the box's right edge, so its centre can fall on empty
    // space past the words. Narrowing it to the text's advance keeps the point on the name: with
    // the contents at x 20 and 180 wide, the centre is at 109, but with a 90-pixel text it moves
    // to 64.
    text.setWidth(box->fontMetrics().horizontalAdvance(box->text()));
    return text.center();
}
}   // namespace

// Data-driven Qt Test of the sensor panel's form. Each slot builds its own SensorInfoView, so
// focus, check marks and shown windows never carry over from one test to the next.
class TestSensorInfoViewForm : public QObject {
    Q_OBJECT
private slots:
    void window();
    void cells_data();
    void cells();
    void headings_data();
    void headings();
    void lines_data();
    void lines();
    void everyFieldReadOnly();
    void spacer();
    void settingsControls();
    void startsEnabledAndEmpty();
    void focusOrder();
    void hasRbiIgnoresMouseAndKeyboard();
    void settingToggledByItsName_data();
    void settingToggledByItsName();
};

void TestSensorInfoViewForm::window()
{
    SensorInfoView view;
    QCOMPARE(view.objectName(), QStringLiteral("SensorInfoView"));
    QCOMPARE(view.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(view.size(), QSize(436, 606));
    // qobject_cast gives null when the top layout is not a grid, and QVERIFY then stops the test
    // before the null is dereferenced.
    auto* grid = qobject_cast<QGridLayout*>(view.layout());
    QVERIFY(grid);
    QCOMPARE(grid->objectName(), QStringLiteral("gridLayout"));
    // Four columns hold two label/field pairs per row, as the cell table lays them out.
    QCOMPARE(grid->columnCount(), 4);
}

// One row per widget, tagged with its object name. The text column is compared only for labels and
// check boxes, so other rows leave it empty.
void TestSensorInfoViewForm::cells_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("rowSpan");
    QTest::addColumn<int>("columnSpan");
    QTest::addColumn<QString>("text");   // labels only

    // Labels, edits and read-out boxes each take a single cell.
    auto label = [](const char* name, int row, int column, const QString& text) {
        QTest::newRow(name) << name << "QLabel" << row << column << 1 << 1 << text;
    };
    auto edit = [](const char* name, int row, int column) {
        QTest::newRow(name) << name << "QLineEdit" << row << column << 1 << 1 << QString();
    };
    auto check = [](const char* name, int row, int column) {
        QTest::newRow(name) << name << "QCheckBox" << row << column << 1 << 1 << QString();
    };
    // A setting's box carries its name, so that a click on the name toggles it too.
    auto setting = [](const char* name, int row, int column, const QString& text) {
        // Settings boxes span two columns, so the box with its text reaches across the column a
        // field would sit in.
        QTest::newRow(name) << name << "QCheckBox" << row << column << 1 << 2 << text;
    };
    // Only lines set their spans here: line_7 covers rows 8 to 11 in column 2, between the gain
    // and offset columns, and the headings' lines cover columns 1 to 3.
    auto line = [](const char* name, int row, int column, int rowSpan, int columnSpan) {
        QTest::newRow(name) << name << "QFrame" << row << column << rowSpan << columnSpan
                            << QString();
    };

    // Row numbers skip 2, 17 and 24: the table places no widget in those rows.
    label("label", 0, 0, "ID");
    edit("txtId", 0, 1);
    label("label_2", 0, 2, "Model");
    edit("txtModel", 0, 3);
    label("label_9", 1, 0, "Readout Modes");
    edit("txtChannels", 1, 1);
    label("label_10", 1, 2, "Filter Type");
    edit("txtFilterType", 1, 3);
    label("label_16", 3, 0, "Frame Type");
    edit("txtFrameType", 3, 1);
    label("label_15", 3, 2, "Flag");
    edit("txtFlag", 3, 3);
    label("label_14", 4, 0, "Has RBI Preflash");
    check("chkHasRbi", 4, 1);
    label("label_22", 5, 0, "Calibration");
    line("line_6", 5, 1, 1, 3);
    label("label_23", 6, 0, "Substrate V");
    edit("txtSubV", 6, 1);
    label("label_24", 6, 2, "eGain");
    edit("txtEGain", 6, 3);
    label("label_25", 7, 1, "Gain [ADC]");
    label("label_26", 7, 3, "Offset [ADC]");
    label("label_27", 8, 0, "Channel 1");
    edit("txtGainCh1", 8, 1);
    line("line_7", 8, 2, 4, 1);
    edit("txtOffsetCh1", 8, 3);
    label("label_28", 9, 0, "Channel 2");
    edit("txtGainCh2", 9, 1);
    edit("txtOffsetCh2", 9, 3);
    label("label_29", 10, 0, "Channel 3");
    edit("txtGainCh3", 10, 1);
    edit("txtOffsetCh3", 10, 3);
    label("label_30", 11, 0, "Channel 4");
    edit("txtGainCh4", 11, 1);
    edit("txtOffsetCh4", 11, 3);
    label("label_6", 12, 0, "Dimensions");
    line("line", 12, 1, 1, 3);
    label("label_4", 13, 1, "X");
    label("label_7", 13, 3, "Y");
    label("label_3", 14, 0, "Pixel Count");
    edit("txtPixelsX", 14, 1);
    line("line_2", 14, 2, 3, 1);
    edit("txtPixelsY", 14, 3);
    label("label_5", 15, 0, "Pixel Size [um]");
    edit("txtPixelSizeX", 15, 1);
    edit("txtPixelSizeY", 15, 3);
    label("label_8", 16, 0, "Max Bin");
    edit("txtMaxBinX", 16, 1);
    edit("txtMaxBinY", 16, 3);
    label("label_11", 18, 0, "Cooler");
    line("line_3", 18, 1, 1, 3);
    label("label_12", 19, 0, QString::fromUtf8("Min [\u00b0C]"));
    edit("txtCoolerMin", 19, 1);
    label("label_13", 19, 2, QString::fromUtf8("Max [\u00b0C]"));
    edit("txtCoolerMax", 19, 3);
    label("label_17", 20, 0, "Settings");
    line("line_4", 20, 1, 1, 3);
    setting("chkUseOverscan", 21, 0, "Use Overscan");
    setting("chkUseDefog", 21, 2, "Use Defog");
    setting("chkUseFWAsShutter", 22, 0, "FW as Shutter");
    setting("chkEnableLEDs", 22, 2, "Enable Status LEDs");
    label("label_20", 23, 0, "RBI Preflash");
    line("line_5", 23, 1, 1, 3);
    label("label_21", 25, 0, "Duration [s]");
    // The spin boxes need their own class names, so their rows are written out in full rather than
    // through a helper.
    QTest::newRow("spinRbiDuration") << "spinRbiDuration"
                                     << "QDoubleSpinBox" << 25 << 1 << 1 << 1
                                     << QString();
    label("label_19", 25, 2, "Flushes");
    QTest::newRow("spinRbiFlushes") << "spinRbiFlushes"
                                    << "QSpinBox" << 25 << 3 << 1 << 1
                                    << QString();
}

// Checks one widget per data row: exact class, grid cell with spans, and the texts and alignment
// of labels and check boxes.
void TestSensorInfoViewForm::cells()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, rowSpan);
    QFETCH(int, columnSpan);
    QFETCH(QString, text);

    SensorInfoView view;
    auto* grid = qobject_cast<QGridLayout*>(view.layout());
    QVERIFY(grid);
    // findChild searches the whole tree, so the widget is found even if it lies outside the grid;
    // the indexOf check below catches that case.
    QWidget* widget = view.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    // metaObject()->className() gives the most-derived class, so a subclass of the expected widget
    // fails here rather than passing.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);

    // indexOf gives -1 when the widget is not a direct item of this grid, for instance when it is
    // nested in another layout.
    const int index = grid->indexOf(widget);
    QVERIFY(index >= 0);
    // Starting at -1 makes a position that was never filled in show up as a mismatch.
    int r = -1, c = -1, rs = -1, cs = -1;
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(rs, rowSpan);
    QCOMPARE(cs, columnSpan);

    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), text);
        // Column headings above the X/Y and gain/offset columns are centred.
        const bool centred = name == "label_25" || name == "label_26" || name == "label_4"
                          || name == "label_7";
        // Both ways are checked: the four column headings must be centred exactly, and no other
        // label may be.
        QCOMPARE(label->alignment() == Qt::AlignCenter, centred);
    }
    // The read-out box carries no text (the label beside it names it); a setting's box names its
    // setting itself.
    if (auto* box = qobject_cast<QCheckBox*>(widget))
        QCOMPARE(box->text(), text);
}

// Section headings are bold; the RBI Preflash label and field labels are not.
void TestSensorInfoViewForm::headings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bold");

    QTest::newRow("Calibration") << "label_22" << true;
    QTest::newRow("Dimensions") << "label_6" << true;
    QTest::newRow("Cooler") << "label_11" << true;
    QTest::newRow("Settings") << "label_17" << true;
    QTest::newRow("RBI Preflash is a plain sub-heading") << "label_20" << false;
    QTest::newRow("a field label") << "label_23" << false;
}

void TestSensorInfoViewForm::headings()
{
    QFETCH(QString, name);
    QFETCH(bool, bold);

    SensorInfoView view;
    auto* label = view.findChild<QLabel*>(name);
    QVERIFY(label);
    // A bold heading must carry weight 75, while any other label must keep the view's own weight,
    // so a label given some other explicit weight also fails.
    QCOMPARE(label->font().weight(), bold ? 75 : view.font().weight());
    // bold() is checked as well, so a weight that is heavy but not counted as bold still fails.
    QCOMPARE(label->font().bold(), bold);
}

// Horizontal lines sit under the section headings and vertical ones split the paired columns. The
// shapes are kept as int and compared as int.
void TestSensorInfoViewForm::lines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("shape");

    QTest::newRow("line_6 under Calibration") << "line_6" << int(QFrame::HLine);
    QTest::newRow("line under Dimensions") << "line" << int(QFrame::HLine);
    QTest::newRow("line_3 under Cooler") << "line_3" << int(QFrame::HLine);
    QTest::newRow("line_4 under Settings") << "line_4" << int(QFrame::HLine);
    QTest::newRow("line_5 under RBI Preflash") << "line_5" << int(QFrame::HLine);
    QTest::newRow("line_7 between gain and offset") << "line_7" << int(QFrame::VLine);
    QTest::newRow("line_2 between X and Y") << "line_2" << int(QFrame::VLine);
}

void TestSensorInfoViewForm::lines()
{
    QFETCH(QString, name);
    QFETCH(int, shape);

    SensorInfoView view;
    auto* line = view.findChild<QFrame*>(name);
    QVERIFY(line);
    QCOMPARE(int(line->frameShape()), shape);
    // Every line is drawn sunken, whatever its direction.
    QCOMPARE(line->frameShadow(), QFrame::Sunken);
}

// Collects the names of writable fields rather than failing on the first one, so the message lists
// all of them at once.
void TestSensorInfoViewForm::everyFieldReadOnly()
{
    SensorInfoView view;
    QStringList writable;
    int fields = 0;
    for (QLineEdit* edit : view.findChildren<QLineEdit*>()) {
        // Spin boxes hold their own QLineEdit children, and findChildren returns those too; they
        // do not carry the "txt" prefix.
        if (!edit->objectName().startsWith(QLatin1String("txt")))
            continue;   // the spin boxes' own editors
        ++fields;
        if (!edit->isReadOnly())
            writable << edit->objectName();
    }
    QCOMPARE(writable, QStringList());
    // The count guards the filter: 24 is the number of txt edits in the cell table, so a prefix
    // test that skipped every field cannot pass the check above empty.
    QCOMPARE(fields, 24);
}

// The expanding spacer in the row under the last controls takes up any extra height, so the form
// stays packed at the top.
void TestSensorInfoViewForm::spacer()
{
    SensorInfoView view;
    auto* grid = qobject_cast<QGridLayout*>(view.layout());
    QVERIFY(grid);
    QLayoutItem* item = grid->itemAtPosition(26, 0);
    QVERIFY(item);
    QSpacerItem* spacer = item->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(20, 40));
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    // 27 rows means rows 0 to 26, so nothing lies below the spacer.
    QCOMPARE(grid->rowCount(), 27);
}

// The settings spin boxes' ranges, steps and start values.
void TestSensorInfoViewForm::settingsControls()
{
    SensorInfoView view;
    auto* duration = view.findChild<QDoubleSpinBox*>("spinRbiDuration");
    auto* flushes = view.findChild<QSpinBox*>("spinRbiFlushes");
    QVERIFY(duration);
    QVERIFY(flushes);
    QCOMPARE(duration->minimum(), 0.0);
    QCOMPARE(duration->maximum(), 100.0);
    // One arrow step changes the duration by one millisecond.
    QCOMPARE(duration->singleStep(), 0.001);
    // Milliseconds exactly: a duration that is not a multiple of 10 ms shows as stored.
    QCOMPARE(duration->decimals(), 3);
    QCOMPARE(duration->value(), 0.0);
    QCOMPARE(flushes->minimum(), 0);
    // Flush counts run from 0 to 99, in whole steps.
    QCOMPARE(flushes->maximum(), 99);
    QCOMPARE(flushes->singleStep(), 1);
    QCOMPARE(flushes->value(), 0);
}

// A fresh view has empty fields, no check marks, including the display-only chkHasRbi, and every
// settings control enabled.
void TestSensorInfoViewForm::startsEnabledAndEmpty()
{
    SensorInfoView view;
    QVERIFY(view.isEnabled());
    for (QLineEdit* edit : view.findChildren<QLineEdit*>()) {
        if (edit->objectName().startsWith(QLatin1String("txt")))
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
    }
    // All check boxes are included here, not only the settings ones.
    for (QCheckBox* box : view.findChildren<QCheckBox*>())
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    // The six settings controls, listed by name.
    for (const char* name : {"chkUseOverscan", "chkUseDefog", "chkUseFWAsShutter",
                             "chkEnableLEDs", "spinRbiDuration", "spinRbiFlushes"})
        QVERIFY2(view.findChild<QWidget*>(name)->isEnabled(), name);
}

// The expected order runs across each row and down the form, the same order the cell table uses.
void TestSensorInfoViewForm::focusOrder()
{
    const QStringList expected = {
        "txtId", "txtModel", "txtChannels", "txtFilterType", "txtFrameType", "txtFlag",
        "chkHasRbi", "txtSubV", "txtEGain", "txtGainCh1", "txtOffsetCh1", "txtGainCh2",
        "txtOffsetCh2", "txtGainCh3", "txtOffsetCh3", "txtGainCh4", "txtOffsetCh4", "txtPixelsX",
        "txtPixelsY", "txtPixelSizeX", "txtPixelSizeY", "txtMaxBinX", "txtMaxBinY",
        "txtCoolerMin", "txtCoolerMax", "chkUseOverscan", "chkUseDefog", "chkUseFWAsShutter",
        "chkEnableLEDs", "spinRbiDuration", "spinRbiFlushes"};

    SensorInfoView view;
    // The focus chain from the first field, keeping the named controls only.
    QStringList chain;
    QWidget* first = view.findChild<QWidget*>("txtId");
    QVERIFY(first);
    QWidget* widget = first;
    do {
        // Labels, lines and the spin boxes' inner editors are in the chain too; they are left out
        // because they are not in the expected list.
        if (expected.contains(widget->objectName()))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget && widget != first);
    QCOMPARE(chain, expected);
}

// Checks that the display-only box takes no click and no Tab, next to a settings box that does.
void TestSensorInfoViewForm::hasRbiIgnoresMouseAndKeyboard()
{
    SensorInfoView view;
    view.show();
    // Mouse and key events go through the real window, so it has to be exposed and active first,
    // or they would be lost.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));

    auto* hasRbi = view.findChild<QCheckBox*>("chkHasRbi");
    auto* defog = view.findChild<QCheckBox*>("chkUseDefog");
    QVERIFY(hasRbi);
    QVERIFY(defog);

    // A click through the window, as the user makes it, on the indicator of each box: the
    // settings box takes it, the display box does not.
    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      defog->mapTo(&view, indicatorCentre(defog)));
    // The settings box turning on shows that the mapped click point lands on an indicator, so the
    // unchanged display box below is a real result.
    QVERIFY(defog->isChecked());
    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      hasRbi->mapTo(&view, indicatorCentre(hasRbi)));
    QVERIFY(!hasRbi->isChecked());

    // The keyboard never reaches it: Tab from the field before it goes to the field after it.
    auto* flag = view.findChild<QLineEdit*>("txtFlag");
    flag->setFocus();
    // Focus can arrive after the window is activated, so QTRY_VERIFY keeps polling until the field
    // has it.
    QTRY_VERIFY(flag->hasFocus());
    QTest::keyClick(&view, Qt::Key_Tab);
    // After one Tab from txtFlag, focus must be on txtSubV: chkHasRbi, which lies between them in
    // the chain, was skipped.
    QCOMPARE(QApplication::focusWidget(), view.findChild<QWidget*>("txtSubV"));
}

// The four settings boxes, each tested alone.
void TestSensorInfoViewForm::settingToggledByItsName_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"chkUseOverscan", "chkUseDefog", "chkUseFWAsShutter", "chkEnableLEDs"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Clicks on the box's name rather than its indicator. Two clicks must turn it on and then off
// again, which shows the name toggles it both ways.
void TestSensorInfoViewForm::settingToggledByItsName()
{
    QFETCH(QString, name);

    SensorInfoView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* box = view.findChild<QCheckBox*>(name);
    QVERIFY(box);
    const QPoint onText = textCentre(box);
    // Well clear of the indicator: the click lands on the words.
    QVERIFY(qAbs(onText.x() - indicatorCentre(box).x()) > 12);

    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      box->mapTo(&view, onText));
    QVERIFY(box->isChecked());
    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      box->mapTo(&view, onText));
    QVERIFY(!box->isChecked());
}

QTEST_MAIN(TestSensorInfoViewForm)
#include "tst_sensorinfoviewform.moc"
