// SPDX-License-Identifier: GPL-3.0-or-later
// Camera read-outs as data, on the simulator's demo cameras: what they hold, that they hold what
// the sensor panel shows, that reading writes nothing and never carries the passphrase, and that
// failed calls reach the activity log with the camera's serial number.

#include "sdk/activitylog.h"
#include "readouts/camerareadout.h"
#include "sensorinfoview.h"
#include "simsdk.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

// Each slot builds its own simulator, so no camera state passes between test functions; the
// activity log is the one thing they share, which init() empties before every function and data
// row.
class TestCameraReadout : public QObject {
    Q_OBJECT
private slots:
    // The duration box shows "1.500" whatever the machine's locale.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    // The activity log is a process-wide singleton: without clearing it, entries from readings in
    // earlier functions would break the exact one-entry list that failedCallsAreLogged expects.
    void init() { ActivityLog::instance().clear(); }
    void demoUsbCamera();
    void demoNetworkCamera();
    void sensorsMatchThePanel_data();
    void sensorsMatchThePanel();
    void readingWritesNothingAndKeepsThePassphrase();
    void failedCallsAreLogged_data();
    void failedCallsAreLogged();
    void cameraWithoutFlashAccessHasNoModelCode();
    void typedJson_data();
    void typedJson();
};

namespace {
// Text that neither the readout's text nor its JSON may contain for either demo camera.
const QString Passphrase = QStringLiteral("clear skies tonight");

// A missing line edit yields "<no name>", not an empty string, so a renamed widget fails the
// comparison instead of matching an empty readout value such as an unused channel's gain.
QString field(const SensorInfoView& view, const char* name)
{
    auto* edit = view.findChild<QLineEdit*>(QLatin1String(name));
    return edit ? edit->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// A missing check box reads as unchecked, so only readout flags that are true can expose a renamed
// box.
bool box(const SensorInfoView& view, const char* name)
{
    auto* check = view.findChild<QCheckBox*>(QLatin1String(name));
    return check && check->isChecked();
}
}   // namespace

void TestCameraReadout::demoUsbCamera()
{
    // An empty scenario gives the simulator's built-in demo cameras, the same ones as the "demo"
    // row of the twin round trip.
    SimSdk sim{QByteArray()};
    QVERIFY(sim.isLoaded());
    const CameraReadout camera = readCamera(sim.usbCamera(), CameraConnection::Usb);

    QCOMPARE(camera.serial, QStringLiteral("QL-20417"));
    // modelCode is optional: a reported code of zero must be present and distinct from "not
    // reported", which cameraWithoutFlashAccessHasNoModelCode covers.
    QCOMPARE(camera.modelCode, std::optional<std::int32_t>(0));
    QCOMPARE(camera.firmwareRevision, 52u);
    QVERIFY(!camera.wifiRevision);
    QCOMPARE(camera.connectionDetails,
             QStringLiteral("USB 2.0 High-Speed, bus 1 port 4, 480 Mbit/s"));
    QVERIFY(camera.fanSpeedControl);
    QVERIFY(!camera.networking);
    QCOMPARE(camera.peripherals,
             (QVector<PeripheralRow>{{"FW", "PZ-HD"}, {"AO", "NJ-Z"}}));
    QCOMPARE(camera.sensors.size(), 2);
    QCOMPARE(camera.sensors[0].gains, (QVector<std::uint32_t>{1023, 1041}));
    QCOMPARE(camera.sensors[0].offsets, (QVector<std::int32_t>{-12, 7}));
    QCOMPARE(camera.sensors[0].eGain, QStringLiteral("1.5 e-/ADU"));
    QCOMPARE(camera.sensors[0].rbiDurationSeconds, QStringLiteral("1.500"));
    // The guide sensor carries only an eGain, unlike the main sensor's gains, offsets and
    // substrate.
    QVERIFY(camera.sensors[1].eGainOnly);
    QCOMPARE(camera.sensors[1].eGain, QStringLiteral("0.52 e-/ADU"));

    const QJsonObject json = cameraReadoutJson(camera);
    QCOMPARE(json.value("connection").toString(), QStringLiteral("usb"));
    QCOMPARE(json.value("model").toInt(-1), 0);
    // Parts a camera lacks stay in the document as explicit nulls rather than missing keys, so
    // every camera's JSON has the same keys.
    QVERIFY(json.contains("network") && json.value("network").isNull());
    QVERIFY(json.contains("wifiRevision") && json.value("wifiRevision").isNull());
    // Numbers in the camera's units, the unit in the key.
    const QJsonObject sensor = json.value("sensors").toArray().at(0).toObject();
    // The substrate is the integer 8800 in millivolts here, while the text shows "Substrate V:
    // 8800 mV" and the panel its own string.
    QCOMPARE(sensor.value("calibration").toObject().value("substrateMillivolts").toInt(), 8800);
    QVERIFY(sensor.value("calibration").toObject().value("eGainElectronsPerAdu").isDouble());
    QCOMPARE(sensor.value("info").toObject().value("pixelSizeMicrons").toArray().size(), 2);
    QVERIFY(sensor.value("info").toObject().value("pixelSizeMicrons").toArray().at(0).isDouble());
    // An empty errors object means that every reading call succeeded and every value was usable.
    QCOMPARE(json.value("errors").toObject(), QJsonObject());
    QCOMPARE(json.value("sensors").toArray().size(), 2);
    QCOMPARE(json.value("sensors").toArray().at(1).toObject().value("tab").toString(),
             QStringLiteral("Sensor 2"));

    const QString text = cameraReadoutText(camera);
    // Only substrings are checked, so the order of the text's lines and any further lines are left
    // free.
    for (const char* part : {"Camera QL-20417 (USB)", "Firmware Rev: 52", "Peripheral: FW PZ-HD",
                             "Peripheral: AO NJ-Z", "Sensor 1", "Sensor 2", "Substrate V: 8800 mV",
                             "Channel 2: gain 1041, offset 7", "eGain: 0.52 e-/ADU"})
        QVERIFY2(text.contains(QLatin1String(part)), part);
}

void TestCameraReadout::demoNetworkCamera()
{
    SimSdk sim{QByteArray()};
    QVERIFY(sim.isLoaded());
    const CameraReadout camera = readCamera(sim.networkCamera(), CameraConnection::Network);

    QCOMPARE(camera.serial, QStringLiteral("GX-30112"));
    QCOMPARE(camera.wifiRevision, std::optional<std::uint32_t>(17));
    QVERIFY(camera.networking);
    QCOMPARE(networkModeName(camera.networkMode), QStringLiteral("WPA2"));
    QCOMPARE(camera.ssid, QStringLiteral("Observatory-Dome"));
    QVERIFY(!camera.isHex);
    QCOMPARE(camera.peripherals, (QVector<PeripheralRow>{{"FW", "RK-60 (LRGB)"},
                                                         {"FW", "PZ-HD (narrowband)"}}));

    const QJsonObject network = cameraReadoutJson(camera).value("network").toObject();
    QCOMPARE(network.value("mode").toString(), QStringLiteral("WPA2"));
    QCOMPARE(network.value("ssid").toString(), QStringLiteral("Observatory-Dome"));
    // A default of true makes a missing "hex" key fail the comparison instead of passing it.
    QCOMPARE(network.value("hex").toBool(true), false);
    QVERIFY(cameraReadoutText(camera).contains(QLatin1String("Camera GX-30112 (Wi-Fi)")));
}

void TestCameraReadout::sensorsMatchThePanel_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<unsigned>("index");
    QTest::newRow("USB camera, main sensor with full calibration") << false << 0u;
    QTest::newRow("USB camera, guide sensor calibrated by eGain alone") << false << 1u;
    // The network camera gets one row only, for its main sensor with four channels.
    QTest::newRow("network camera, four calibrated channels") << true << 0u;
}

void TestCameraReadout::sensorsMatchThePanel()
{
    QFETCH(bool, network);
    QFETCH(unsigned, index);
    SimSdk sim{QByteArray()};
    kv::ICamera* camera = network ? sim.networkCamera() : sim.usbCamera();
    QVERIFY(camera);
    // The readout and the panel are filled from the same sensor object, so every difference below
    // lies in formatting or in which call supplies the value.
    const SensorReadout sensor = readSensor(camera->getSensor(index), index, "X");
    SensorInfoView view;
    view.setSensor(camera->getSensor(index));

    // Integers are compared through QString::number, so the panel must show plain decimals with no
    // grouping or padding.
    QCOMPARE(QString::number(sensor.id), field(view, "txtId"));
    QCOMPARE(QString::number(sensor.model), field(view, "txtModel"));
    QCOMPARE(QString::number(sensor.readoutModes), field(view, "txtChannels"));
    QCOMPARE(QString::number(sensor.filterType), field(view, "txtFilterType"));
    QCOMPARE(QString::number(sensor.frameType), field(view, "txtFrameType"));
    QCOMPARE(QString::number(sensor.flag), field(view, "txtFlag"));
    QCOMPARE(sensor.hasRbi, box(view, "chkHasRbi"));
    QCOMPARE(QString::number(sensor.pixelsX), field(view, "txtPixelsX"));
    QCOMPARE(QString::number(sensor.pixelsY), field(view, "txtPixelsY"));
    // Pixel sizes, eGain and substrate are already strings in the readout and must match the
    // panel's formatting exactly.
    QCOMPARE(sensor.pixelSizeX, field(view, "txtPixelSizeX"));
    QCOMPARE(sensor.pixelSizeY, field(view, "txtPixelSizeY"));
    QCOMPARE(QString::number(sensor.maxBinX), field(view, "txtMaxBinX"));
    QCOMPARE(QString::number(sensor.maxBinY), field(view, "txtMaxBinY"));
    QCOMPARE(QString::number(sensor.coolerMin), field(view, "txtCoolerMin"));
    QCOMPARE(QString::number(sensor.coolerMax), field(view, "txtCoolerMax"));
    QCOMPARE(sensor.eGain, field(view, "txtEGain"));
    // A sensor calibrated by eGain alone has no substrate, so its panel field is left unchecked.
    if (!sensor.eGainOnly)
        QCOMPARE(sensor.substrate, field(view, "txtSubV"));
    const char* const gains[] = {"txtGainCh1", "txtGainCh2", "txtGainCh3", "txtGainCh4"};
    const char* const offsets[] = {"txtOffsetCh1", "txtOffsetCh2", "txtOffsetCh3", "txtOffsetCh4"};
    // The panel always has four channel fields, and those past the readout's count must be empty:
    // the USB main sensor's gains {1023, 1041} leave Ch3 and Ch4 blank.
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(k < sensor.gains.size() ? QString::number(sensor.gains[k]) : QString(),
                 field(view, gains[k]));
        QCOMPARE(k < sensor.offsets.size() ? QString::number(sensor.offsets[k]) : QString(),
                 field(view, offsets[k]));
    }
    QCOMPARE(sensor.overscan, box(view, "chkUseOverscan"));
    QCOMPARE(sensor.defog, box(view, "chkUseDefog"));
    QCOMPARE(sensor.filterWheelShutter, box(view, "chkUseFWAsShutter"));
    QCOMPARE(sensor.statusLeds, box(view, "chkEnableLEDs"));
    // Spin box text follows the default locale, which initTestCase fixes to C so that the text
    // reads "1.500" and not "1,500".
    QCOMPARE(sensor.rbiDurationSeconds,
             view.findChild<QDoubleSpinBox*>("spinRbiDuration")->text());
    QCOMPARE(QString::number(sensor.rbiFlushes),
             view.findChild<QSpinBox*>("spinRbiFlushes")->text());
}

void TestCameraReadout::readingWritesNothingAndKeepsThePassphrase()
{
    SimSdk sim{QByteArray()};
    QVERIFY(sim.isLoaded());
    kv::ICamera* usb = sim.usbCamera();
    kv::ICamera* network = sim.networkCamera();
    // Cleared after both cameras are fetched, so the trace holds only what the two readCamera
    // calls did.
    sim.clearTrace();
    const CameraReadout usbReadout = readCamera(usb, CameraConnection::Usb);
    const CameraReadout networkReadout = readCamera(network, CameraConnection::Network);

    // A non-empty trace shows that tracing was on, so the empty matches below mean no write calls,
    // not an empty record.
    QVERIFY(!sim.trace().isEmpty());
    QCOMPARE(sim.traceMatching("setSetting"), QStringList());
    QCOMPARE(sim.traceMatching("setNetworkConfig"), QStringList());
    QCOMPARE(sim.traceMatching("setActive"), QStringList());
    for (const CameraReadout* readout : {&usbReadout, &networkReadout}) {
        QVERIFY(!cameraReadoutText(*readout).contains(Passphrase));
        QVERIFY(!QJsonDocument(cameraReadoutJson(*readout)).toJson().contains(Passphrase.toUtf8()));
    }
}

void TestCameraReadout::failedCallsAreLogged_data()
{
    // Each row injects one failing call into the scenario and gives the complete text of the
    // single log entry it must produce.
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("expected");
    QTest::newRow("camera status request")
        << QJsonObject{{"op", "queryStatus"}, {"effect", "fail"}}
        << "queryStatus failed on KV-3001: Simulated failure";
    QTest::newRow("one sensor setting request")
        << QJsonObject{{"op", "querySetting"}, {"arg", 5}, {"effect", "fail"}}
        << "querySetting(5) of sensor 1 failed on KV-3001: Simulated failure";
    QTest::newRow("calibration request")
        << QJsonObject{{"op", "queryCalibration"}, {"effect", "fail"}}
        << "queryCalibration of sensor 1 failed on KV-3001: Simulated failure";
}

void TestCameraReadout::failedCallsAreLogged()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, expected);
    // One USB camera, KV-3001, with a single sensor given as an empty object, so all of its values
    // are the simulator's defaults, and the row's one fault.
    SimSdk sim(QJsonObject{{"usb", QJsonArray{QJsonObject{
                                       {"serial", "KV-3001"},
                                       {"sensors", QJsonArray{QJsonObject{}}},
                                       {"faults", QJsonArray{fault}}}}}});
    QVERIFY(sim.isLoaded());
    readCamera(sim.usbCamera(), CameraConnection::Usb);
    QStringList texts;
    for (const ActivityEntry& entry : ActivityLog::instance().entries())
        texts << entry.text;
    // Exactly one entry: the failed call is logged once, and the readings that succeed log
    // nothing.
    QCOMPARE(texts, QStringList{expected});
}

void TestCameraReadout::cameraWithoutFlashAccessHasNoModelCode()
{
    // The scenario states model 5, yet with "factory" false the readout must still leave modelCode
    // empty.
    SimSdk sim(QJsonObject{{"usb", QJsonArray{QJsonObject{{"serial", "KV-3002"},
                                                          {"factory", false},
                                                          {"model", 5}}}}});
    const CameraReadout camera = readCamera(sim.usbCamera(), CameraConnection::Usb);
    QVERIFY(!camera.modelCode);
    QVERIFY(cameraReadoutJson(camera).contains("model"));
    QVERIFY(cameraReadoutJson(camera).value("model").isNull());
    QVERIFY(cameraReadoutText(camera).contains(QLatin1String("Model Code: not reported")));
}

void TestCameraReadout::typedJson_data()
{
    QTest::addColumn<QJsonObject>("sensor");   // the scenario's sensor
    QTest::addColumn<QString>("path");         // calibration.x or info.x[i]
    QTest::addColumn<QJsonValue>("value");
    // An empty string means the path's value is valid and the errors object must stay empty.
    QTest::addColumn<QString>("error");   // the errors entry, empty for none

    const QJsonObject info{{"model", 1026}, {"pixelSizeX", 9}, {"pixelSizeY", 9}};
    // Builds a sensor from the shared info, overridden key by key by `more`, plus the row's
    // calibration.
    const auto with = [&info](const QJsonObject& calibration, const QJsonObject& more = {}) {
        QJsonObject i = info;
        for (auto it = more.begin(); it != more.end(); ++it)
            i.insert(it.key(), it.value());
        return QJsonObject{{"info", i}, {"calibration", calibration}};
    };
    QTest::newRow("eGain as the camera reports it, not as shown")
        << with({{"eGain", 1.48}, {"substrateMv", 8800}}) << "calibration.eGainElectronsPerAdu"
        << QJsonValue(1.48) << QString();
    QTest::newRow("substrate in millivolts")
        << with({{"eGain", 1.48}, {"substrateMv", 8800}}) << "calibration.substrateMillivolts"
        << QJsonValue(8800) << QString();
    // An eGain given as a string of bits is the camera's raw value: the JSON value must be null,
    // and the errors entry must hold the exact message.
    QTest::newRow("corrupted eGain")
        << with({{"eGain", "0x7FC00001"}}) << "calibration.eGainElectronsPerAdu" << QJsonValue()
        << "Camera EGain is corrupted";
    QTest::newRow("infinite eGain")
        << with({{"eGain", "0x7F800000"}}) << "calibration.eGainElectronsPerAdu" << QJsonValue()
        << "not a finite number";
    QTest::newRow("pixel size")
        << with({{"eGain", 1.0}}) << "info.pixelSizeMicrons[0]" << QJsonValue(9.0) << QString();
    QTest::newRow("infinite pixel size")
        << with({{"eGain", 1.0}}, {{"pixelSizeY", "0x7F800000"}}) << "info.pixelSizeMicrons[1]"
        << QJsonValue() << "not a finite number";
}

void TestCameraReadout::typedJson()
{
    QFETCH(QJsonObject, sensor);
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);

    SimSdk sim(QJsonObject{{"usb", QJsonArray{QJsonObject{{"serial", "KV-1"},
                                                          {"sensors", QJsonArray{sensor}}}}}});
    const QJsonObject json = cameraReadoutJson(readCamera(sim.usbCamera(), CameraConnection::Usb));
    const QJsonObject first = json.value("sensors").toArray().at(0).toObject();
    // A path splits into a group and a key: "info.pixelSizeMicrons[1]" gives group "info", key
    // "pixelSizeMicrons" and, from the text between '[' and ']', index 1.
    const QString group = path.section('.', 0, 0);
    QString key = path.section('.', 1);
    QJsonValue found = first.value(group).toObject().value(key.section('[', 0, 0));
    if (key.contains('['))
        found = found.toArray().at(key.section('[', 1).chopped(1).toInt());
    QCOMPARE(found, value);
    const QJsonObject errors = json.value("errors").toObject();
    // Error keys are the JSON path of the value prefixed with the sensor, for example
    // "sensors[0].info.pixelSizeMicrons[1]", and the message must match exactly.
    QCOMPARE(errors.value("sensors[0]." + path).toString(), error);
    // Each bad value adds exactly one entry, and a valid value adds none.
    QCOMPARE(errors.size(), error.isEmpty() ? 0 : 1);
}

QTEST_MAIN(TestCameraReadout)
#include "tst_camerareadout.moc"
