// SPDX-License-Identifier: GPL-3.0-or-later
// The sensor panel against the simulated camera: what it shows from the sensor's records, which
// calls it makes in which order, and what each settings control writes (observed in the
// simulator's call trace), with the user's input simulated so that the real signals fire.

#include "sdk/activitylog.h"
#include "sensorinfoview.h"
#include "simsdk.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QtTest>

#include <memory>

namespace {
// Every trace line of the bound sensor begins with this prefix (camera serial, sensor 0 and a
// space). calls() and writes() keep only lines with it and strip it.
const QString sensorTrace = QStringLiteral("KV-2001/sensor0 ");

// These ten calibration fields are checked together for their enabled state and emptiness.
// txtEGain is treated apart wherever the eGain-only path applies.
const char* const calibrationFields[] = {"txtSubV", "txtEGain", "txtGainCh1",
                                         "txtGainCh2", "txtGainCh3", "txtGainCh4",
                                         "txtOffsetCh1", "txtOffsetCh2", "txtOffsetCh3",
                                         "txtOffsetCh4"};

// Builds one simulator fault rule that makes the named operation fail. The arg is added unless it
// is undefined or null, so a setting id of 0 still narrows the rule, while an omitted arg lets the
// rule match every call of the operation. nth is added only when positive; in userWrites, nth 1
// makes the first matching write fail and the next succeed.
QJsonObject fault(const QString& op, const QJsonValue& arg = QJsonValue(), int nth = 0)
{
    QJsonObject f{{"op", op}, {"effect", "fail"}};
    if (!arg.isUndefined() && !arg.isNull())
        f.insert("arg", arg);
    if (nth > 0)
        f.insert("nth", nth);
    return f;
}

// A full calibration record: four channels that a panel would show if it read them.
QJsonObject fullCalibration()
{
    // These values show up in later checks: substrate 1250 appears as "1250 mV", the fourth gain
    // as "104", and eGain 1.48 as "1.5 e-/ADU".
    return QJsonObject{{"substrateMv", 1250},
                       {"channels", 4},
                       {"gains", QJsonArray{101, 102, 103, 104}},
                       {"offsets", QJsonArray{-11, 12, -13, 14}},
                       {"eGain", 1.48}};
}

// One USB camera with one sensor; the panel under test is bound to that sensor.
class Camera {
public:
    // Builds the simulator's configuration: one USB camera with serial KV-2001 that carries this
    // sensor and the given faults. If the library does not load or no camera appears, sensor stays
    // null, and each test stops at its QVERIFY(camera.sensor).
    explicit Camera(const QJsonObject& sensorJson, const QJsonArray& faults = {})
        : sim(QJsonObject{{"usb", QJsonArray{QJsonObject{{"serial", "KV-2001"},
                                                         {"sensors", QJsonArray{sensorJson}},
                                                         {"faults", faults}}}}})
    {
        if (!sim.isLoaded())
            return;
        if (kv::ICamera* camera = sim.usbCamera())
            sensor = camera->getSensor(0);
        // The trace is cleared after getSensor, so calls() and writes() see only what happens
        // after construction.
        sim.clearTrace();
    }

    // The sensor's calls in order, as "operation(arguments)" without their outcome.
    QStringList calls() const
    {
        // A line such as "KV-2001/sensor0 getSetting(10) -> ok" becomes "getSetting(10)". A line
        // without " -> " is kept whole after the prefix.
        QStringList result;
        for (const QString& line : sim.trace()) {
            if (!line.startsWith(sensorTrace))
                continue;
            QString call = line.mid(sensorTrace.size());
            const int outcome = call.indexOf(QLatin1String(" -> "));
            if (outcome >= 0)
                call.truncate(outcome);
            result << call;
        }
        return result;
    }

    // The settings writes with their outcome, as "setSetting(id,value) -> ok".
    QStringList writes() const
    {
        QStringList result;
        for (const QString& line : sim.trace()) {
            // The outcome is kept here, so a refused write reads "setSetting(1,2500) -> error" and
            // can be told apart from a success.
            if (line.startsWith(sensorTrace + "setSetting("))
                result << line.mid(sensorTrace.size());
        }
        return result;
    }

    SimSdk sim;
    kv::ISensor* sensor = nullptr;
};

// Expected call lists name some calls without their arguments (records passed by address):
// those are compared by operation name only.
QStringList comparable(const QStringList& actual, const QStringList& expected)
{
    // Each actual call is matched with the expected entry at the same position. When that entry
    // has no "(", the actual call is cut to its name. Calls beyond the end of the expected list
    // stay whole, so an extra call still makes the two lists differ.
    QStringList result;
    for (int i = 0; i < actual.size(); ++i) {
        if (i < expected.size() && !expected[i].contains(QLatin1Char('(')))
            result << actual[i].section(QLatin1Char('('), 0, 0);
        else
            result << actual[i];
    }
    return result;
}

QStringList settingsRefreshCalls()
{
    // The expected calls of one settings refresh, in order: querySetting for ids 0 through 15,
    // then one getSettings, then getSetting(12) and getSetting(10) read singly.
    QStringList calls;
    for (int id = 0; id < 16; ++id)
        calls << QStringLiteral("querySetting(%1)").arg(id);
    calls << "getSettings"
          << "getSetting(12)"
          << "getSetting(10)";
    return calls;
}

// A missing field yields a "<no name>" marker instead of an empty text, so a missing field never
// passes for an empty one and the failure names it.
QString text(const SensorInfoView& view, const char* name)
{
    auto* edit = view.findChild<QLineEdit*>(name);
    return edit ? edit->text() : QStringLiteral("<no %1>").arg(name);
}

// A widget that does not exist counts as disabled.
bool enabled(const SensorInfoView& view, const char* name)
{
    auto* widget = view.findChild<QWidget*>(name);
    return widget && widget->isEnabled();
}

// A box that does not exist counts as unchecked.
bool checked(const SensorInfoView& view, const QString& name)
{
    auto* box = view.findChild<QCheckBox*>(name);
    return box && box->isChecked();
}

// A user's click on a check box's indicator (a box without text reacts there only).
void click(QCheckBox* box)
{
    // The click lands at the centre of the indicator rectangle that the style computes for this
    // box, which is where a box without text reacts.
    QStyleOptionButton option;
    option.initFrom(box);
    const QPoint centre =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, centre);
}

// Focus changes and typed keys need a shown, active window. The function returns false if the
// window is not exposed or not activated within QTest's wait.
bool showActive(SensorInfoView& view)
{
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    view.activateWindow();
    return QTest::qWaitForWindowActive(&view);
}

// A user's edit of a spin box: focus it, replace its text by typing, and finish the edit with
// Enter or by moving the focus to another field.
void type(SensorInfoView& view, const QString& name, const QString& typed, bool byEnter)
{
    // A failing QVERIFY inside this void helper returns only from the helper. Callers check
    // QTest::currentTestFailed, as userWrites does, to stop their own work.
    auto* box = view.findChild<QAbstractSpinBox*>(name);
    QVERIFY(box);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    // A null text means focus only, as the "leave" step without text uses it: the box gains and
    // then loses focus with its text untouched.
    if (!typed.isNull()) {
        // Selecting all first makes the typed keys replace the shown value instead of being
        // inserted into it.
        box->selectAll();
        QTest::keyClicks(box, typed);
    }
    if (byEnter) {
        QTest::keyClick(box, Qt::Key_Enter);
    } else {
        // Moving the focus to txtId ends the edit by focus loss, the other way a spin box edit
        // finishes.
        auto* other = view.findChild<QLineEdit*>("txtId");
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
    }
}
}   // namespace

class TestSensorInfoView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void info_data();
    void info();
    void channels_data();
    void channels();
    void numbersInThePanelsLocale_data();
    void numbersInThePanelsLocale();
    void eGainCorruptedThenValid_data();
    void eGainCorruptedThenValid();
    void modelsAndCalls_data();
    void modelsAndCalls();
    void failingEGainQuery_data();
    void failingEGainQuery();
    void failingQueriesAreIgnored_data();
    void failingQueriesAreIgnored();

    void settingsShown_data();
    void settingsShown();
    void userWrites_data();
    void userWrites();
    void overscanRefreshesInfo_data();
    void overscanRefreshesInfo();
    void ledWriteBack_data();
    void ledWriteBack();
    void refusalsAreSaidAndLogged_data();
    void refusalsAreSaidAndLogged();
    void noSensorWritesNothing_data();
    void noSensorWritesNothing();
    void resetAndRefresh_data();
    void resetAndRefresh();
};

void TestSensorInfoView::initTestCase()
{
    // The duration box reads and shows "1.500" whatever the machine's locale.
    QLocale::setDefault(QLocale::c());
    // The simulator library must exist before any camera is built; the message on failure names
    // the path that was looked for.
    QVERIFY2(QFile::exists(SimSdk::libraryPath()), qPrintable(SimSdk::libraryPath()));
}

// ---------------------------------------------------------------- information and calibration

void TestSensorInfoView::info_data()
{
    // Each row gives an info record in the simulator's configuration, the texts expected in named
    // fields, and the expected state of the RBI box.
    QTest::addColumn<QJsonObject>("info");
    QTest::addColumn<QVariantMap>("shown");
    QTest::addColumn<bool>("hasRbi");

    QTest::newRow("typical sensor")
        << QJsonObject{{"id", 12345}, {"model", 1024}, {"pixelsX", 3056}, {"pixelsY", 2032}, {"readoutModes", 2}, {"filterType", 1}, {"frameType", 3}, {"pixelSizeX", 4.54}, {"pixelSizeY", 4.54}, {"coolerMin", -50}, {"coolerMax", 30}, {"maxBinX", 4}, {"maxBinY", 8}, {"hasRbi", 1}, {"flag", 7}}
        << QVariantMap{{"txtId", "12345"}, {"txtModel", "1024"}, {"txtPixelsX", "3056"}, {"txtPixelsY", "2032"}, {"txtChannels", "2"}, {"txtFilterType", "1"}, {"txtFrameType", "3"}, {"txtPixelSizeX", "4.54"}, {"txtPixelSizeY", "4.54"}, {"txtCoolerMin", "-50"}, {"txtCoolerMax", "30"}, {"txtMaxBinX", "4"}, {"txtMaxBinY", "8"}, {"txtFlag", "7"}}
        << true;
    // Unsigned fields with the top bit set stay positive; signed ones keep their sign.
    QTest::newRow("extreme codes")
        << QJsonObject{{"id", 4294967295.0}, {"model", -1}, {"pixelsX", 4294967295.0}, {"pixelsY", 2147483648.0}, {"readoutModes", 4294967295.0}, {"filterType", -2}, {"frameType", -2147483647 - 1}, {"pixelSizeX", 9}, {"pixelSizeY", 3.76}, {"coolerMin", -50}, {"coolerMax", -5}, {"maxBinX", 4294967295.0}, {"maxBinY", 1}, {"hasRbi", 0}, {"flag", 255}}
        << QVariantMap{{"txtId", "4294967295"}, {"txtModel", "-1"}, {"txtPixelsX", "4294967295"}, {"txtPixelsY", "2147483648"}, {"txtChannels", "4294967295"}, {"txtFilterType", "-2"}, {"txtFrameType", "-2147483648"}, {"txtPixelSizeX", "9"}, {"txtPixelSizeY", "3.76"}, {"txtCoolerMin", "-50"}, {"txtCoolerMax", "-5"}, {"txtMaxBinX", "4294967295"}, {"txtMaxBinY", "1"}, {"txtFlag", "255"}}
        << false;
    // A hasRbi of 128 must still check the box. Fields absent from the record are not compared,
    // and 12.34567 shows at six significant digits as 12.3457.
    QTest::newRow("any non-zero RBI byte")
        << QJsonObject{{"id", 1}, {"model", 1024}, {"hasRbi", 128}, {"flag", 0}, {"pixelSizeX", 5.4}, {"pixelSizeY", 12.34567}}
        << QVariantMap{{"txtId", "1"}, {"txtFlag", "0"}, {"txtPixelSizeX", "5.4"}, {"txtPixelSizeY", "12.3457"}}
        << true;
}

void TestSensorInfoView::info()
{
    QFETCH(QJsonObject, info);
    QFETCH(QVariantMap, shown);
    QFETCH(bool, hasRbi);

    Camera camera(QJsonObject{{"info", info}, {"calibration", fullCalibration()}});
    QVERIFY(camera.sensor);
    SensorInfoView view;
    view.setSensor(camera.sensor);

    // Only the fields listed in the row are compared.
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        QCOMPARE(text(view, qPrintable(it.key())), it.value().toString());
    QCOMPARE(checked(view, "chkHasRbi"), hasRbi);
}

void TestSensorInfoView::channels_data()
{
    QTest::addColumn<QJsonObject>("calibration");
    QTest::addColumn<QStringList>("gains");
    QTest::addColumn<QStringList>("offsets");

    // The first gain, 4294967295, has the top bit set and must show as unsigned. The offsets hold
    // the int limits and must show signed.
    const QJsonArray gains{4294967295.0, 2000, 3000, 4000};
    const QJsonArray offsets{-100, 2147483647, -2147483647 - 1, 400};
    // Only the channel count varies between rows; the gains, offsets, substrate and eGain stay the
    // same.
    auto calibration = [&](double channels) {
        return QJsonObject{{"substrateMv", 900}, {"channels", channels}, {"gains", gains}, {"offsets", offsets}, {"eGain", 0.5}};
    };
    // With a count of zero, every gain and offset field must be emptied, including those filled by
    // the earlier calibration.
    QTest::newRow("no channels clears all eight fields")
        << calibration(0) << QStringList{"", "", "", ""} << QStringList{"", "", "", ""};
    QTest::newRow("two channels fill two rows")
        << calibration(2) << QStringList{"4294967295", "2000", "", ""}
        << QStringList{"-100", "2147483647", "", ""};
    QTest::newRow("four channels fill every row")
        << calibration(4) << QStringList{"4294967295", "2000", "3000", "4000"}
        << QStringList{"-100", "2147483647", "-2147483648", "400"};
    // The panel has four rows of channel fields, so a count of seven fills all four and nothing
    // more.
    QTest::newRow("seven channels fill four rows")
        << calibration(7) << QStringList{"4294967295", "2000", "3000", "4000"}
        << QStringList{"-100", "2147483647", "-2147483648", "400"};
    // A count with the top bit set is a large unsigned number, never a negative one.
    QTest::newRow("count with the top bit set fills four rows")
        << calibration(4294967295.0) << QStringList{"4294967295", "2000", "3000", "4000"}
        << QStringList{"-100", "2147483647", "-2147483648", "400"};
}

// The read-only numbers are written as the window's language writes them, as the duration box
// beside them is: a German panel shows no decimal point next to a decimal comma.
void TestSensorInfoView::numbersInThePanelsLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("pixelSize");
    QTest::addColumn<QString>("eGain");
    QTest::addColumn<QString>("duration");
    QTest::newRow("German") << "de_DE"
                            << "3,76"
                            << "0,26 e-/ADU"
                            << "1,500";
    QTest::newRow("English") << "en_US"
                             << "3.76"
                             << "0.26 e-/ADU"
                             << "1.500";
}

void TestSensorInfoView::numbersInThePanelsLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, pixelSize);
    QFETCH(QString, eGain);
    QFETCH(QString, duration);

    QJsonObject calibration = fullCalibration();
    // 0.26 has two significant digits already, so it shows unrounded: "0,26" in German and "0.26"
    // in English.
    calibration["eGain"] = 0.26;
    Camera camera(QJsonObject{{"info", QJsonObject{{"model", 1024}, {"pixelSizeX", 3.76}, {"pixelSizeY", 3.76}}},
                              {"calibration", calibration},
                              {"settings", QJsonObject{{"1", 1500}}}});
    QVERIFY(camera.sensor);
    SensorInfoView view;
    // The locale is set before the sensor, so the refresh that binding the sensor starts already
    // writes in that locale. The duration's 1500 ms shows with three decimals as "1,500" or
    // "1.500".
    view.setLocale(QLocale(locale));
    view.setSensor(camera.sensor);

    QCOMPARE(text(view, "txtPixelSizeX"), pixelSize);
    QCOMPARE(text(view, "txtPixelSizeY"), pixelSize);
    QCOMPARE(text(view, "txtEGain"), eGain);
    QCOMPARE(view.findChild<QDoubleSpinBox*>("spinRbiDuration")->text(), duration);
}

void TestSensorInfoView::channels()
{
    QFETCH(QJsonObject, calibration);
    QFETCH(QStringList, gains);
    QFETCH(QStringList, offsets);

    const QJsonObject info{{"model", 1024}};
    SensorInfoView view;
    // The panel first shows four channels of another calibration, so that clearing is seen.
    auto camera = std::make_unique<Camera>(QJsonObject{
        {"info", info},
        {"calibration", QJsonObject{{"substrateMv", 1},
                                    {"channels", 4},
                                    {"gains", QJsonArray{91, 92, 93, 94}},
                                    {"offsets", QJsonArray{-91, -92, -93, -94}},
                                    {"eGain", 2.0}}}});
    QVERIFY(camera->sensor);
    view.setSensor(camera->sensor);
    QCOMPARE(text(view, "txtGainCh4"), QStringLiteral("94"));
    // The panel is unbound first, so it holds no sensor of the Camera that reset destroys.
    view.setSensor(nullptr);
    camera.reset();

    // The second camera carries the row's calibration. Rows with fewer than four channels must
    // empty fields that still show 91 to 94 and -91 to -94 from the first camera.
    camera = std::make_unique<Camera>(QJsonObject{{"info", info}, {"calibration", calibration}});
    QVERIFY(camera->sensor);
    view.setSensor(camera->sensor);

    const QStringList shownGains{text(view, "txtGainCh1"), text(view, "txtGainCh2"),
                                 text(view, "txtGainCh3"), text(view, "txtGainCh4")};
    const QStringList shownOffsets{text(view, "txtOffsetCh1"), text(view, "txtOffsetCh2"),
                                   text(view, "txtOffsetCh3"), text(view, "txtOffsetCh4")};
    QCOMPARE(shownGains, gains);
    QCOMPARE(shownOffsets, offsets);
    // The substrate voltage is 900 from the row's calibration, shown with the unit " mV".
    QCOMPARE(text(view, "txtSubV"), QStringLiteral("900 mV"));
    QCOMPARE(text(view, "txtEGain"), QStringLiteral("0.5 e-/ADU"));
    // After a full record, every calibration field is enabled, even a channel row that was left
    // empty.
    for (const char* field : calibrationFields)
        QVERIFY2(enabled(view, field), field);
}

void TestSensorInfoView::eGainCorruptedThenValid_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QJsonValue>("first");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<bool>("firstEnabled");

    // Only NaN patterns show this message; infinity is shown as a number.
    const QString corrupted = QStringLiteral("Camera EGain is corrupted");
    // Each pattern is tried on both paths: model 768 reads the eGain through getEGain, and model
    // 1024 reads it from the calibration record.
    for (int model : {1024, 768}) {
        const QByteArray path = model == 768 ? "eGain only: " : "full record: ";
        QTest::newRow(path + "all ones") << model << QJsonValue("0xFFFFFFFF") << corrupted
                                         << false;
        QTest::newRow(path + "quiet NaN") << model << QJsonValue("0x7FC00000") << corrupted
                                          << false;
        QTest::newRow(path + "signalling NaN") << model << QJsonValue("0x7F800001") << corrupted
                                               << false;
        QTest::newRow(path + "infinity is a number")
            << model << QJsonValue("0x7F800000") << QStringLiteral("inf e-/ADU") << true;
    }
}

void TestSensorInfoView::eGainCorruptedThenValid()
{
    QFETCH(int, model);
    QFETCH(QJsonValue, first);
    QFETCH(QString, firstText);
    QFETCH(bool, firstEnabled);

    // The eGain-only models take it from getEGain with selector 1, the others from the record.
    auto sensorWith = [model](const QJsonValue& eGain) {
        QJsonObject calibration = fullCalibration();
        calibration.insert("eGain", model == 768 ? QJsonValue(0.25) : eGain);
        return QJsonObject{{"info", QJsonObject{{"model", model}}},
                           {"calibration", calibration},
                           {"eGain", QJsonObject{{"1", model == 768 ? eGain : QJsonValue(0.25)}}}};
    };

    SensorInfoView view;
    auto camera = std::make_unique<Camera>(sensorWith(first));
    QVERIFY(camera->sensor);
    view.setSensor(camera->sensor);
    QCOMPARE(text(view, "txtEGain"), firstText);
    QCOMPARE(enabled(view, "txtEGain"), firstEnabled);
    // The first camera is unbound and destroyed before the second is built, so the second
    // binding's refresh is what clears the corrupted state.
    view.setSensor(nullptr);
    camera.reset();

    // The next refresh of a sensor that now reports a valid value shows it, enabled again.
    camera = std::make_unique<Camera>(sensorWith(1.48));
    QVERIFY(camera->sensor);
    view.setSensor(camera->sensor);
    // 1.48 rounds to two significant digits as 1.5.
    QCOMPARE(text(view, "txtEGain"), QStringLiteral("1.5 e-/ADU"));
    QVERIFY(enabled(view, "txtEGain"));
}

void TestSensorInfoView::modelsAndCalls_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("selector");   // -1: full calibration record

    // The model codes match those in the eGainOnlySelector table, here written in decimal.
    QTest::newRow("768 (0x300) selector 1") << 768 << 1;
    QTest::newRow("769 (0x301) selector 1") << 769 << 1;
    QTest::newRow("1536 (0x600) selector 1") << 1536 << 1;
    QTest::newRow("1280 (0x500) selector 0") << 1280 << 0;
    QTest::newRow("1281 (0x501) selector 0") << 1281 << 0;
    QTest::newRow("1024 (0x400) full record") << 1024 << -1;
    QTest::newRow("-1 full record") << -1 << -1;
}

void TestSensorInfoView::modelsAndCalls()
{
    QFETCH(int, model);
    QFETCH(int, selector);

    // Both selectors carry a value, and a full record is present: only the right one may show.
    Camera camera(QJsonObject{{"info", QJsonObject{{"model", model}}},
                              {"calibration", fullCalibration()},
                              {"eGain", QJsonObject{{"0", 0.75}, {"1", 0.5}}}});
    QVERIFY(camera.sensor);
    SensorInfoView view;
    view.setSensor(camera.sensor);

    // Entries without parentheses match by name only. After queryInfo and two getInfo calls, the
    // eGain-only models query and get the eGain with their selector, the others query and get the
    // calibration, and then the settings refresh follows.
    QStringList expected{"queryInfo", "getInfo", "getInfo"};
    if (selector >= 0)
        expected << QStringLiteral("queryEGain(0,%1)").arg(selector)
                 << QStringLiteral("getEGain(0,%1)").arg(selector);
    else
        expected << "queryCalibration"
                 << "getCalibration";
    expected << settingsRefreshCalls();
    const QStringList calls = camera.calls();
    QCOMPARE(comparable(calls, expected), expected);

    const bool eGainOnly = selector >= 0;
    for (const char* field : calibrationFields) {
        if (QByteArray(field) == "txtEGain")
            continue;
        // On the eGain-only path every calibration field except txtEGain is disabled; on the
        // full-record path all of them are enabled.
        QCOMPARE(enabled(view, field), !eGainOnly);
        // A new panel of an eGain-only model leaves the other calibration fields empty.
        QCOMPARE(text(view, field).isEmpty(), eGainOnly);
    }
    QVERIFY(enabled(view, "txtEGain"));
    QCOMPARE(text(view, "txtEGain"), selector == 1   ? QStringLiteral("0.5 e-/ADU")
                                     : selector == 0 ? QStringLiteral("0.75 e-/ADU")
                                                     : QStringLiteral("1.5 e-/ADU"));
    if (!eGainOnly)
        QCOMPARE(text(view, "txtGainCh4"), QStringLiteral("104"));
}

void TestSensorInfoView::failingEGainQuery_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("selector");

    QTest::newRow("768 selector 1") << 768 << 1;
    QTest::newRow("1281 selector 0") << 1281 << 0;
}

void TestSensorInfoView::failingEGainQuery()
{
    QFETCH(int, model);
    QFETCH(int, selector);

    // Only the selector the model uses carries a value, and every queryEGain fails.
    Camera camera(QJsonObject{{"info", QJsonObject{{"model", model}}},
                              {"eGain", QJsonObject{{QString::number(selector), 0.5}}}},
                  QJsonArray{fault("queryEGain")});
    QVERIFY(camera.sensor);
    SensorInfoView view;
    view.setSensor(camera.sensor);

    // A failed query shows its own message, unlike a corrupted value, and leaves the field
    // enabled.
    QCOMPARE(text(view, "txtEGain"), QStringLiteral("Failed to retrieve camera EGain"));
    QVERIFY(enabled(view, "txtEGain"));
    const QStringList calls = camera.calls();
    // Exactly one query is made with the model's selector: no retry, and no query with the other
    // selector.
    QCOMPARE(calls.filter("queryEGain("), QStringList{QStringLiteral("queryEGain(0,%1)").arg(selector)});
    // After the failed query the panel neither calls getEGain nor falls back to the calibration
    // record; "Calibration(" matches both queryCalibration and getCalibration.
    QCOMPARE(calls.filter("getEGain("), QStringList());
    QCOMPARE(calls.filter("Calibration("), QStringList());
}

void TestSensorInfoView::failingQueriesAreIgnored_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("logged");   // what the activity log notes

    // The panel's origin is given as index 2 but the log names sensor 3, so the index is shown
    // counted from one.
    const QString failed = QStringLiteral(" of sensor 3 failed on KV-2001: Simulated failure");
    QStringList everySetting;
    for (int id = 0; id < 16; ++id)
        everySetting << QStringLiteral("querySetting(%1)").arg(id) + failed;
    QTest::newRow("queryInfo") << "queryInfo" << QStringList{"queryInfo" + failed};
    QTest::newRow("queryCalibration")
        << "queryCalibration" << QStringList{"queryCalibration" + failed};
    // A fault on querySetting fails each of the sixteen queries, and each failure is logged once,
    // in id order.
    QTest::newRow("querySetting") << "querySetting" << everySetting;
}

void TestSensorInfoView::failingQueriesAreIgnored()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, logged);

    // The data outside the failing operation must still show: id 77, substrate 1250 mV, 12 flushes
    // and the checked filter wheel box. One failed query does not stop the other reads, and the
    // panel stays enabled.
    Camera camera(QJsonObject{{"info", QJsonObject{{"id", 77}, {"model", 1024}}},
                              {"calibration", fullCalibration()},
                              {"settings", QJsonObject{{"2", 12}, {"12", 255}}}},
                  QJsonArray{fault(operation)});
    QVERIFY(camera.sensor);
    SensorInfoView view;
    // The origin is set before the sensor is bound, so the entries logged during the binding name
    // KV-2001 and the sensor.
    view.setOrigin(QStringLiteral("KV-2001"), 2);
    // The activity log is one instance shared by every test. Clearing it here leaves only the
    // entries from this binding.
    ActivityLog::instance().clear();
    view.setSensor(camera.sensor);

    QStringList texts;
    for (const ActivityEntry& entry : ActivityLog::instance().entries())
        texts << entry.text;
    QCOMPARE(texts, logged);
    QCOMPARE(text(view, "txtId"), QStringLiteral("77"));
    QCOMPARE(text(view, "txtSubV"), QStringLiteral("1250 mV"));
    QCOMPARE(view.findChild<QSpinBox*>("spinRbiFlushes")->value(), 12);
    QVERIFY(checked(view, "chkUseFWAsShutter"));
    QVERIFY(view.isEnabled());
}

// ------------------------------------------------------------------------------------ settings

void TestSensorInfoView::settingsShown_data()
{
    // Settings are keyed by their id as a string, with the raw value the camera reports.
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<QStringList>("onBoxes");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<int>("flushes");

    // With nothing set, the duration shows as 0 with three decimals, and the point comes from the
    // C locale set in initTestCase.
    QTest::newRow("nothing set") << QJsonObject{} << QStringList{} << "0.000" << 0;
    QTest::newRow("overscan and defog on")
        << QJsonObject{{"0", 1}, {"3", 1}} << QStringList{"chkUseOverscan", "chkUseDefog"}
        << "0.000" << 0;
    QTest::newRow("any non-zero byte is on")
        << QJsonObject{{"0", 255}, {"3", 2}} << QStringList{"chkUseOverscan", "chkUseDefog"}
        << "0.000" << 0;
    QTest::newRow("1500 ms shows as seconds") << QJsonObject{{"1", 1500}} << QStringList{}
                                              << "1.500" << 0;
    QTest::newRow("1234 ms shows every millisecond") << QJsonObject{{"1", 1234}} << QStringList{}
                                                     << "1.234" << 0;
    QTest::newRow("12 flushes") << QJsonObject{{"2", 12}} << QStringList{} << "0.000" << 12;
    QTest::newRow("filter wheel as shutter 255")
        << QJsonObject{{"12", 255}} << QStringList{"chkUseFWAsShutter"} << "0.000" << 0;
    QTest::newRow("filter wheel as shutter, any non-zero")
        << QJsonObject{{"12", 1}} << QStringList{"chkUseFWAsShutter"} << "0.000" << 0;
    QTest::newRow("status LEDs on") << QJsonObject{{"10", 255}} << QStringList{"chkEnableLEDs"}
                                    << "0.000" << 0;
    // Ids 4, 5, 11, 13 and 15 have no control on the panel, so any value they report changes no
    // box.
    QTest::newRow("ids without a control change nothing")
        << QJsonObject{{"4", 200}, {"5", 1}, {"11", 255}, {"13", 1}, {"15", 9}} << QStringList{}
        << "0.000" << 0;
}

void TestSensorInfoView::settingsShown()
{
    QFETCH(QJsonObject, settings);
    QFETCH(QStringList, onBoxes);
    QFETCH(QString, duration);
    QFETCH(int, flushes);

    Camera camera(QJsonObject{{"info", QJsonObject{{"model", 1024}}}, {"settings", settings}});
    QVERIFY(camera.sensor);
    SensorInfoView view;
    view.setSensor(camera.sensor);

    for (const char* box : {"chkUseOverscan", "chkUseDefog", "chkUseFWAsShutter", "chkEnableLEDs"})
        QVERIFY2(checked(view, box) == onBoxes.contains(box), box);
    QCOMPARE(view.findChild<QDoubleSpinBox*>("spinRbiDuration")->text(), duration);
    QCOMPARE(view.findChild<QSpinBox*>("spinRbiFlushes")->value(), flushes);
    // Showing the settings writes nothing, the LED state among them.
    QCOMPARE(camera.writes(), QStringList{});
}

void TestSensorInfoView::userWrites_data()
{
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<QJsonArray>("faults");
    // Steps: "click <box>", "enter <spin> <text>" (ended by Enter), "leave <spin> [<text>]"
    // (ended by moving the focus), "on <box>", "off <box>", "shows <spin> <text>", "refresh".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("writes");

    // An empty fault list: every write succeeds.
    const QJsonArray none;

    QTest::newRow("overscan off to on writes 1")
        << QJsonObject{} << none << QStringList{"click chkUseOverscan", "on chkUseOverscan"}
        << QStringList{"setSetting(0,1) -> ok"};
    QTest::newRow("overscan on to off writes 0")
        << QJsonObject{{"0", 1}} << none << QStringList{"click chkUseOverscan", "off chkUseOverscan"}
        << QStringList{"setSetting(0,0) -> ok"};
    // A refused write puts the box back to the camera's state, so the next click is the same
    // change again and is sent again.
    QTest::newRow("overscan failed write: box shows the camera's state again")
        << QJsonObject{{"0", 1}} << QJsonArray{fault("setSetting", 0)}
        << QStringList{"click chkUseOverscan", "on chkUseOverscan", "click chkUseOverscan",
                       "on chkUseOverscan"}
        << QStringList{"setSetting(0,0) -> error", "setSetting(0,0) -> error"};
    QTest::newRow("overscan failed write is tried again on the next click")
        << QJsonObject{} << QJsonArray{fault("setSetting", 0)}
        << QStringList{"click chkUseOverscan", "off chkUseOverscan", "click chkUseOverscan",
                       "off chkUseOverscan"}
        << QStringList{"setSetting(0,1) -> error", "setSetting(0,1) -> error"};
    // nth 1 refuses only the first write to setting 0. After the refresh, the next click sends the
    // same change again and succeeds.
    QTest::newRow("overscan written after a failed write")
        << QJsonObject{{"0", 1}} << QJsonArray{fault("setSetting", 0, 1)}
        << QStringList{"click chkUseOverscan", "on chkUseOverscan", "refresh",
                       "on chkUseOverscan", "click chkUseOverscan", "off chkUseOverscan"}
        << QStringList{"setSetting(0,0) -> error", "setSetting(0,0) -> ok"};
    // The box shows any non-zero byte as on, also after a refused write.
    QTest::newRow("overscan reported as 2: a refused write shows on again")
        << QJsonObject{{"0", 2}} << QJsonArray{fault("setSetting", 0)}
        << QStringList{"on chkUseOverscan", "click chkUseOverscan", "on chkUseOverscan"}
        << QStringList{"setSetting(0,0) -> error"};
    QTest::newRow("defog reported as 255: a refused write shows on again")
        << QJsonObject{{"3", 255}} << QJsonArray{fault("setSetting", 3)}
        << QStringList{"on chkUseDefog", "click chkUseDefog", "on chkUseDefog"}
        << QStringList{"setSetting(3,0) -> error"};
    QTest::newRow("defog off to on writes 1")
        << QJsonObject{} << none << QStringList{"click chkUseDefog", "on chkUseDefog"}
        << QStringList{"setSetting(3,1) -> ok"};
    QTest::newRow("defog on and off again writes both")
        << QJsonObject{} << none << QStringList{"click chkUseDefog", "click chkUseDefog"}
        << QStringList{"setSetting(3,1) -> ok", "setSetting(3,0) -> ok"};
    QTest::newRow("defog failed write: box shows on again")
        << QJsonObject{{"3", 1}} << QJsonArray{fault("setSetting", 3)}
        << QStringList{"click chkUseDefog", "on chkUseDefog"}
        << QStringList{"setSetting(3,0) -> error"};
    QTest::newRow("filter wheel as shutter on writes 255")
        << QJsonObject{} << none << QStringList{"click chkUseFWAsShutter", "on chkUseFWAsShutter"}
        << QStringList{"setSetting(12,255) -> ok"};
    // Each click sends its own write, 0 and then 255, with no need for a refresh in between.
    QTest::newRow("filter wheel as shutter writes on every click")
        << QJsonObject{{"12", 255}} << none
        << QStringList{"click chkUseFWAsShutter", "click chkUseFWAsShutter"}
        << QStringList{"setSetting(12,0) -> ok", "setSetting(12,255) -> ok"};
    QTest::newRow("filter wheel as shutter failed write reverts, one attempt")
        << QJsonObject{} << QJsonArray{fault("setSetting", 12)}
        << QStringList{"click chkUseFWAsShutter", "off chkUseFWAsShutter"}
        << QStringList{"setSetting(12,255) -> error"};
    QTest::newRow("status LEDs on writes 255")
        << QJsonObject{} << none << QStringList{"click chkEnableLEDs", "on chkEnableLEDs"}
        << QStringList{"setSetting(10,255) -> ok"};
    QTest::newRow("status LEDs off writes 0")
        << QJsonObject{{"10", 255}} << none << QStringList{"click chkEnableLEDs", "off chkEnableLEDs"}
        << QStringList{"setSetting(10,0) -> ok"};
    QTest::newRow("status LEDs failed write reverts, one attempt")
        << QJsonObject{} << QJsonArray{fault("setSetting", 10)}
        << QStringList{"click chkEnableLEDs", "off chkEnableLEDs"}
        << QStringList{"setSetting(10,255) -> error"};
    // A fault without an arg refuses every write. Each click still makes exactly one attempt, and
    // the box goes back to off after each refusal.
    QTest::newRow("status LEDs with every write failing: one attempt per click")
        << QJsonObject{} << QJsonArray{fault("setSetting")}
        << QStringList{"click chkEnableLEDs", "off chkEnableLEDs", "click chkEnableLEDs",
                       "off chkEnableLEDs"}
        << QStringList{"setSetting(10,255) -> error", "setSetting(10,255) -> error"};
    // 1.5 s equals the camera's 1500 ms, so entering it is no change and nothing is written.
    QTest::newRow("duration unchanged writes nothing")
        << QJsonObject{{"1", 1500}} << none << QStringList{"enter spinRbiDuration 1.5"}
        << QStringList{};
    QTest::newRow("duration focus in and out writes nothing")
        << QJsonObject{{"1", 1234}} << none << QStringList{"leave spinRbiDuration"}
        << QStringList{};
    // The second entry of 2.5 matches the value just written, so only one write appears.
    QTest::newRow("duration 2.5 writes 2500 once")
        << QJsonObject{{"1", 1500}} << none
        << QStringList{"enter spinRbiDuration 2.5", "enter spinRbiDuration 2.5"}
        << QStringList{"setSetting(1,2500) -> ok"};
    QTest::newRow("duration 0 writes 0")
        << QJsonObject{{"1", 1500}} << none << QStringList{"enter spinRbiDuration 0"}
        << QStringList{"setSetting(1,0) -> ok"};
    // Rounding is needed here: 2.005 times 1000 is 2004.999... in binary, yet the write must carry
    // 2005.
    QTest::newRow("duration 2.005 writes 2005")
        << QJsonObject{} << none << QStringList{"enter spinRbiDuration 2.005"}
        << QStringList{"setSetting(1,2005) -> ok"};
    QTest::newRow("duration 0.001 writes 1")
        << QJsonObject{} << none << QStringList{"enter spinRbiDuration 0.001"}
        << QStringList{"setSetting(1,1) -> ok"};
    QTest::newRow("duration ended by a focus change")
        << QJsonObject{} << none << QStringList{"leave spinRbiDuration 2.5"}
        << QStringList{"setSetting(1,2500) -> ok"};
    // After the refusal the box shows the camera's 1.500 again, so entering 2.5 a second time is a
    // change and is sent again.
    QTest::newRow("duration failed write shows the camera's value and is tried again")
        << QJsonObject{{"1", 1500}} << QJsonArray{fault("setSetting", 1)}
        << QStringList{"enter spinRbiDuration 2.5", "shows spinRbiDuration 1.500",
                       "enter spinRbiDuration 2.5", "shows spinRbiDuration 1.500"}
        << QStringList{"setSetting(1,2500) -> error", "setSetting(1,2500) -> error"};
    QTest::newRow("flushes unchanged writes nothing")
        << QJsonObject{{"2", 12}} << none << QStringList{"enter spinRbiFlushes 12"}
        << QStringList{};
    QTest::newRow("flushes 5 writes once")
        << QJsonObject{{"2", 12}} << none
        << QStringList{"enter spinRbiFlushes 5", "enter spinRbiFlushes 5"}
        << QStringList{"setSetting(2,5) -> ok"};
    QTest::newRow("flushes ended by a focus change")
        << QJsonObject{} << none << QStringList{"leave spinRbiFlushes 7"}
        << QStringList{"setSetting(2,7) -> ok"};
    // With no flushes setting reported, the camera's value is 0, which the box shows again after
    // each refusal.
    QTest::newRow("flushes failed write shows the camera's value and is tried again")
        << QJsonObject{} << QJsonArray{fault("setSetting", 2)}
        << QStringList{"enter spinRbiFlushes 5", "shows spinRbiFlushes 0",
                       "enter spinRbiFlushes 5", "shows spinRbiFlushes 0"}
        << QStringList{"setSetting(2,5) -> error", "setSetting(2,5) -> error"};
}

void TestSensorInfoView::userWrites()
{
    QFETCH(QJsonObject, settings);
    QFETCH(QJsonArray, faults);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, writes);

    Camera camera(QJsonObject{{"info", QJsonObject{{"model", 1024}}}, {"settings", settings}},
                  faults);
    QVERIFY(camera.sensor);
    SensorInfoView view;
    view.setSensor(camera.sensor);
    // Clicks, focus changes and key presses only reach the boxes in a shown, active window.
    QVERIFY(showActive(view));
    // The trace is cleared after the binding refresh, so every write compared at the end comes
    // from the steps.
    camera.sim.clearTrace();

    for (const QString& step : steps) {
        // Steps are split on spaces. words.value(2) gives a null QString when a "leave" step has
        // no text, and type treats that as focus only.
        const QStringList words = step.split(QLatin1Char(' '));
        const QString& verb = words[0];
        if (verb == "refresh") {
            view.refresh();
        } else if (verb == "click") {
            auto* box = view.findChild<QCheckBox*>(words[1]);
            QVERIFY2(box, qPrintable(step));
            click(box);
        } else if (verb == "on" || verb == "off") {
            QVERIFY2(checked(view, words[1]) == (verb == "on"), qPrintable(step));
        } else if (verb == "shows") {
            auto* spin = view.findChild<QAbstractSpinBox*>(words[1]);
            QVERIFY2(spin, qPrintable(step));
            QCOMPARE(spin->text(), words[2]);
        } else if (verb == "enter" || verb == "leave") {
            type(view, words[1], words.value(2), verb == "enter");
            // A failed QVERIFY inside type returns only from type, so the loop is stopped here
            // instead of running further steps.
            if (QTest::currentTestFailed())
                return;
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    // The writes are compared with their outcome, so a refused write counts as well as a
    // successful one.
    QCOMPARE(camera.writes(), writes);
}

void TestSensorInfoView::overscanRefreshesInfo_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QStringList>("calls");

    // Only a successful overscan write makes the panel read its information again. A refused
    // overscan write, or a defog write, is followed by nothing.
    QTest::newRow("overscan written: information read again")
        << "chkUseOverscan" << QJsonArray{}
        << QStringList{"setSetting(0,1)", "queryInfo", "getInfo"};
    QTest::newRow("overscan write failed: nothing more")
        << "chkUseOverscan" << QJsonArray{fault("setSetting", 0)}
        << QStringList{"setSetting(0,1)"};
    QTest::newRow("defog written: no information refresh")
        << "chkUseDefog" << QJsonArray{} << QStringList{"setSetting(3,1)"};
}

void TestSensorInfoView::overscanRefreshesInfo()
{
    QFETCH(QString, box);
    QFETCH(QJsonArray, faults);
    QFETCH(QStringList, calls);

    Camera camera(QJsonObject{{"info", QJsonObject{{"model", 1024}, {"pixelsX", 3000}}}}, faults);
    QVERIFY(camera.sensor);
    SensorInfoView view;
    view.setSensor(camera.sensor);
    // The information shown is the one read after the write.
    view.findChild<QLineEdit*>("txtPixelsX")->clear();
    camera.sim.clearTrace();

    click(view.findChild<QCheckBox*>(box));
    // queryInfo and getInfo have no parentheses in the expected list, so they are matched by name
    // only.
    QCOMPARE(comparable(camera.calls(), calls), calls);
    QCOMPARE(text(view, "txtPixelsX"), calls.contains("getInfo") ? QStringLiteral("3000")
                                                                 : QString());
}

void TestSensorInfoView::ledWriteBack_data()
{
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<QJsonArray>("faults");
    // -1 keeps the camera's LED value unchanged between the binding and the refresh.
    QTest::addColumn<int>("changeTo");   // the camera's LED value between the refreshes; -1: kept
    QTest::addColumn<QStringList>("bindWrites");
    QTest::addColumn<QStringList>("refreshWrites");
    QTest::addColumn<bool>("ledsOn");

    // Showing a value never sends it: whatever the camera reports, and however it changed
    // between refreshes, the box shows it and nothing is written.
    QTest::newRow("camera reports 1: the box is checked, nothing written")
        << QJsonObject{{"10", 1}} << QJsonArray{} << -1 << QStringList{} << QStringList{} << true;
    QTest::newRow("camera reports 0: nothing written")
        << QJsonObject{{"10", 0}} << QJsonArray{} << -1 << QStringList{} << QStringList{}
        << false;
    QTest::newRow("camera turned off between refreshes: shown, nothing written")
        << QJsonObject{{"10", 255}} << QJsonArray{} << 0 << QStringList{} << QStringList{}
        << false;
    QTest::newRow("camera turned on between refreshes: shown, nothing written")
        << QJsonObject{{"10", 0}} << QJsonArray{} << 255 << QStringList{} << QStringList{}
        << true;
    QTest::newRow("writes refused: the box still shows the camera's state")
        << QJsonObject{{"10", 1}} << QJsonArray{fault("setSetting", 10)} << -1 << QStringList{}
        << QStringList{} << true;
}

void TestSensorInfoView::ledWriteBack()
{
    QFETCH(QJsonObject, settings);
    QFETCH(QJsonArray, faults);
    QFETCH(int, changeTo);
    QFETCH(QStringList, bindWrites);
    QFETCH(QStringList, refreshWrites);
    QFETCH(bool, ledsOn);

    Camera camera(QJsonObject{{"info", QJsonObject{{"model", 1024}}}, {"settings", settings}},
                  faults);
    QVERIFY(camera.sensor);
    SensorInfoView view;
    view.setSensor(camera.sensor);
    // Binding the sensor must write nothing beyond bindWrites.
    QCOMPARE(camera.writes(), bindWrites);
    // The write-back happens inside the refresh, after the LED value was read.
    if (!bindWrites.isEmpty()) {
        const QStringList calls = camera.calls();
        QCOMPARE(calls.mid(calls.size() - 2),
                 (QStringList{"getSetting(10)", bindWrites.first().section(' ', 0, 0)}));
    }

    if (changeTo >= 0) {
        // Someone else changes the camera's LEDs between the panel's refreshes.
        kv::IResult* result = camera.sensor->setSetting(kv::StatusLeds, changeTo);
        QVERIFY(result);
        result->release();
    }
    camera.sim.clearTrace();
    // The refresh reads the LED value the camera now holds. The box must show it, and nothing is
    // written back.
    view.refresh();
    QCOMPARE(camera.writes(), refreshWrites);
    QCOMPARE(checked(view, "chkEnableLEDs"), ledsOn);
}

void TestSensorInfoView::refusalsAreSaidAndLogged_data()
{
    // Each row gives a user step, the setting's name as the status message uses it, and the call
    // as the activity log writes it, with a space after the comma.
    QTest::addColumn<QString>("step");   // as in userWrites
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("call");

    QTest::newRow("overscan") << "click chkUseOverscan"
                              << "Use Overscan"
                              << "setSetting(0, 1)";
    QTest::newRow("defog") << "click chkUseDefog"
                           << "Use Defog"
                           << "setSetting(3, 1)";
    QTest::newRow("filter wheel as shutter")
        << "click chkUseFWAsShutter"
        << "FW as Shutter"
        << "setSetting(12, 255)";
    QTest::newRow("status LEDs") << "click chkEnableLEDs"
                                 << "Enable Status LEDs"
                                 << "setSetting(10, 255)";
    QTest::newRow("RBI preflash duration")
        << "enter spinRbiDuration 2.5"
        << "RBI Preflash Duration"
        << "setSetting(1, 2500)";
    QTest::newRow("RBI preflash flushes")
        << "enter spinRbiFlushes 4"
        << "RBI Preflash Flushes"
        << "setSetting(2, 4)";
}

void TestSensorInfoView::refusalsAreSaidAndLogged()
{
    QFETCH(QString, step);
    QFETCH(QString, setting);
    QFETCH(QString, call);

    // The fault has no arg, so every write is refused.
    Camera camera(QJsonObject{{"info", QJsonObject{{"model", 1024}}}},
                  QJsonArray{fault("setSetting")});
    QVERIFY(camera.sensor);
    SensorInfoView view;
    // Origin index 1 is logged as sensor 2.
    view.setOrigin(QStringLiteral("KV-2001"), 1);
    view.setSensor(camera.sensor);
    QVERIFY(showActive(view));
    // The spy counts statusNotification emissions and keeps their arguments; a refusal must emit
    // exactly one.
    QSignalSpy said(&view, &SensorInfoView::statusNotification);
    QVERIFY(said.isValid());
    // The log is cleared after the binding refresh, so the only entry left comes from the refusal.
    ActivityLog::instance().clear();

    const QStringList words = step.split(QLatin1Char(' '));
    // Box steps click the box; spin steps type the text and end the edit with Enter.
    if (words[0] == "click")
        click(view.findChild<QCheckBox*>(words[1]));
    else
        type(view, words[1], words[2], true);

    QCOMPARE(said.count(), 1);
    QCOMPARE(said.at(0).at(0).toString(),
             QStringLiteral("The camera refused the %1 setting: Simulated failure").arg(setting));
    const QVector<ActivityEntry> logged = ActivityLog::instance().entries();
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged.at(0).text,
             QStringLiteral("%1 of sensor 2 failed on KV-2001: Simulated failure").arg(call));
}

void TestSensorInfoView::noSensorWritesNothing_data()
{
    QTest::addColumn<bool>("boundBefore");

    QTest::newRow("never bound") << false;
    QTest::newRow("unbound after a sensor was shown") << true;
}

void TestSensorInfoView::noSensorWritesNothing()
{
    QFETCH(bool, boundBefore);

    Camera camera(QJsonObject{{"info", QJsonObject{{"id", 5}, {"model", 1024}}},
                              {"calibration", fullCalibration()},
                              {"settings", QJsonObject{{"0", 1}, {"1", 1500}, {"2", 12}, {"3", 1}, {"10", 255}, {"12", 255}}}});
    QVERIFY(camera.sensor);
    SensorInfoView view;
    if (boundBefore)
        view.setSensor(camera.sensor);
    // The panel is left without a sensor, whether or not one was bound before.
    view.setSensor(nullptr);
    QVERIFY(showActive(view));
    camera.sim.clearTrace();

    for (const char* name : {"chkUseOverscan", "chkUseDefog", "chkUseFWAsShutter",
                             "chkEnableLEDs"}) {
        auto* box = view.findChild<QCheckBox*>(name);
        const bool before = box->isChecked();
        // The click must toggle the box even without a sensor, proving it reached the box; the
        // check below then proves that nothing was written.
        click(box);
        QVERIFY2(box->isChecked() != before, name);   // the click reached the box
    }
    // The duration edit ends by Enter and the flushes edit by a focus change, so both ways of
    // finishing an edit are covered.
    type(view, "spinRbiDuration", "2.5", true);
    type(view, "spinRbiFlushes", "7", false);
    // Every refresh entry point is called, and the trace check below requires that none of them
    // reads or writes anything.
    view.refresh();
    view.refreshInfo();
    view.refreshSettings();
    view.refreshCalibration();

    // The whole trace is compared, not only the writes, so no read reached the camera either.
    QCOMPARE(camera.sim.trace(), QStringList());
    QVERIFY(view.isEnabled());
    // Without a sensor the calibration refresh only disables its fields.
    for (const char* field : calibrationFields)
        QVERIFY2(!enabled(view, field), field);
    // Unbinding keeps the information fields: the id 5 shown earlier stays, and a panel never
    // bound stays empty.
    QCOMPARE(text(view, "txtId"), boundBefore ? QStringLiteral("5") : QString());
}

void TestSensorInfoView::resetAndRefresh_data()
{
    QTest::addColumn<bool>("bound");

    QTest::newRow("bound panel is enabled again") << true;
    QTest::newRow("unbound panel stays disabled") << false;
}

void TestSensorInfoView::resetAndRefresh()
{
    QFETCH(bool, bound);

    Camera camera(QJsonObject{{"info", QJsonObject{{"id", 9}, {"model", 1024}}}});
    QVERIFY(camera.sensor);
    SensorInfoView view;
    if (bound)
        view.setSensor(camera.sensor);
    // reset disables the panel whether or not a sensor is bound.
    view.reset();
    QVERIFY(!view.isEnabled());
    // The fields keep their text while disabled.
    QCOMPARE(text(view, "txtId"), bound ? QStringLiteral("9") : QString());
    camera.sim.clearTrace();

    // A refresh enables the panel again only when a sensor is bound, and only then does it call
    // the camera.
    view.refresh();
    QCOMPARE(view.isEnabled(), bound);
    QCOMPARE(camera.calls().isEmpty(), !bound);
}

// QTEST_MAIN creates the QApplication that the panel's widgets need.
QTEST_MAIN(TestSensorInfoView)
#include "tst_sensorinfoview.moc"
