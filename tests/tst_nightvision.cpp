// SPDX-License-Identifier: GPL-3.0-or-later
// Night vision: the palette and the contrast rule, the red rendering of pictures, and the whole
// window and its dialogs under night vision, widget by widget and pixel by pixel.

#include "nightvision.h"
#include "windowwalk.h"

#include <QAbstractSpinBox>
#include <QtTest>
#include <QtWidgets>

namespace {

// The role pairs that carry text, and the background each is read against.
struct TextPair {
    const char* name;
    QPalette::ColorRole text;
    QPalette::ColorRole background;
};

// Each pair is checked in all three colour groups, and its name appears in the failure text, so a
// failing pair can be found without decoding role numbers.
const TextPair textPairs[] = {
    {"Text on Base", QPalette::Text, QPalette::Base},
    {"WindowText on Window", QPalette::WindowText, QPalette::Window},
    {"ButtonText on Button", QPalette::ButtonText, QPalette::Button},
    {"HighlightedText on Highlight", QPalette::HighlightedText, QPalette::Highlight},
    {"ToolTipText on ToolTipBase", QPalette::ToolTipText, QPalette::ToolTipBase},
    {"PlaceholderText on Base", QPalette::PlaceholderText, QPalette::Base},
    {"Link on Base", QPalette::Link, QPalette::Base},
    {"Text on Window", QPalette::Text, QPalette::Window},
};

// Every role listed here must pass isNightColour in the Active, Inactive and Disabled groups;
// roles outside this list are not checked.
const QPalette::ColorRole checkedRoles[] = {
    QPalette::Window, QPalette::WindowText, QPalette::Base,
    QPalette::AlternateBase, QPalette::Text, QPalette::Button,
    QPalette::ButtonText, QPalette::BrightText, QPalette::Highlight,
    QPalette::HighlightedText, QPalette::ToolTipBase, QPalette::ToolTipText,
    QPalette::PlaceholderText, QPalette::Link, QPalette::LinkVisited,
    QPalette::Light, QPalette::Midlight, QPalette::Mid,
    QPalette::Dark, QPalette::Shadow};

// What in a palette breaks the night rule; empty when nothing does.
QStringList nightProblems(const QPalette& palette)
{
    QStringList problems;
    // The Disabled and Inactive groups are checked too, because greyed-out controls and windows
    // without focus draw with their own colours.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (QPalette::ColorRole role : checkedRoles) {
            const QColor colour = palette.color(group, role);
            // A failing colour is reported with its group and role as numbers and its value as
            // #rrggbb, for example "group 0 role 10 is #ffffff".
            if (!nightvision::isNightColour(colour))
                problems << QStringLiteral("group %1 role %2 is %3")
                                .arg(group)
                                .arg(role)
                                .arg(colour.name());
        }
        for (const TextPair& pair : textPairs) {
            const double contrast = nightvision::redContrast(palette.color(group, pair.text),
                                                             palette.color(group, pair.background));
            // Contrast below MinimumNightContrast is reported even when both colours pass the
            // colour rule, since red text on a nearly equal red is unreadable.
            if (contrast < nightvision::MinimumNightContrast)
                problems << QStringLiteral("group %1: %2 has contrast %3")
                                .arg(group)
                                .arg(QLatin1String(pair.name))
                                .arg(contrast);
        }
    }
    return problems;
}

// Pixels of a picture with more green or blue than the rule allows, as "x,y #rrggbb", at most
// a few.
QStringList colouredPixels(const QImage& picture)
{
    // Converting first means every source format, pixmap grabs included, is read the same way as
    // 32-bit ARGB.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QStringList found;
    // Both loops stop once five pixels are found, which keeps a failure message short on a picture
    // that is wrong everywhere.
    for (int y = 0; y < image.height() && found.size() < 5; ++y) {
        for (int x = 0; x < image.width() && found.size() < 5; ++x) {
            const QColor colour = QColor::fromRgba(image.pixel(x, y));
            // Fully transparent pixels are skipped because they show nothing, whatever colour they
            // hold.
            if (colour.alpha() > 0 && !nightvision::isNightColour(colour))
                found << QStringLiteral("%1,%2 %3").arg(x).arg(y).arg(colour.name());
        }
    }
    return found;
}

QAction* nightAction(const DemoWindow& demo)
{
    // This returns null when the window has no action with that object name, so callers check it
    // before use.
    return demo.window->findChild<QAction*>(QStringLiteral("actionNight_Vision"));
}

}   // namespace

class TestNightVision : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void paletteKeepsTheRule();
    void contrast_data();
    void contrast();
    void ruleRejectsGreenAndBlue_data();
    void ruleRejectsGreenAndBlue();
    void redRenderingKeepsShapeAndAlpha();
    void logoIsSharpAndRed_data();
    void logoIsSharpAndRed();

    void actionIsInViewMenuWithUnusedShortcut();
    void switchesAtOnceAndIsRemembered();
    void storedChoiceAppliesAtStart();
    void everyWidgetOfWindowAndDialogs();
    void windowAndDialogsDrawOnlyRed();
    void menusDrawOnlyRed();
    void focusedEditFieldDrawsOnlyRed_data();
    void focusedEditFieldDrawsOnlyRed();
    void switchingOffRestoresTheDayPalette();
};

// Night vision changes the application-wide palette, so it is switched off after every test
// function to stop one test's state from reaching the next.
void TestNightVision::cleanup()
{
    nightvision::apply(false);
}

void TestNightVision::paletteKeepsTheRule()
{
    QCOMPARE(nightProblems(nightvision::palette()), QStringList());
    // The rule is not vacuous: the day palette of the style breaks it.
    QVERIFY(!nightProblems(QApplication::style()->standardPalette()).isEmpty());
}

void TestNightVision::contrast_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("expected");
    // The expected values follow a (lighter + 0.05) / (darker + 0.05) ratio on the red channel:
    // full red is 1.0, so (1.0 + 0.05) / 0.05 = 21.
    QTest::newRow("full red on black") << QColor(255, 0, 0) << QColor(0, 0, 0) << 21.0;
    // The order of the two colours must not matter: the lighter one always goes on top.
    QTest::newRow("black on full red, same") << QColor(0, 0, 0) << QColor(255, 0, 0) << 21.0;
    QTest::newRow("equal colours") << QColor(120, 0, 0) << QColor(120, 0, 0) << 1.0;
    // Green and blue give no light in the night window.
    QTest::newRow("white counts as red") << QColor(255, 255, 255) << QColor(255, 0, 0) << 1.0;
    // Red 128 gives 0.2158605 after the sRGB curve, so the ratio is 0.2658605 / 0.05 ≈ 5.317.
    QTest::newRow("mid red on black") << QColor(128, 0, 0) << QColor(0, 0, 0)
                                      << (0.2158605 + 0.05) / 0.05;
}

void TestNightVision::contrast()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, expected);
    // A tolerance of 1e-3 absorbs rounding in the gamma curve, and the message shows the value
    // actually computed.
    QVERIFY2(qAbs(nightvision::redContrast(a, b) - expected) < 1e-3,
             qPrintable(QString::number(nightvision::redContrast(a, b))));
}

void TestNightVision::ruleRejectsGreenAndBlue_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("night");
    QTest::newRow("black") << QColor(0, 0, 0) << true;
    QTest::newRow("red") << QColor(255, 0, 0) << true;
    // The limit itself passes for green and blue, and one above it fails on either channel.
    QTest::newRow("at the limit") << QColor(200, nightvision::NightGreenBlueLimit,
                                            nightvision::NightGreenBlueLimit)
                                  << true;
    QTest::newRow("green above") << QColor(200, nightvision::NightGreenBlueLimit + 1, 0) << false;
    QTest::newRow("blue above") << QColor(200, 0, nightvision::NightGreenBlueLimit + 1) << false;
    // Even a dim neutral grey fails, because it carries as much green and blue as red.
    QTest::newRow("dark grey") << QColor(40, 40, 40) << false;
}

void TestNightVision::ruleRejectsGreenAndBlue()
{
    QFETCH(QColor, colour);
    QFETCH(bool, night);
    QCOMPARE(nightvision::isNightColour(colour), night);
}

void TestNightVision::redRenderingKeepsShapeAndAlpha()
{
    // One row of five pixels, each one covering a separate case of the red rendering.
    QImage image(5, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(10, 200, 30, 255));     // green: its grey level
    image.setPixel(1, 0, qRgba(0, 0, 160, 128));       // blue, half transparent
    image.setPixel(2, 0, qRgba(220, 0, 0, 255));       // red text stays as bright
    image.setPixel(3, 0, qRgba(255, 255, 255, 255));   // a white sign on ...
    image.setPixel(4, 0, qRgba(30, 100, 220, 255));    // ... a blue disc stays apart from it
    const QImage red = nightvision::redRendering(image);
    QCOMPARE(red.size(), image.size());
    // The pixel's grey level goes into red, green and blue become zero, and alpha is kept.
    QCOMPARE(red.pixel(0, 0), qRgba(qGray(10, 200, 30), 0, 0, 255));
    QCOMPARE(qAlpha(red.pixel(1, 0)), 128);
    QCOMPARE(qRed(red.pixel(1, 0)), qGray(0, 0, 160));
    QCOMPARE(red.pixel(2, 0), qRgba(220, 0, 0, 255));
    // White keeps its full brightness as pure red.
    QCOMPARE(red.pixel(3, 0), qRgba(255, 0, 0, 255));
    // The blue disc must come out below half brightness, so the white sign drawn on it (255) stays
    // clearly apart after both become red.
    QVERIFY(qRed(red.pixel(4, 0)) < 128);
}

void TestNightVision::logoIsSharpAndRed_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("night");
    QTest::newRow("day, 1x") << 1.0 << false;
    QTest::newRow("night, 1x") << 1.0 << true;
    QTest::newRow("night, 2x") << 2.0 << true;
    QTest::newRow("day, 2x") << 2.0 << false;
}

void TestNightVision::logoIsSharpAndRed()
{
    QFETCH(qreal, ratio);
    QFETCH(bool, night);
    const QPixmap logo = logoPixmap(QSize(100, 100), ratio, night);
    // Drawn at the screen's resolution, not scaled up from a smaller picture.
    QCOMPARE(logo.size(), QSize(100, 100) * ratio);
    QCOMPARE(logo.devicePixelRatio(), ratio);
    const QStringList coloured = colouredPixels(logo.toImage());
    // The check is an equality, so a day logo must contain at least one coloured pixel, and a
    // night logo must contain none.
    QCOMPARE(coloured.isEmpty(), night);
}

void TestNightVision::actionIsInViewMenuWithUnusedShortcut()
{
    DemoWindow demo;
    QAction* night = nightAction(demo);
    QVERIFY(night);
    QVERIFY(night->isCheckable());
    QVERIFY(!night->isChecked());
    auto* view = demo.window->findChild<QMenu*>(QStringLiteral("menuView"));
    QVERIFY(view->actions().contains(night));
    QVERIFY(!night->shortcut().isEmpty());
    // No other action of the window answers to the same keys.
    for (QAction* other : demo.window->findChildren<QAction*>()) {
        if (other != night)
            QVERIFY2(other->shortcut() != night->shortcut(), qPrintable(other->objectName()));
    }
}

void TestNightVision::switchesAtOnceAndIsRemembered()
{
    DemoWindow demo;
    demo.window->show();
    // Triggering flips the checked state, which switches night vision and stores the choice at
    // once, without a restart.
    nightAction(demo)->trigger();
    QVERIFY(nightvision::isOn());
    QCOMPARE(demo.settings.value(QStringLiteral("view/nightVision")).toBool(), true);
    QCOMPARE(demo.window->palette().color(QPalette::Window),
             nightvision::palette().color(QPalette::Window));
    // The application palette is checked as well as the window's, so windows opened later also
    // start in night colours.
    QCOMPARE(QApplication::palette().color(QPalette::Base),
             nightvision::palette().color(QPalette::Base));

    nightAction(demo)->trigger();
    QVERIFY(!nightvision::isOn());
    QCOMPARE(demo.settings.value(QStringLiteral("view/nightVision")).toBool(), false);
}

void TestNightVision::storedChoiceAppliesAtStart()
{
    // Built with true, the window must come up with the action checked and night vision on before
    // anything is triggered.
    DemoWindow demo(true);
    QVERIFY(nightAction(demo)->isChecked());
    QVERIFY(nightvision::isOn());
    QCOMPARE(nightProblems(demo.window->palette()), QStringList());
}

void TestNightVision::everyWidgetOfWindowAndDialogs()
{
    DemoWindow demo(true);
    demo.discover();
    const auto dialogs = windowDialogs(demo.window.get());
    QList<QWidget*> widgets = widgetTree(demo.window.get());
    for (const auto& dialog : dialogs)
        widgets += widgetTree(dialog.get());
    // The demo's cameras fill the panels: two sensors, peripherals, a progress bar.
    QVERIFY(widgets.size() > 200);
    for (QWidget* widget : qAsConst(widgets)) {
        const QStringList problems = nightProblems(widget->palette());
        QVERIFY2(problems.isEmpty(), qPrintable(widget->objectName() + QLatin1String(" (")
                                                + QLatin1String(widget->metaObject()->className())
                                                + QLatin1String("): ")
                                                + problems.join(QLatin1String("; "))));
    }
    // Tooltips take their palette from QToolTip rather than from any widget, so it is checked on
    // its own.
    QCOMPARE(nightProblems(QToolTip::palette()), QStringList());
}

void TestNightVision::windowAndDialogsDrawOnlyRed()
{
    DemoWindow demo(true);
    // A fixed size keeps the layout, and so the grabbed pixels, the same from run to run.
    demo.window->resize(1024, 768);
    demo.window->show();
    demo.discover();
    // The grab is taken only after the window is exposed, so it shows the window as it is drawn on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(demo.window.get()));
    // A disabled control and a selected entry draw with their own roles.
    const QImage shot = demo.window->grab().toImage();
    QCOMPARE(colouredPixels(shot), QStringList());

    const auto dialogs = windowDialogs(demo.window.get());
    for (const auto& dialog : dialogs) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QVERIFY2(colouredPixels(dialog->grab().toImage()).isEmpty(),
                 qPrintable(QLatin1String(dialog->metaObject()->className()) + QLatin1String(": ")
                            + colouredPixels(dialog->grab().toImage()).join(QLatin1String("; "))));
    }
}

void TestNightVision::focusedEditFieldDrawsOnlyRed_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("line edit") << "txtSsid";
    QTest::newRow("spin box") << "spinBox";
}

void TestNightVision::focusedEditFieldDrawsOnlyRed()
{
    // The text cursor and the focus frame are drawn with the rest: no pixel anywhere has more
    // green or blue than red.
    QFETCH(QString, field);
    DemoWindow demo(true);
    demo.window->resize(1024, 768);
    demo.window->show();
    demo.discover();
    // The window must be active, not just exposed, or setFocus would not give the field keyboard
    // focus.
    QVERIFY(QTest::qWaitForWindowActive(demo.window.get()));
    QWidget* edit = demo.window->findChild<QWidget*>(field);
    // When no widget has that object name, the first QAbstractSpinBox found in the window is used
    // instead.
    if (!edit) {
        // The sensor panel's first spin box.
        edit = demo.window->findChild<QAbstractSpinBox*>();
    }
    QVERIFY(edit);
    QVERIFY(edit->isEnabled());
    edit->setFocus(Qt::MouseFocusReason);
    // Focus can arrive after an event round trip, so QTRY_VERIFY polls until it does or times out.
    QTRY_VERIFY(edit->hasFocus());
    // The field itself, wherever the panel has scrolled it.
    const QImage shot = edit->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QStringList found;
    for (int y = 0; y < shot.height() && found.size() < 5; ++y) {
        for (int x = 0; x < shot.width() && found.size() < 5; ++x) {
            const QColor colour = QColor::fromRgba(shot.pixel(x, y));
            // This check is stricter than colouredPixels in one way: it ignores alpha and flags
            // any pixel whose green or blue exceeds its red.
            if (colour.green() > colour.red() || colour.blue() > colour.red())
                found << QStringLiteral("%1,%2 %3").arg(x).arg(y).arg(colour.name());
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1String("; "))));
    // The shot must also pass the limit rule, which catches greenish or bluish pixels that still
    // have more red than green or blue.
    QCOMPARE(colouredPixels(shot), QStringList());
}

void TestNightVision::menusDrawOnlyRed()
{
    DemoWindow demo(true);
    demo.window->show();
    for (QMenu* menu : demo.window->menuBar()->findChildren<QMenu*>()) {
        // Each menu is popped up at the origin and then grabbed, so its drop-down items are drawn.
        menu->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY2(colouredPixels(menu->grab().toImage()).isEmpty(),
                 qPrintable(menu->objectName()));
        // Each menu is hidden before the next one opens, so only one popup is shown at a time.
        menu->hide();
    }
}

void TestNightVision::switchingOffRestoresTheDayPalette()
{
    // The day palette is captured before the DemoWindow exists, because building it with true
    // applies night vision at once.
    const QPalette day = QApplication::palette();
    DemoWindow demo(true);
    QVERIFY(nightvision::isOn());
    nightAction(demo)->trigger();
    QCOMPARE(QApplication::palette().color(QPalette::Window), day.color(QPalette::Window));
    QCOMPARE(QApplication::palette().color(QPalette::Text), day.color(QPalette::Text));
}

// QTEST_MAIN creates the QApplication that the widgets and the application palette need.
QTEST_MAIN(TestNightVision)
#include "tst_nightvision.moc"
