// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated camera SDK seen through its two exports, as the program sees it: discovery,
// texts, records, settings, network configuration, peripherals, run-time casts and the trace.

#include "simsdk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstring>

namespace {

// Builds the JSON scenario SimSdk loads: a list of USB entries and a list of network entries. The
// network list defaults to empty.
QByteArray scenario(const QJsonArray& usb, const QJsonArray& network = {})
{
    return QJsonDocument(QJsonObject{{"usb", usb}, {"network", network}}).toJson();
}

// One USB camera. It gets the serial KV-1001 unless the caller gave one, and the trace checks
// match lines by that serial.
QByteArray oneCamera(QJsonObject camera)
{
    if (!camera.contains("serial"))
        camera.insert("serial", "KV-1001");
    return scenario(QJsonArray{camera});
}

// The zeroed buffer and length 255 give the camera its room. QByteArray reads up to the first zero
// byte, so the serial ends at its terminator.
QByteArray serialOf(kv::ICamera* camera)
{
    char buffer[255] = {};
    int length = 255;
    camera->getSerialNumber(buffer, &length);
    return QByteArray(buffer);
}

// Copies the value out with memcpy, so an offset that is not aligned for T can still be read from
// a raw byte array; the value is in host byte order.
template <typename T>
T valueAt(const unsigned char* bytes, int offset)
{
    T value{};
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Uses up the result: it reads the status, then releases it, so callers must not touch the result
// again. A null result counts as a failure.
bool succeeded(kv::IResult* result)
{
    if (!result)
        return false;
    const bool ok = result->getStatus() == kv::ResultSuccess;
    result->release();
    return ok;
}

// A float's exact bit pattern, so record fields can be compared as raw words rather than as
// floats.
quint32 floatBits(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}   // namespace

// Tests of the simulated SDK through its gateway and camera interfaces. Each test builds its own
// SimSdk from a JSON scenario, so trace and stored state never leak from one test into another.
class TestSim : public QObject {
    Q_OBJECT
private slots:
    void discovery();
    void queryShowsNothingBeforeIt();
    void isAvailable_data();
    void isAvailable();
    void texts_data();
    void texts();
    void cameraInfo();
    void capabilities_data();
    void capabilities();
    void sensorInfoFields_data();
    void sensorInfoFields();
    void calibrationFields_data();
    void calibrationFields();
    void missingSensors();
    void overscanGeometry_data();
    void overscanGeometry();
    void eGain_data();
    void eGain();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void settingIdsOutOfRange_data();
    void settingIdsOutOfRange();
    void networkConfigFromScenario();
    void networkConfigRoundTrip();
    void networkConfigTooLong_data();
    void networkConfigTooLong();
    void plainFilterWheelAndAo();
    void extendedFilterWheel();
    void noPeripherals();
    void casts_data();
    void casts();
    void gatewayOffersDebugControl();
    void results();
    void trace();
    void traceKeepsPassphraseOut();
    void traceAppendsAcrossLoadsAndClears();
};

void TestSim::discovery()
{
    // Four USB entries: two cameras, an empty entry, and one that points back at entry 0.
    SimSdk sim(scenario(QJsonArray{QJsonObject{{"serial", "U-1"}}, QJsonObject{{"serial", "U-2"}},
                                   QJsonValue(), QJsonObject{{"sameAs", 0}}},
                        QJsonArray{QJsonObject{{"serial", "N-1"}}}));
    kv::IGateway* gateway = sim.gateway();
    QVERIFY(gateway);

    gateway->queryUsbCameras();
    // The count includes the empty and the repeated entries, so it is 4 while only two cameras
    // exist.
    QCOMPARE(gateway->getUsbCameraCount(), 4u);
    kv::ICamera* first = gateway->getUsbCamera(0);
    kv::ICamera* second = gateway->getUsbCamera(1);
    QVERIFY(first && second);
    QCOMPARE(serialOf(first), QByteArray("U-1"));
    QCOMPARE(serialOf(second), QByteArray("U-2"));
    QCOMPARE(gateway->getUsbCamera(2), nullptr);   // an entry without a camera
    QCOMPARE(gateway->getUsbCamera(3), first);     // the same camera reported twice
    QCOMPARE(gateway->getUsbCamera(4), nullptr);   // past the end

    gateway->queryNetworkCameras();
    // The network list is filled only by its own query.
    QCOMPARE(gateway->getNetworkCameraCount(), 1u);
    kv::ICamera* network = gateway->getNetworkCamera(0);
    QVERIFY(network);
    QCOMPARE(serialOf(network), QByteArray("N-1"));
    QCOMPARE(gateway->getNetworkCamera(1), nullptr);

    // Later queries hand out the very same objects.
    gateway->queryUsbCameras();
    // Repeating both queries must not build new camera objects.
    gateway->queryNetworkCameras();
    QCOMPARE(gateway->getUsbCamera(0), first);
    QCOMPARE(gateway->getUsbCamera(1), second);
    QCOMPARE(gateway->getNetworkCamera(0), network);
}

// The lists stay empty until their queries run, and each query fills only its own list.
void TestSim::queryShowsNothingBeforeIt()
{
    SimSdk sim(scenario(QJsonArray{QJsonObject{{"serial", "U-1"}}},
                        QJsonArray{QJsonObject{{"serial", "N-1"}}}));
    kv::IGateway* gateway = sim.gateway();
    // With no query run, the count is zero and index 0 gives null, even though the scenario holds
    // a camera.
    QCOMPARE(gateway->getUsbCameraCount(), 0u);
    QCOMPARE(gateway->getUsbCamera(0), nullptr);
    QCOMPARE(gateway->getNetworkCameraCount(), 0u);
    // A USB query makes only the USB list visible.
    gateway->queryUsbCameras();
    QCOMPARE(gateway->getUsbCameraCount(), 1u);
    QCOMPARE(gateway->getNetworkCameraCount(), 0u);
    QCOMPARE(gateway->getNetworkCamera(0), nullptr);
}

// A camera with no "available" key counts as available.
void TestSim::isAvailable_data()
{
    QTest::addColumn<QJsonObject>("camera");
    QTest::addColumn<bool>("expected");
    QTest::newRow("default") << QJsonObject{} << true;
    QTest::newRow("available") << QJsonObject{{"available", true}} << true;
    QTest::newRow("not available") << QJsonObject{{"available", false}} << false;
}

void TestSim::isAvailable()
{
    QFETCH(QJsonObject, camera);
    QFETCH(bool, expected);
    SimSdk sim(oneCamera(camera));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);
    QCOMPARE(cam->isAvailable(), expected);
}

// length is the room in bytes, the zero terminator included, so at most length - 1 text bytes are
// kept: "ABCDE" in 5 gives "ABCD", and 300 characters in 255 give 254.
void TestSim::texts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");

    const QString longText(300, QLatin1Char('S'));
    const QString euro = QString::fromUtf8("\xe2\x82\xac");   // three bytes in UTF-8
    QTest::newRow("serial") << "serial"
                            << "KV-1001" << 255 << QByteArray("KV-1001");
    QTest::newRow("connection") << "connection"
                                << "USB 2.0, bus 1 port 4" << 255
                                << QByteArray("USB 2.0, bus 1 port 4");
    // An empty text still gets its terminator.
    QTest::newRow("empty connection") << "connection"
                                      << "" << 255 << QByteArray();
    QTest::newRow("300-character serial into 255 bytes")
        << "serial" << longText << 255 << QByteArray(254, 'S');
    QTest::newRow("300-character connection into 255 bytes")
        << "connection" << longText << 255 << QByteArray(254, 'S');
    QTest::newRow("exactly fits") << "serial"
                                  << "ABCD" << 5 << QByteArray("ABCD");
    QTest::newRow("one byte short") << "serial"
                                    << "ABCDE" << 5 << QByteArray("ABCD");
    // With room for one byte, only the terminator is written.
    QTest::newRow("room for the zero only") << "serial"
                                            << "ABCD" << 1 << QByteArray();
    // "AB" plus the euro sign takes 5 bytes. With 5 bytes of room only 4 can hold text, and the
    // euro sign would need the third to fifth, so the cut falls before it rather than inside it.
    // With 6 of room all 5 fit.
    QTest::newRow("cut before a split character")
        << "serial" << QString(QStringLiteral("AB") + euro) << 5 << QByteArray("AB");
    QTest::newRow("whole character fits")
        << "serial" << QString(QStringLiteral("AB") + euro) << 6 << QString(QStringLiteral("AB") + euro).toUtf8();
}

// Writes one text into a guarded buffer and checks the text, where its terminator falls, and that
// nothing beyond the stated room was touched.
void TestSim::texts()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);

    QJsonObject camera{{"serial", "KV-1001"}};
    camera.insert(key, text);
    SimSdk sim(oneCamera(camera));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);

    // A guard pattern behind the buffer the camera was told about shows any overrun.
    QByteArray buffer(512, '\x5A');
    // The length goes in by pointer; what the camera leaves in it is not checked here.
    int told = length;
    if (key == QLatin1String("serial"))
        cam->getSerialNumber(buffer.data(), &told);
    else
        cam->getConnectionDetails(buffer.data(), &told);
    QCOMPARE(QByteArray(buffer.constData()), expected);
    // The first zero has to come right after the expected bytes, so the terminator is written and
    // not merely found in leftover memory.
    QCOMPARE(buffer.indexOf('\0'), expected.size());
    // Everything from the stated room onward still holds the guard byte, so the camera wrote
    // nowhere past what it was told it had.
    QCOMPARE(buffer.mid(length), QByteArray(512 - length, '\x5A'));
}

void TestSim::cameraInfo()
{
    // Camera A lists three sensors, one of them null. Camera B states a sensor count but lists no
    // sensors.
    SimSdk sim(scenario(QJsonArray{
        QJsonObject{{"serial", "A"}, {"firmwareRevision", 4000000000.0}, {"wifiRevision", 17}, {"sensors", QJsonArray{QJsonObject{}, QJsonValue(), QJsonObject{}}}},
        QJsonObject{{"serial", "B"}, {"sensorCount", 2}}}));
    sim.gateway()->queryUsbCameras();

    unsigned char bytes[sizeof(kv::CameraInfo)];
    // The 0xCC fill shows any byte the camera leaves unwritten, and the reserved bytes checked
    // below must read zero.
    std::memset(bytes, 0xCC, sizeof bytes);
    sim.gateway()->getUsbCamera(0)->getCameraInfo(reinterpret_cast<kv::CameraInfo*>(bytes));
    // 4000000000 is above the signed 32-bit range and still comes back whole as unsigned.
    QCOMPARE(valueAt<quint32>(bytes, 8), 4000000000u);
    QCOMPARE(valueAt<quint32>(bytes, 12), 17u);
    QCOMPARE(int(bytes[16]), 3);   // the length of the sensor list, null entries included
    for (int reserved : {0, 1, 2, 3, 4, 5, 6, 7, 17, 18, 19})
        QCOMPARE(int(bytes[reserved]), 0);

    // For camera B, the stated count is used as it is, the missing firmware revision reads as
    // zero, and there is no sensor object behind the count.
    kv::CameraInfo info{};
    sim.gateway()->getUsbCamera(1)->getCameraInfo(&info);
    QCOMPARE(int(info.sensorCount), 2);   // given explicitly, with no sensor behind it
    QCOMPARE(info.firmwareRevision, 0u);
    QCOMPARE(sim.gateway()->getUsbCamera(1)->getSensor(0), nullptr);
}

// asked is a capability id; the camera has it only when the scenario's list contains it.
void TestSim::capabilities_data()
{
    QTest::addColumn<QJsonArray>("capabilities");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("expected");
    QTest::newRow("none, fan") << QJsonArray{} << 0 << false;
    QTest::newRow("fan, fan") << QJsonArray{0} << 0 << true;
    QTest::newRow("fan, networking") << QJsonArray{0} << 7 << false;
    QTest::newRow("both, networking") << QJsonArray{0, 7} << 7 << true;
    QTest::newRow("networking, other") << QJsonArray{7} << 3 << false;
}

void TestSim::capabilities()
{
    QFETCH(QJsonArray, capabilities);
    QFETCH(int, asked);
    QFETCH(bool, expected);
    SimSdk sim(oneCamera(QJsonObject{{"capabilities", capabilities}}));
    QCOMPARE(sim.usbCamera()->hasCapability(asked), expected);
}

// Each row sets one info key on sensor 0 and expects its raw bits at a byte offset, 4 or 1 bytes
// wide. Negative values are stored as their two's-complement bits, so -1 reads as 0xFFFFFFFF.
void TestSim::sensorInfoFields_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("id") << "id" << QJsonValue(4294967295.0) << 0 << 4 << 0xFFFFFFFFu;
    QTest::newRow("model") << "model" << QJsonValue(-1) << 4 << 4 << 0xFFFFFFFFu;
    QTest::newRow("pixelsX") << "pixelsX" << QJsonValue(6252) << 8 << 4 << 6252u;
    QTest::newRow("pixelsY") << "pixelsY" << QJsonValue(4176) << 12 << 4 << 4176u;
    QTest::newRow("readoutModes") << "readoutModes" << QJsonValue(3) << 16 << 4 << 3u;
    QTest::newRow("filterType") << "filterType" << QJsonValue(2) << 20 << 4 << 2u;
    QTest::newRow("frameType") << "frameType" << QJsonValue(-3) << 24 << 4 << quint32(-3);
    QTest::newRow("pixelSizeX") << "pixelSizeX" << QJsonValue(3.76) << 28 << 4 << floatBits(3.76f);
    QTest::newRow("pixelSizeY") << "pixelSizeY" << QJsonValue(4.54) << 32 << 4 << floatBits(4.54f);
    // A "0x..." string gives the field's raw bits as they stand, with no conversion from a number.
    QTest::newRow("pixelSize as bit pattern") << "pixelSizeX" << QJsonValue("0x7FC00001") << 28 << 4 << 0x7FC00001u;
    QTest::newRow("coolerMin") << "coolerMin" << QJsonValue(-50) << 36 << 4 << quint32(-50);
    QTest::newRow("coolerMax") << "coolerMax" << QJsonValue(25) << 40 << 4 << 25u;
    QTest::newRow("maxBinX") << "maxBinX" << QJsonValue(8) << 44 << 4 << 8u;
    QTest::newRow("maxBinY") << "maxBinY" << QJsonValue(4) << 48 << 4 << 4u;
    QTest::newRow("hasRbi true") << "hasRbi" << QJsonValue(true) << 60 << 1 << 1u;
    // A number for hasRbi is stored as that byte, 7 here, rather than being reduced to 1.
    QTest::newRow("hasRbi byte") << "hasRbi" << QJsonValue(7) << 60 << 1 << 7u;
    QTest::newRow("flag") << "flag" << QJsonValue(255) << 61 << 1 << 255u;
}

void TestSim::sensorInfoFields()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(quint32, expected);

    // The scenario gives only the one key, so the rest of the record has nothing to take from it.
    SimSdk sim(oneCamera(QJsonObject{{"sensors", QJsonArray{QJsonObject{{"info", QJsonObject{{key, value}}}}}}}));
    kv::ISensor* sensor = sim.usbCamera()->getSensor(0);
    QVERIFY(sensor);
    // The info is queried first, as the program does, and then read with getInfo.
    QVERIFY(succeeded(sensor->queryInfo()));

    unsigned char bytes[sizeof(kv::SensorInfo)];
    std::memset(bytes, 0xCC, sizeof bytes);
    sensor->getInfo(reinterpret_cast<kv::SensorInfo*>(bytes));
    // width picks a 4-byte word read or a single-byte read at the row's offset.
    const quint32 got = width == 4 ? valueAt<quint32>(bytes, offset) : bytes[offset];
    QCOMPARE(got, expected);
    // Every other byte of the record is written, as zero.
    for (int i = 0; i < int(sizeof bytes); ++i) {
        if (i < offset || i >= offset + width)
            QCOMPARE(int(bytes[i]), 0);
    }
}

// Calibration record layout as these rows check it: substrate at 0, channel count at 4, four gain
// words from 8, four offset words from 24 and eGain at 40.
void TestSim::calibrationFields_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QList<quint32>>("expected");

    QTest::newRow("substrateMv") << "substrateMv" << QJsonValue(8800) << 0 << QList<quint32>{8800};
    QTest::newRow("channels") << "channels" << QJsonValue(7) << 4 << QList<quint32>{7};
    QTest::newRow("gains") << "gains" << QJsonValue(QJsonArray{1023, 1041, 4294967295.0, 5}) << 8
                           << QList<quint32>{1023, 1041, 0xFFFFFFFFu, 5};
    // Gains missing from a short list read as zero, so two gains leave the third and fourth words
    // empty.
    QTest::newRow("two gains") << "gains" << QJsonValue(QJsonArray{1, 2}) << 8
                               << QList<quint32>{1, 2, 0, 0};
    QTest::newRow("offsets") << "offsets" << QJsonValue(QJsonArray{-12, 7, 0, -2147483648.0}) << 24
                             << QList<quint32>{quint32(-12), 7, 0, 0x80000000u};
    QTest::newRow("eGain") << "eGain" << QJsonValue(1.48) << 40 << QList<quint32>{floatBits(1.48f)};
    // The string form writes the given bits unchanged, as it does for the sensor info.
    QTest::newRow("eGain unwritten") << "eGain" << QJsonValue("0xFFFFFFFF") << 40 << QList<quint32>{0xFFFFFFFFu};
}

void TestSim::calibrationFields()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(int, offset);
    QFETCH(QList<quint32>, expected);

    SimSdk sim(oneCamera(QJsonObject{{"sensors", QJsonArray{QJsonObject{{"calibration", QJsonObject{{key, value}}}}}}}));
    kv::ISensor* sensor = sim.usbCamera()->getSensor(0);
    QVERIFY(sensor);
    QVERIFY(succeeded(sensor->queryCalibration()));
    unsigned char bytes[sizeof(kv::SensorCalibration)];
    std::memset(bytes, 0xCC, sizeof bytes);
    sensor->getCalibration(reinterpret_cast<kv::SensorCalibration*>(bytes));
    // The expected list is checked word by word from the field's offset, and every other byte must
    // read zero.
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(valueAt<quint32>(bytes, offset + 4 * i), expected.at(i));
    for (int i = 0; i < int(sizeof bytes); ++i) {
        if (i < offset || i >= offset + 4 * expected.size())
            QCOMPARE(int(bytes[i]), 0);
    }
}

// A null sensor entry gives a null sensor, and its index is still counted, so the next entry stays
// at index 1. An index past the list gives null.
void TestSim::missingSensors()
{
    SimSdk sim(oneCamera(QJsonObject{{"sensors", QJsonArray{QJsonValue(), QJsonObject{}}}}));
    kv::ICamera* camera = sim.usbCamera();
    QCOMPARE(camera->getSensor(0), nullptr);
    QVERIFY(camera->getSensor(1) != nullptr);
    QCOMPARE(camera->getSensor(2), nullptr);
    // Each sensor is one object for the gateway's life.
    QCOMPARE(camera->getSensor(1), camera->getSensor(1));
}

// Setting 0 turns overscan on or off. While it is on, getInfo reports the overscan dimensions
// instead of the plain ones.
void TestSim::overscanGeometry_data()
{
    QTest::addColumn<QJsonObject>("sensor");
    QTest::addColumn<int>("overscan");   // written with setSetting(0, ...), -1: nothing written
    QTest::addColumn<quint32>("pixelsX");
    QTest::addColumn<quint32>("pixelsY");

    const QJsonObject info{{"pixelsX", 100}, {"pixelsY", 80}};
    const QJsonObject overscan{{"pixelsX", 110}, {"pixelsY", 82}};
    QTest::newRow("off") << QJsonObject{{"info", info}, {"overscan", overscan}} << -1 << 100u << 80u;
    QTest::newRow("switched on") << QJsonObject{{"info", info}, {"overscan", overscan}} << 1 << 110u << 82u;
    QTest::newRow("on from the start")
        << QJsonObject{{"info", info}, {"overscan", overscan}, {"settings", QJsonObject{{"0", 1}}}} << -1 << 110u << 82u;
    QTest::newRow("switched off")
        << QJsonObject{{"info", info}, {"overscan", overscan}, {"settings", QJsonObject{{"0", 1}}}} << 0 << 100u << 80u;
    // A missing pixelsY in the overscan area keeps the plain height: 104 by 80.
    QTest::newRow("only X grows")
        << QJsonObject{{"info", info}, {"overscan", QJsonObject{{"pixelsX", 104}}}} << 1 << 104u << 80u;
    // With no overscan area, switching overscan on changes nothing.
    QTest::newRow("no overscan area") << QJsonObject{{"info", info}} << 1 << 100u << 80u;
}

void TestSim::overscanGeometry()
{
    QFETCH(QJsonObject, sensor);
    QFETCH(int, overscan);
    QFETCH(quint32, pixelsX);
    QFETCH(quint32, pixelsY);
    SimSdk sim(oneCamera(QJsonObject{{"sensors", QJsonArray{sensor}}}));
    kv::ISensor* s = sim.usbCamera()->getSensor(0);
    // Rows with -1 make no setSetting call, so they show the scenario's own starting state.
    if (overscan >= 0)
        QVERIFY(succeeded(s->setSetting(0, overscan)));
    kv::SensorInfo info{};
    s->getInfo(&info);
    QCOMPARE(info.pixelsX, pixelsX);
    QCOMPARE(info.pixelsY, pixelsY);
}

// The eGain table is keyed by selector, and only unit 0 is answered. Selector 2 has no entry and
// unit 1 is never answered, so both queries fail and their reads give 0.
void TestSim::eGain_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("selector");
    QTest::addColumn<bool>("queried");
    QTest::addColumn<quint32>("bits");

    QTest::newRow("selector 1") << 0 << 1 << true << floatBits(0.52f);
    // The string entry gives its raw bits, as the info and calibration strings do.
    QTest::newRow("selector 0") << 0 << 0 << true << 0xFFFFFFFFu;
    QTest::newRow("unknown selector") << 0 << 2 << false << 0u;
    QTest::newRow("unit other than 0") << 1 << 1 << false << 0u;
}

void TestSim::eGain()
{
    QFETCH(int, unit);
    QFETCH(int, selector);
    QFETCH(bool, queried);
    QFETCH(quint32, bits);

    SimSdk sim(oneCamera(QJsonObject{{"sensors", QJsonArray{QJsonObject{
                                                     {"info", QJsonObject{{"model", 0x300}}},
                                                     {"eGain", QJsonObject{{"1", 0.52}, {"0", "0xFFFFFFFF"}}}}}}}));
    kv::ISensor* sensor = sim.usbCamera()->getSensor(0);
    // The query status and the value read afterwards are both checked, so a failed query must also
    // leave the read at 0.
    QCOMPARE(succeeded(sensor->queryEGain(unit, selector)), queried);
    QCOMPARE(sensor->getEGain(unit, selector), bits);
}

// Settings record layout as these rows use it: setting 1 as a 4-byte word at 0, setting 2 at 4,
// setting 0 as a byte at 12 and setting 3 as a byte at 13. Settings from 4 up are kept but are not
// in the record.
void TestSim::settingsRoundTrip_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("offset");   // in the settings record, -1: not in it
    QTest::addColumn<int>("width");

    QTest::newRow("overscan") << 0 << 1 << 12 << 1;
    QTest::newRow("RBI duration") << 1 << 2500 << 0 << 4;
    // The duration keeps its sign when read back.
    QTest::newRow("RBI duration negative") << 1 << -7 << 0 << 4;
    QTest::newRow("RBI flushes") << 2 << 12 << 4 << 4;
    QTest::newRow("defog") << 3 << 1 << 13 << 1;
    QTest::newRow("fan speed") << 4 << 200 << -1 << 0;
    QTest::newRow("status LEDs") << 10 << 255 << -1 << 0;
    QTest::newRow("filter wheel shutter") << 12 << 255 << -1 << 0;
    QTest::newRow("id 15") << 15 << 99 << -1 << 0;
}

void TestSim::settingsRoundTrip()
{
    QFETCH(int, id);
    QFETCH(int, value);
    QFETCH(int, offset);
    QFETCH(int, width);

    // Every setting starts at a value of its own, so that a field read from the wrong id shows.
    QJsonObject settings;
    // Setting i starts at 40 + i, so setting 3 starts at 43 and a read from the wrong id gives a
    // wrong number.
    for (int i = 0; i < 16; ++i)
        settings.insert(QString::number(i), 40 + i);
    SimSdk sim(oneCamera(QJsonObject{{"sensors", QJsonArray{QJsonObject{{"settings", settings}}}}}));
    kv::ISensor* sensor = sim.usbCamera()->getSensor(0);

    // The scenario's value can be read before any query.
    QCOMPARE(sensor->getSetting(id), 40 + id);
    QVERIFY(succeeded(sensor->querySetting(id)));
    QVERIFY(succeeded(sensor->setSetting(id, value)));
    QCOMPARE(sensor->getSetting(id), value);
    // Writing one id leaves all fifteen others as they were.
    for (int other = 0; other < 16; ++other) {
        if (other != id)
            QCOMPARE(sensor->getSetting(other), 40 + other);
    }

    kv::SensorSettings record;
    // The 0xA5 fill means the fields checked below must have been written by getSettings.
    std::memset(&record, 0xA5, sizeof record);
    // getSettings gives back the pointer it was handed.
    QCOMPARE(sensor->getSettings(&record), &record);
    unsigned char bytes[sizeof record];
    std::memcpy(bytes, &record, sizeof record);
    auto expectedAt = [&](int settingId) { return settingId == id ? value : 40 + settingId; };
    QCOMPARE(valueAt<qint32>(bytes, 0), expectedAt(1));
    QCOMPARE(valueAt<qint32>(bytes, 4), expectedAt(2));
    // The byte fields hold only the low 8 bits of their settings: with no write, setting 0 reads
    // 40 at byte 12.
    QCOMPARE(int(bytes[12]), expectedAt(0) & 0xFF);
    QCOMPARE(int(bytes[13]), expectedAt(3) & 0xFF);
    if (offset >= 0) {
        const qint32 got = width == 4 ? valueAt<qint32>(bytes, offset) : bytes[offset];
        QCOMPARE(got, value);
    }
}

// Valid setting ids run from 0 to 15; these lie just below, just above and far above that range.
void TestSim::settingIdsOutOfRange_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("-1") << -1;
    QTest::newRow("16") << 16;
    QTest::newRow("255") << 255;
}

// A bad id still gives a result object, with a failing status and some error text. A write with it
// fails, and a read gives 0.
void TestSim::settingIdsOutOfRange()
{
    QFETCH(int, id);
    SimSdk sim(oneCamera(QJsonObject{{"sensors", QJsonArray{QJsonObject{}}}}));
    kv::ISensor* sensor = sim.usbCamera()->getSensor(0);
    kv::IResult* query = sensor->querySetting(id);
    QVERIFY(query);
    QVERIFY(query->getStatus() != kv::ResultSuccess);
    QVERIFY(std::strlen(query->getErrorText()) > 0);
    query->release();
    QVERIFY(!succeeded(sensor->setSetting(id, 5)));
    QCOMPARE(sensor->getSetting(id), 0);
}

void TestSim::networkConfigFromScenario()
{
    // Loads a scenario network entry and checks the raw record: a passphrase of 11 bytes, the SSID
    // zero-padded to 32 bytes from offset 12, the passphrase zero-padded to 64 bytes from offset
    // 44, and the last four bytes 0, 1, 0, 0.
    SimSdk sim(oneCamera(QJsonObject{{"network", QJsonObject{{"mode", 4}, {"ssid", "Dome"}, {"passphrase", "clear skies"}, {"isHex", true}}}}));
    unsigned char bytes[sizeof(kv::NetworkConfig)];
    std::memset(bytes, 0xCC, sizeof bytes);
    sim.usbCamera()->getNetworkConfig(reinterpret_cast<kv::NetworkConfig*>(bytes));
    QCOMPARE(valueAt<quint32>(bytes, 0), 4u);
    // The 11 is the length of the passphrase "clear skies".
    QCOMPARE(valueAt<quint32>(bytes, 4), 11u);
    QCOMPARE(valueAt<qint32>(bytes, 8), 4);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes) + 12, 32), QByteArray("Dome").leftJustified(32, '\0'));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes) + 44, 64),
             QByteArray("clear skies").leftJustified(64, '\0'));
    QCOMPARE(int(bytes[108]), 0);
    QCOMPARE(int(bytes[109]), 1);
    QCOMPARE(int(bytes[110]), 0);
    QCOMPARE(int(bytes[111]), 0);

    // Without a network entry the record reads all zero.
    SimSdk plain(oneCamera(QJsonObject{}));
    std::memset(bytes, 0xCC, sizeof bytes);
    plain.usbCamera()->getNetworkConfig(reinterpret_cast<kv::NetworkConfig*>(bytes));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes),
             QByteArray(sizeof bytes, '\0'));
}

// A full-length SSID and passphrase must come back byte for byte, even though neither has room for
// a terminator.
void TestSim::networkConfigRoundTrip()
{
    SimSdk sim(oneCamera(QJsonObject{{"network", QJsonObject{{"mode", 1}, {"ssid", "Old"}}}}));
    kv::ICamera* camera = sim.usbCamera();

    kv::NetworkConfig sent{};
    sent.mode = kv::AdHoc;
    std::memset(sent.ssid, 'S', sizeof sent.ssid);   // a full SSID has no terminating zero
    sent.ssidLength = 32;
    std::memset(sent.passphrase, 'p', sizeof sent.passphrase);
    sent.passphraseLength = 64;
    sent.isHex = 1;
    QVERIFY(succeeded(camera->setNetworkConfig(&sent)));

    kv::NetworkConfig got;
    std::memset(&got, 0xCC, sizeof got);
    camera->getNetworkConfig(&got);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&got), sizeof got),
             QByteArray(reinterpret_cast<const char*>(&sent), sizeof sent));
}

// The SSID may be at most 32 bytes and the passphrase at most 64, both limits included. A huge
// length is rejected, not cut down or wrapped.
void TestSim::networkConfigTooLong_data()
{
    QTest::addColumn<quint32>("ssidLength");
    QTest::addColumn<quint32>("passphraseLength");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("32 and 64") << 32u << 64u << true;
    QTest::newRow("empty") << 0u << 0u << true;
    QTest::newRow("SSID of 33") << 33u << 8u << false;
    QTest::newRow("passphrase of 65") << 8u << 65u << false;
    QTest::newRow("huge SSID length") << 0xFFFFFFFFu << 8u << false;
}

// A rejected config must leave the stored record exactly as it was, so the whole record is
// compared, not just the status.
void TestSim::networkConfigTooLong()
{
    QFETCH(quint32, ssidLength);
    QFETCH(quint32, passphraseLength);
    QFETCH(bool, accepted);

    SimSdk sim(oneCamera(QJsonObject{{"network", QJsonObject{{"mode", 3}, {"ssid", "Old"}}}}));
    kv::ICamera* camera = sim.usbCamera();
    kv::NetworkConfig before{};
    camera->getNetworkConfig(&before);

    kv::NetworkConfig sent{};
    sent.mode = kv::WPA2;
    sent.ssidLength = ssidLength;
    sent.passphraseLength = passphraseLength;
    QCOMPARE(succeeded(camera->setNetworkConfig(&sent)), accepted);

    kv::NetworkConfig after{};
    camera->getNetworkConfig(&after);
    // The stored record must equal what was sent when it was accepted, and what was there before
    // when it was refused.
    const kv::NetworkConfig& expected = accepted ? sent : before;
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&after), sizeof after),
             QByteArray(reinterpret_cast<const char*>(&expected), sizeof expected));
}

// A wheel with no wheel list gives only the plain interface. The wheel and the optics are each the
// same object on every call.
void TestSim::plainFilterWheelAndAo()
{
    SimSdk sim(oneCamera(QJsonObject{{"filterWheel", QJsonObject{{"model", 18}}},
                                     {"adaptiveOptics", QJsonObject{{"model", 2}}}}));
    kv::ICamera* camera = sim.usbCamera();
    kv::IFW* wheel = camera->getFilterWheel();
    QVERIFY(wheel);
    QCOMPARE(wheel->getModel(), 18);
    QCOMPARE(kv::interfaceCast<kv::IFWExtended>(wheel), nullptr);
    QCOMPARE(camera->getFilterWheel(), wheel);
    kv::IAdaptiveOptics* ao = camera->getAdaptiveOptics();
    QVERIFY(ao);
    QCOMPARE(ao->getModel(), 2);
    QCOMPARE(camera->getAdaptiveOptics(), ao);
}

// A wheel list makes the extended interface available. A null list entry and an index past the end
// both give a null name, and the Greek letter comes back as its UTF-8 bytes.
void TestSim::extendedFilterWheel()
{
    SimSdk sim(oneCamera(QJsonObject{{"filterWheel", QJsonObject{
                                                         {"model", 7}, {"wheels", QJsonArray{"RK-60 (LRGB)", QJsonValue(), QString::fromUtf8("H\xce\xb1 wheel")}}}}}));
    kv::IFW* wheel = sim.usbCamera()->getFilterWheel();
    QVERIFY(wheel);
    QCOMPARE(wheel->getModel(), 7);
    auto* extended = kv::interfaceCast<kv::IFWExtended>(wheel);
    QVERIFY(extended);
    QCOMPARE(extended->getWheelCount(), 3u);
    QCOMPARE(QByteArray(extended->getWheelName(0)), QByteArray("RK-60 (LRGB)"));
    QCOMPARE(extended->getWheelName(1), nullptr);
    QCOMPARE(QByteArray(extended->getWheelName(2)), QByteArray("H\xce\xb1 wheel"));
    QCOMPARE(extended->getWheelName(3), nullptr);
    // Back from the extended interface to the same wheel.
    QCOMPARE(kv::interfaceCast<kv::IFW>(extended), wheel);
}

// A null filterWheel entry and an absent adaptiveOptics entry both leave the camera without that
// peripheral.
void TestSim::noPeripherals()
{
    SimSdk sim(oneCamera(QJsonObject{{"filterWheel", QJsonValue()}}));
    QCOMPARE(sim.usbCamera()->getFilterWheel(), nullptr);
    QCOMPARE(sim.usbCamera()->getAdaptiveOptics(), nullptr);
}

// Both extra camera interfaces are there by default, and each can be switched off on its own.
void TestSim::casts_data()
{
    QTest::addColumn<QJsonObject>("camera");
    QTest::addColumn<bool>("connectionManager");
    QTest::addColumn<bool>("factory");
    QTest::newRow("defaults") << QJsonObject{} << true << true;
    QTest::newRow("no connection manager") << QJsonObject{{"connectionManager", false}} << false << true;
    QTest::newRow("no factory") << QJsonObject{{"factory", false}} << true << false;
    QTest::newRow("neither") << QJsonObject{{"connectionManager", false}, {"factory", false}} << false << false;
}

void TestSim::casts()
{
    QFETCH(QJsonObject, camera);
    QFETCH(bool, connectionManager);
    QFETCH(bool, factory);

    // The model lets the factory interface show that it reads the same camera.
    camera.insert("model", 5);
    SimSdk sim(oneCamera(camera));
    kv::ICamera* cam = sim.usbCamera();
    QVERIFY(cam);
    auto* manager = kv::interfaceCast<kv::V2::IConnectionManager>(cam);
    auto* factoryCamera = kv::interfaceCast<kv::Factory::IFactoryCamera>(cam);
    QCOMPARE(manager != nullptr, connectionManager);
    QCOMPARE(factoryCamera != nullptr, factory);
    // The interfaces reached by a cast act on the same camera.
    if (factoryCamera) {
        QCOMPARE(factoryCamera->getCameraModel(), 5);
        QCOMPARE(kv::interfaceCast<kv::ICamera>(factoryCamera), cam);
    }
    if (manager) {
        manager->setActive(true);
        // The trace line carries the camera's serial, so the call through the cast reached this
        // camera.
        QCOMPARE(sim.traceMatching("KV-1001 setActive(").join('|'), QString("KV-1001 setActive(1)"));
    }
    // A camera never casts to a gateway.
    QCOMPARE(kv::interfaceCast<kv::IGateway>(cam), nullptr);
}

// The debug interface is cast from the gateway, and its calls are traced under "gateway" with
// their arguments.
void TestSim::gatewayOffersDebugControl()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    auto* debug = kv::interfaceCast<kv::IDebugControl>(sim.gateway());
    QVERIFY(debug);
    debug->setLogLevel(0, 5);
    QCOMPARE(sim.traceMatching("setLogLevel"), QStringList{"gateway setLogLevel(0,5)"});
    // The gateway never casts to a camera.
    QCOMPARE(kv::interfaceCast<kv::ICamera>(sim.gateway()), nullptr);
}

// A good and a bad setting write each give a result object of their own, and only the failed one
// carries error text.
void TestSim::results()
{
    SimSdk sim(oneCamera(QJsonObject{{"sensors", QJsonArray{QJsonObject{}}}}));
    kv::ISensor* sensor = sim.usbCamera()->getSensor(0);

    // Setting 4 is in range, while 99 is outside 0 to 15.
    kv::IResult* ok = sensor->setSetting(4, 200);
    kv::IResult* failed = sensor->setSetting(99, 1);
    QVERIFY(ok && failed && ok != failed);
    QCOMPARE(ok->getStatus(), kv::ResultSuccess);
    QVERIFY(failed->getStatus() != kv::ResultSuccess);
    QVERIFY(failed->getErrorText() != nullptr);
    QVERIFY(std::strlen(failed->getErrorText()) > 0);
    ok->release();
    // The failed result stays unreleased on purpose: deleteGateway frees it (the sanitizer build
    // reports it as a leak otherwise).
    sim.unload();
    // Unloading must leave the SDK unloaded even with a result still held.
    QVERIFY(!sim.isLoaded());
}

// Runs one call of each kind and checks the whole trace in order. Getting the gateway, setting an
// out-of-range id and an eGain query with no table are all logged, with "-> ok" or "-> error"
// after calls that return a result.
void TestSim::trace()
{
    SimSdk sim(oneCamera(QJsonObject{{"sensors", QJsonArray{QJsonObject{}, QJsonObject{}}},
                                     {"filterWheel", QJsonObject{{"wheels", QJsonArray{"A"}}}},
                                     {"adaptiveOptics", QJsonObject{{"model", 1}}}}));
    kv::IGateway* gateway = sim.gateway();
    kv::interfaceCast<kv::IDebugControl>(gateway)->setLogLevel(0, 5);
    gateway->queryUsbCameras();
    const unsigned count = gateway->getUsbCameraCount();
    // With one camera the count is 1, so this is index 0, as the trace shows.
    kv::ICamera* camera = gateway->getUsbCamera(count - 1);
    kv::interfaceCast<kv::V2::IConnectionManager>(camera)->setActive(true);
    char buffer[255] = {};
    int length = 255;
    camera->getSerialNumber(buffer, &length);
    camera->queryStatus()->release();
    kv::ISensor* sensor = camera->getSensor(1);
    sensor->setSetting(4, 200)->release();
    sensor->querySetting(16)->release();
    sensor->queryEGain(0, 1)->release();
    auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera);
    // The flash data are zeros; only the address and the length appear in the trace.
    const std::uint8_t data[56] = {};
    factory->writeFlash(1048584, data, 56)->release();
    factory->readFlash(104, 2097048)->release();
    factory->flashCommand(1, 0xF0)->release();
    kv::interfaceCast<kv::IFWExtended>(camera->getFilterWheel())->getWheelName(0);
    camera->getAdaptiveOptics()->getModel();
    // Unloading adds the deleteGateway line, so the trace is complete before it is compared.
    sim.unload();

    const QStringList expected{
        "gateway getGateway()",
        "gateway setLogLevel(0,5)",
        "gateway queryUsbCameras()",
        "gateway getUsbCameraCount()",
        "gateway getUsbCamera(0)",
        "KV-1001 setActive(1)",
        "KV-1001 getSerialNumber(255)",
        "KV-1001 queryStatus() -> ok",
        "KV-1001 getSensor(1)",
        "KV-1001/sensor1 setSetting(4,200) -> ok",
        "KV-1001/sensor1 querySetting(16) -> error",
        "KV-1001/sensor1 queryEGain(0,1) -> error",
        "KV-1001 writeFlash(1048584,56) -> error",
        "KV-1001 readFlash(104,2097048) -> ok",
        "KV-1001 flashCommand(1,240) -> ok",
        "KV-1001 getFilterWheel()",
        "KV-1001/fw getWheelName(0)",
        "KV-1001 getAdaptiveOptics()",
        "KV-1001/ao getModel()",
        "gateway deleteGateway()",
    };
    // The trace prints the flash command's 0xF0 in decimal, as 240, and names sensor 1 and the
    // peripherals under the camera's serial.
    QCOMPARE(sim.trace(), expected);
}

// The trace line for setNetworkConfig shows the mode, the quoted SSID, the passphrase length and
// the hex flag, but never the passphrase itself.
void TestSim::traceKeepsPassphraseOut()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    kv::NetworkConfig config{};
    config.mode = kv::WPA2;
    // Quotes in the SSID must come out escaped within its quoted form in the trace.
    const QByteArray ssid("Dome \"North\"");
    std::memcpy(config.ssid, ssid.constData(), size_t(ssid.size()));
    config.ssidLength = quint32(ssid.size());
    const QByteArray passphrase("Zq7-secret-Xw");
    std::memcpy(config.passphrase, passphrase.constData(), size_t(passphrase.size()));
    config.passphraseLength = quint32(passphrase.size());
    config.isHex = 1;
    sim.usbCamera()->setNetworkConfig(&config)->release();

    QCOMPARE(sim.traceMatching("setNetworkConfig"),
             QStringList{"KV-1001 setNetworkConfig(4,\"Dome \\\"North\\\"\",13,1) -> ok"});
    QFile file(sim.tracePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The trace file is read as well, so the passphrase is kept out of the file and not only out
    // of the parsed lines.
    QVERIFY(!file.readAll().contains("secret"));
}

// reload tears down and rebuilds the gateway, and the trace keeps running across it: deleteGateway
// then getGateway follow the earlier lines.
void TestSim::traceAppendsAcrossLoadsAndClears()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    // Getting the camera brings in the query, count and getUsbCamera(0) lines seen below.
    sim.usbCamera()->reserved3();
    sim.reload();
    QCOMPARE(sim.trace(), (QStringList{"gateway getGateway()", "gateway queryUsbCameras()",
                                       "gateway getUsbCameraCount()", "gateway getUsbCamera(0)",
                                       "KV-1001 reserved3()", "gateway deleteGateway()",
                                       "gateway getGateway()"}));
    // Emptied while the simulator keeps the file open, the trace starts afresh.
    sim.clearTrace();
    // After clearing, only calls made later appear.
    sim.gateway()->queryNetworkCameras();
    QCOMPARE(sim.trace(), QStringList{"gateway queryNetworkCameras()"});
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
