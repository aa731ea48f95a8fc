// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the scenario: defaults, problems (each one line on standard error and a gateway with
// no cameras), unknown keys (reported and skipped) and the built-in demo scenario with its
// persistent flash images.

#include "simsdk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs both queries before reading the counts, so one number covers every camera the scenario
// built on either bus. A scenario that was refused must give 0 here, the demo 2, and the largest
// accepted scenario 128.
unsigned cameraCount(SimSdk& sim)
{
    kv::IGateway* gateway = sim.gateway();
    gateway->queryUsbCameras();
    gateway->queryNetworkCameras();
    return gateway->getUsbCameraCount() + gateway->getNetworkCameraCount();
}

// Calls one of ICamera's text getters through a member pointer, so the serial number and the
// connection details share one routine. The buffer starts zeroed, so a getter that writes nothing
// comes back as an empty QByteArray. The result stops at the first NUL in the buffer.
QByteArray textOf(void (kv::ICamera::*get)(char*, int*), kv::ICamera* camera)
{
    // 255 bytes matches the length passed in below, so the getter is told the true size of the
    // buffer.
    char buffer[255] = {};
    int length = 255;
    (camera->*get)(buffer, &length);
    return QByteArray(buffer);
}

// Turns an IResult into a bool and releases it in the same step, so a command can sit inside
// QVERIFY with nothing left to release afterwards. A null result counts as a failure and is not
// released.
bool succeeded(kv::IResult* result)
{
    const bool ok = result && result->getStatus() == kv::ResultSuccess;
    if (result)
        result->release();
    return ok;
}

// A camera that is fine, to show that one bad camera leaves none at all.
const char* const GoodCamera = R"({"serial": "GOOD-1"})";

// A scenario whose list holds count copies of entry.
QByteArray listOf(const char* list, int count, const QByteArray& entry)
{
    // Built by hand rather than with QJsonArray, so a list can be longer than the loader allows.
    // For example, listOf("network", 2, "null") gives {"network": [null, null]}.
    QByteArray json = QByteArray("{\"") + list + "\": [";
    for (int i = 0; i < count; ++i)
        json += (i ? ", " : "") + entry;
    return json + "]}";
}

// A camera with count sensors, and a sensor count of its own when sensorCount >= 0.
QByteArray cameraWithSensors(int count, int sensorCount)
{
    QByteArray sensors;
    for (int i = 0; i < count; ++i)
        sensors += i ? ", {}" : "{}";
    // For example, cameraWithSensors(2, 1) gives {"serial": "B", "sensors": [{}, {}],
    // "sensorCount": 1}. With sensorCount -1 the key is left out entirely.
    QByteArray camera = R"({"serial": "B", "sensors": [)" + sensors + "]";
    if (sensorCount >= 0)
        camera += R"(, "sensorCount": )" + QByteArray::number(sensorCount);
    return camera + "}";
}

}   // namespace

// Each slot loads a scenario through SimSdk, then checks the cameras, their values and the load
// messages. Each *_data slot feeds rows to the slot of the same name, as QtTest requires.
class TestSimScenario : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void badScenario_data();
    void badScenario();
    void unreadableFile_data();
    void unreadableFile();
    void unknownKeys_data();
    void unknownKeys();
    void relativeImagePath();
    void emptyScenario();
    void demo();
    void demoFlashPersists();
    void demoWithoutDataFolder();
    void acceptedAtTheLimits_data();
    void acceptedAtTheLimits();
    void scenarioFileKinds_data();
    void scenarioFileKinds();
    void traceFileKinds_data();
    void traceFileKinds();
};

// A camera given nothing but a serial: every value it reports must be zero, null, empty or false.
void TestSimScenario::defaults()
{
    SimSdk sim(QByteArray(R"({"usb": [{"serial": "KV-1"}]})"));
    QVERIFY(sim.loadMessages().isEmpty());
    kv::ICamera* camera = sim.usbCamera();
    QVERIFY(camera);
    QVERIFY(camera->isAvailable());
    QVERIFY(kv::interfaceCast<kv::V2::IConnectionManager>(camera));
    auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera);
    QVERIFY(factory);
    QCOMPARE(factory->getCameraModel(), 0);
    // The structs are filled with 0xCC before each getter runs. A field the getter skipped would
    // then fail the comparison with zero instead of passing by chance.
    kv::CameraInfo info;
    std::memset(&info, 0xCC, sizeof info);
    camera->getCameraInfo(&info);
    QCOMPARE(info.firmwareRevision, 0u);
    QCOMPARE(info.wifiRevision, 0u);
    QCOMPARE(int(info.sensorCount), 0);
    QVERIFY(!camera->hasCapability(0));
    QVERIFY(!camera->hasCapability(7));
    QCOMPARE(textOf(&kv::ICamera::getConnectionDetails, camera), QByteArray());
    QCOMPARE(camera->getSensor(0), nullptr);
    QCOMPARE(camera->getFilterWheel(), nullptr);
    QCOMPARE(camera->getAdaptiveOptics(), nullptr);
    kv::NetworkConfig network;
    std::memset(&network, 0xCC, sizeof network);
    camera->getNetworkConfig(&network);
    // Compares the whole struct byte by byte, padding included, so every byte must have been
    // written as zero.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&network), sizeof network), QByteArray(sizeof network, '\0'));
    // A 1 MiB update region in memory, two busy reads after an erase.
    QVERIFY(succeeded(factory->readFlash(104, 2 * 1024 * 1024 - 104)));
    // Lifts the protection, then starts an erase. The status loop below shows the erase leaves bit
    // 0 set for two reads by default.
    QVERIFY(succeeded(factory->flashCommand(1, 0xF0)));
    QVERIFY(succeeded(factory->flashCommand(2, 31)));
    // Expects status 1 on the first and second reads and 0 on the third, which matches the two
    // busy reads named in the comment above.
    for (int expected : {1, 1, 0}) {
        QVERIFY(succeeded(factory->readFlashStatus()));
        QCOMPARE(factory->getFlashStatus(), expected);
    }
}

// Each row is a scenario with exactly one problem, the key path the message must name, and a
// fragment of the message's text. Most rows put the bad camera second, after GoodCamera, so the
// test also shows that the good camera is dropped with it.
void TestSimScenario::badScenario_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("problem");

    // Places the camera under test at usb[1], behind GoodCamera, which is why most key paths below
    // begin with usb[1].
    auto second = [](const char* camera) {
        return QByteArray(R"({"usb": [)") + GoodCamera + ", " + camera + "]}";
    };
    // Problems with the JSON as a whole are reported under the pseudo-key (document), since no key
    // path exists yet.
    QTest::newRow("empty file") << QByteArray() << "(document)"
                                << "not valid JSON";
    QTest::newRow("not JSON") << QByteArray("{\"usb\": [") << "(document)"
                              << "not valid JSON";
    QTest::newRow("top level array") << QByteArray("[]") << "(document)"
                                     << "expected an object";
    QTest::newRow("usb not a list") << QByteArray(R"({"usb": {}})") << "usb"
                                    << "expected an array";
    QTest::newRow("network not a list") << QByteArray(R"({"usb": [{"serial": "A"}], "network": 3})") << "network"
                                        << "expected an array";
    QTest::newRow("camera not an object") << second("7") << "usb[1]"
                                          << "expected an object";
    QTest::newRow("serial missing") << second("{}") << "usb[1].serial"
                                    << "required key is missing";
    QTest::newRow("serial a number") << second(R"({"serial": 12})") << "usb[1].serial"
                                     << "expected a string";
    QTest::newRow("available a string") << second(R"({"serial": "B", "available": "yes"})") << "usb[1].available"
                                        << "expected true or false";
    QTest::newRow("factory a number") << second(R"({"serial": "B", "factory": 1})") << "usb[1].factory"
                                      << "expected true or false";
    QTest::newRow("model a fraction") << second(R"({"serial": "B", "model": 1.5})") << "usb[1].model"
                                      << "expected an integer";
    // 2147483648 is one more than the largest 32-bit signed int, so it is the first value out of
    // range.
    QTest::newRow("model too large") << second(R"({"serial": "B", "model": 2147483648})") << "usb[1].model"
                                     << "out of range";
    QTest::newRow("model huge") << second(R"({"serial": "B", "model": 1e300})") << "usb[1].model"
                                << "out of range";
    QTest::newRow("revision negative") << second(R"({"serial": "B", "firmwareRevision": -1})") << "usb[1].firmwareRevision"
                                       << "out of range";
    QTest::newRow("sensor count 256") << second(R"({"serial": "B", "sensorCount": 256})") << "usb[1].sensorCount"
                                      << "out of range";
    QTest::newRow("capabilities not a list") << second(R"({"serial": "B", "capabilities": 7})") << "usb[1].capabilities"
                                             << "expected an array";
    QTest::newRow("capability a string") << second(R"({"serial": "B", "capabilities": [0, "7"]})") << "usb[1].capabilities[1]"
                                         << "expected an integer";
    QTest::newRow("connection a list") << second(R"({"serial": "B", "connection": []})") << "usb[1].connection"
                                       << "expected a string";
    QTest::newRow("sensor a string") << second(R"({"serial": "B", "sensors": ["s"]})") << "usb[1].sensors[0]"
                                     << "expected an object";
    QTest::newRow("pixels negative") << second(R"({"serial": "B", "sensors": [{"info": {"pixelsX": -1}}]})") << "usb[1].sensors[0].info.pixelsX"
                                     << "out of range";
    // A null entry in the sensor list still takes an index, so the bad flag is reported at
    // sensors[1].
    QTest::newRow("flag 256") << second(R"({"serial": "B", "sensors": [null, {"info": {"flag": 256}}]})") << "usb[1].sensors[1].info.flag"
                              << "out of range";
    QTest::newRow("pixel size text") << second(R"({"serial": "B", "sensors": [{"info": {"pixelSizeX": "big"}}]})") << "usb[1].sensors[0].info.pixelSizeX"
                                     << "bit pattern";
    // 1e39 lies beyond the largest finite single-precision float, about 3.4e38, so it cannot be
    // stored in the field.
    QTest::newRow("pixel size beyond single") << second(R"({"serial": "B", "sensors": [{"info": {"pixelSizeX": 1e39}}]})") << "usb[1].sensors[0].info.pixelSizeX"
                                              << "single-precision";
    QTest::newRow("five gains") << second(R"({"serial": "B", "sensors": [{"calibration": {"gains": [1,2,3,4,5]}}]})") << "usb[1].sensors[0].calibration.gains"
                                << "at most 4";
    // -2147483649 is one less than the smallest 32-bit signed int.
    QTest::newRow("offset too small") << second(R"({"serial": "B", "sensors": [{"calibration": {"offsets": [-2147483649]}}]})") << "usb[1].sensors[0].calibration.offsets[0]"
                                      << "out of range";
    // Nine hex digits are more than 32 bits can hold. Eight digits are accepted in
    // acceptedAtTheLimits.
    QTest::newRow("eGain pattern too long") << second(R"({"serial": "B", "sensors": [{"calibration": {"eGain": "0x1FFFFFFFF"}}]})") << "usb[1].sensors[0].calibration.eGain"
                                            << "bit pattern";
    QTest::newRow("eGain selector not a number") << second(R"({"serial": "B", "sensors": [{"eGain": {"one": 1.5}}]})") << "usb[1].sensors[0].eGain.one"
                                                 << "decimal integer";
    QTest::newRow("setting id 16") << second(R"({"serial": "B", "sensors": [{"settings": {"16": 1}}]})") << "usb[1].sensors[0].settings.16"
                                   << "0 to 15";
    QTest::newRow("setting value text") << second(R"({"serial": "B", "sensors": [{"settings": {"4": "high"}}]})") << "usb[1].sensors[0].settings.4"
                                        << "expected an integer";
    QTest::newRow("filter wheel a number") << second(R"({"serial": "B", "filterWheel": 18})") << "usb[1].filterWheel"
                                           << "expected an object";
    QTest::newRow("wheel name a number") << second(R"({"serial": "B", "filterWheel": {"wheels": ["A", 2]}})") << "usb[1].filterWheel.wheels[1]"
                                         << "expected a string";
    QTest::newRow("AO model text") << second(R"({"serial": "B", "adaptiveOptics": {"model": "NJ-Z"}})") << "usb[1].adaptiveOptics.model"
                                   << "expected an integer";
    // 33 bytes is one more than the 32 allowed for an SSID. The passphrase row below is likewise
    // one byte over its limit of 64.
    QTest::newRow("SSID of 33 bytes") << second(R"({"serial": "B", "network": {"ssid": "123456789012345678901234567890123"}})") << "usb[1].network.ssid"
                                      << "at most 32";
    QTest::newRow("passphrase of 65 bytes") << second(R"({"serial": "B", "network": {"passphrase": "12345678901234567890123456789012345678901234567890123456789012345"}})") << "usb[1].network.passphrase"
                                            << "at most 64";
    QTest::newRow("isHex a number") << second(R"({"serial": "B", "network": {"isHex": 1}})") << "usb[1].network.isHex"
                                    << "expected true or false";
    QTest::newRow("flash image empty") << second(R"({"serial": "B", "flash": {"image": ""}})") << "usb[1].flash.image"
                                       << "empty";
    QTest::newRow("latency negative") << second(R"({"serial": "B", "latencyUs": -5})") << "usb[1].latencyUs"
                                      << "out of range";
    QTest::newRow("busy reads negative") << second(R"({"serial": "B", "busyReads": -1})") << "usb[1].busyReads"
                                         << "out of range";
    QTest::newRow("faults not a list") << second(R"({"serial": "B", "faults": {}})") << "usb[1].faults"
                                       << "expected an array";
    QTest::newRow("fault without op") << second(R"({"serial": "B", "faults": [{"effect": "fail"}]})") << "usb[1].faults[0].op"
                                      << "required key is missing";
    QTest::newRow("fault on an unknown op") << second(R"({"serial": "B", "faults": [{"op": "formatDisk", "effect": "fail"}]})") << "usb[1].faults[0].op"
                                            << "formatDisk";
    QTest::newRow("fault without effect") << second(R"({"serial": "B", "faults": [{"op": "readFlash"}]})") << "usb[1].faults[0].effect"
                                          << "required key is missing";
    QTest::newRow("unknown effect") << second(R"({"serial": "B", "faults": [{"op": "readFlash", "effect": "explode"}]})") << "usb[1].faults[0].effect"
                                    << "explode";
    QTest::newRow("corrupt on a write") << second(R"({"serial": "B", "faults": [{"op": "setSetting", "effect": "corrupt"}]})") << "usb[1].faults[0].effect"
                                        << "setSetting";
    QTest::newRow("lost reply of a getter") << second(R"({"serial": "B", "faults": [{"op": "getSetting", "effect": "lostReply"}]})") << "usb[1].faults[0].effect"
                                            << "getSetting";
    QTest::newRow("overscan pixels negative") << second(R"({"serial": "B", "sensors": [{"overscan": {"pixelsY": -2}}]})") << "usb[1].sensors[0].overscan.pixelsY"
                                              << "out of range";
    // Reconnect keys are only valid on a disconnect fault. They are refused on a crash or a fail,
    // and a disconnect may give a time or a call count but not both.
    QTest::newRow("reconnect after a crash") << second(R"({"serial": "B", "faults": [{"op": "readFlash", "effect": "crash", "reconnectAfterMs": 5}]})") << "usb[1].faults[0].reconnectAfterMs"
                                             << "only a disconnect reconnects";
    QTest::newRow("negative reconnect time") << second(R"({"serial": "B", "faults": [{"op": "readFlash", "effect": "disconnect", "reconnectAfterMs": -1}]})") << "usb[1].faults[0].reconnectAfterMs"
                                             << "out of range";
    QTest::newRow("reconnect after calls on a failure") << second(R"({"serial": "B", "faults": [{"op": "readFlash", "effect": "fail", "reconnectAfterCalls": 5}]})") << "usb[1].faults[0].reconnectAfterCalls"
                                                        << "only a disconnect reconnects";
    QTest::newRow("negative reconnect calls") << second(R"({"serial": "B", "faults": [{"op": "readFlash", "effect": "disconnect", "reconnectAfterCalls": -1}]})") << "usb[1].faults[0].reconnectAfterCalls"
                                              << "out of range";
    QTest::newRow("reconnect after a time and after calls") << second(R"({"serial": "B", "faults": [{"op": "readFlash", "effect": "disconnect", "reconnectAfterMs": 5, "reconnectAfterCalls": 5}]})") << "usb[1].faults[0].reconnectAfterCalls"
                                                            << "a disconnect reconnects after a time or after calls, not both";
    // nth is counted from 1, as the outage rows show with nth 1 for the first call, so 0 is out of
    // range.
    QTest::newRow("nth zero") << second(R"({"serial": "B", "faults": [{"op": "readFlash", "nth": 0, "effect": "fail"}]})") << "usb[1].faults[0].nth"
                              << "out of range";
    QTest::newRow("arg on an op without one") << second(R"({"serial": "B", "faults": [{"op": "queryInfo", "arg": 1, "effect": "fail"}]})") << "usb[1].faults[0].arg"
                                              << "no numeric first argument";
    QTest::newRow("unknown object") << second(R"({"serial": "B", "faults": [{"op": "queryInfo", "object": "lens", "effect": "fail"}]})") << "usb[1].faults[0].object"
                                    << "lens";
    QTest::newRow("op not on that object") << second(R"({"serial": "B", "faults": [{"op": "setSetting", "object": "fw", "effect": "fail"}]})") << "usb[1].faults[0].object"
                                           << "setSetting";
    // sameAs must point back to an earlier entry. usb[0] pointing at index 1 would refer forward.
    QTest::newRow("sameAs ahead") << QByteArray(R"({"usb": [{"sameAs": 1}, {"serial": "A"}]})") << "usb[0].sameAs"
                                  << "not an earlier entry";
    // A null entry holds no camera, so there is nothing for sameAs to copy.
    QTest::newRow("sameAs an empty entry") << QByteArray(R"({"usb": [null, {"sameAs": 0}]})") << "usb[1].sameAs"
                                           << "holds no camera";
    QTest::newRow("network camera bad") << QByteArray(R"({"usb": [{"serial": "A"}], "network": [{"serial": "B", "model": "4"}]})") << "network[0].model"
                                        << "expected an integer";
    // small.flash is the 1000-byte file that badScenario writes beside the scenario. The message
    // must name 2097152 bytes (2 MiB) as the expected size.
    QTest::newRow("image of the wrong size") << second(R"({"serial": "B", "flash": {"image": "small.flash"}})") << "usb[1].flash.image"
                                             << "expected 2097152";
    // small.flash is a regular file, so no folder can be created under it.
    QTest::newRow("image that cannot be created") << second(R"({"serial": "B", "flash": {"image": "small.flash/sub/kv.flash"}})") << "usb[1].flash.image"
                                                  << "cannot create the folder";

    // Keys that would silently name the same entry as another spelling.
    const char* const settingIds[] = {"01", " 1", "+1", "1 ", "-0", "1.0", "0x1"};
    // Each spelling is a variant of a plain id such as 1 or 0, and each is refused so that every
    // setting has just one spelling. The row name and the key path carry the raw spelling.
    for (const char* id : settingIds)
        QTest::newRow(qPrintable(QStringLiteral("setting id \"%1\"").arg(id)))
            << second(QByteArray(R"({"serial": "B", "sensors": [{"settings": {")") + id + R"(": 1}}]})")
            << QStringLiteral("usb[1].sensors[0].settings.%1").arg(id) << "without sign, spaces or leading zeros";
    // "-01" is refused for its leading zero, while the plain "-1" is accepted in
    // acceptedAtTheLimits.
    const char* const selectors[] = {"01", " 1", "+1", "-01"};
    for (const char* selector : selectors)
        QTest::newRow(qPrintable(QStringLiteral("eGain selector \"%1\"").arg(selector)))
            << second(QByteArray(R"({"serial": "B", "sensors": [{"eGain": {")") + selector + R"(": 1.5}}]})")
            << QStringLiteral("usb[1].sensors[0].eGain.%1").arg(selector) << "without sign, spaces or leading zeros";
    // A pattern is accepted only as 0x followed by one to eight hex digits, with nothing before or
    // after. "0x123456789" fails because it has nine digits.
    const char* const patterns[] = {"0x 1", "0x+1", "0x-1", "0x", "0x1 ", " 0x1", "0x1g", "1x1", "0x123456789"};
    for (const char* pattern : patterns)
        QTest::newRow(qPrintable(QStringLiteral("bit pattern \"%1\"").arg(pattern)))
            << second(QByteArray(R"({"serial": "B", "sensors": [{"info": {"pixelSizeX": ")") + pattern + R"("}}]})")
            << "usb[1].sensors[0].info.pixelSizeX"
            << "bit pattern";

    // A NUL would cut a text short where it is used as a C string.
    QTest::newRow("NUL in a serial") << second(R"({"serial": "B\u0000C"})") << "usb[1].serial"
                                     << "NUL";
    // The NUL rows cover each kind of text value: serial, connection, SSID, wheel name and image
    // path.
    QTest::newRow("NUL in a connection") << second(R"({"serial": "B", "connection": "USB\u0000"})") << "usb[1].connection"
                                         << "NUL";
    QTest::newRow("NUL in an SSID") << second(R"({"serial": "B", "network": {"ssid": "\u0000Dome"}})") << "usb[1].network.ssid"
                                    << "NUL";
    QTest::newRow("NUL in a wheel name") << second(R"({"serial": "B", "filterWheel": {"wheels": ["L\u0000RGB"]}})") << "usb[1].filterWheel.wheels[0]"
                                         << "NUL";
    QTest::newRow("NUL in an image path") << second(R"({"serial": "B", "flash": {"image": "b.flash\u0000.txt"}})") << "usb[1].flash.image"
                                          << "NUL";

    // Faults that could never fire on this camera.
    QTest::newRow("fault on a sensor beyond the list")
        << second(R"({"serial": "B", "sensors": [{}], "faults": [{"op": "getInfo", "object": "sensor1", "effect": "fail"}]})")
        << "usb[1].faults[0].object"
        << "no sensor 1";
    // The list has two entries, but sensors[0] is null, so no sensor 0 exists.
    QTest::newRow("fault on a sensor the list leaves empty")
        << second(R"({"serial": "B", "sensors": [null, {}], "faults": [{"op": "getInfo", "object": "sensor0", "effect": "fail"}]})")
        << "usb[1].faults[0].object"
        << "no sensor 0";
    // A sensorCount on its own creates no sensor objects; only entries in the sensors list do.
    QTest::newRow("fault on a sensor of a camera with none, despite its sensor count")
        << second(R"({"serial": "B", "sensorCount": 2, "faults": [{"op": "getInfo", "object": "sensor0", "effect": "fail"}]})")
        << "usb[1].faults[0].object"
        << "no sensor 0";

    // Two cameras that would program one file.
    QTest::newRow("two cameras, one image")
        << QByteArray(R"({"usb": [{"serial": "A", "flash": {"image": "same.flash"}}, {"serial": "B", "flash": {"image": "same.flash"}}]})")
        << "usb[1].flash.image"
        << "the same image file as usb[0].flash.image";
    // Paths are compared as files, not as strings, so new/../same.flash is caught even though the
    // folder new does not exist.
    QTest::newRow("two cameras, one image spelt two ways")
        << QByteArray(R"({"usb": [{"serial": "A", "flash": {"image": "same.flash"}}, {"serial": "B", "flash": {"image": "new/../same.flash"}}]})")
        << "usb[1].flash.image"
        << "the same image file as usb[0].flash.image";
    // link is the symlink that badScenario points back at the scenario folder, so link/same.flash
    // is same.flash. The check also spans the usb and network lists.
    QTest::newRow("two cameras, one image through a link")
        << QByteArray(R"({"usb": [{"serial": "A", "flash": {"image": "same.flash"}}], "network": [{"serial": "B", "flash": {"image": "link/same.flash"}}]})")
        << "network[0].flash.image"
        << "the same image file as usb[0].flash.image";

    // Sizes that would exhaust the machine.
    QTest::newRow("65 USB cameras") << listOf("usb", 65, R"({"serial": "A", "model": 3})") << "usb"
                                    << "at most 64";
    // 65 null entries already break the limit. The count applies to the length of the list, not
    // only to the cameras it would build.
    QTest::newRow("65 network entries") << listOf("network", 65, "null") << "network"
                                        << "at most 64";
    // The list holds 256 {} entries. A sensorCount of 1 does not let the loader accept the list.
    QTest::newRow("256 sensors with a sensor count") << second(cameraWithSensors(256, 1)) << "usb[1].sensors"
                                                     << "more than 255 sensors";
    QTest::newRow("256 sensors") << second(cameraWithSensors(256, -1)) << "usb[1].sensors"
                                 << "more than 255 sensors";
}

// Writes each row's JSON to a real file, so the message must carry that path along with the key
// and the problem.
void TestSimScenario::badScenario()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QString, problem);

    // The scenario sits in a folder of its own, beside a flash image of the wrong size.
    QTemporaryDir dir;
    QFile small(dir.filePath("small.flash"));
    QVERIFY(small.open(QIODevice::WriteOnly));
    // The 1000 bytes of 0xFF serve only to be the wrong size for the "image of the wrong size"
    // row.
    QCOMPARE(small.write(QByteArray(1000, '\xFF')), qint64(1000));
    small.close();
    // A folder that links back to the scenario's own folder.
    QVERIFY(QFile::link(dir.path(), dir.filePath("link")));
    const QString path = dir.filePath("scenario.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(json), qint64(json.size()));
    file.close();

    // Loads from the given path instead of from JSON passed in memory.
    SimSdk sim(SimSdk::ScenarioFile{path});
    QVERIFY(sim.gateway());
    // One bad entry anywhere leaves no cameras at all, GoodCamera included.
    QCOMPARE(cameraCount(sim), 0u);
    const QStringList messages = sim.loadMessages();
    // Each refused scenario gives exactly one message line.
    QCOMPARE(messages.size(), 1);
    const QString line = messages.first();
    QVERIFY2(line.contains(path), qPrintable(line));
    // The key sits between ": " separators, in the form "path: key: problem", the same form the
    // file-kind checks expect with (file) as the key.
    QVERIFY2(line.contains(QStringLiteral(": %1: ").arg(key)), qPrintable(line));
    QVERIFY2(line.contains(problem), qPrintable(line));
    // The gateway is usable all the same.
    QVERIFY(kv::interfaceCast<kv::IDebugControl>(sim.gateway()));
    QCOMPARE(sim.gateway()->getUsbCamera(0), nullptr);
}

void TestSimScenario::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << "missing.json";
    QTest::newRow("a folder") << "folder";
}

void TestSimScenario::unreadableFile()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    // The folder is made in every row. The "a folder" row then names an existing directory, while
    // missing.json names nothing at all.
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    const QString path = dir.filePath(name);
    SimSdk sim(SimSdk::ScenarioFile{path});
    QVERIFY(sim.gateway());
    QCOMPARE(cameraCount(sim), 0u);
    const QStringList messages = sim.loadMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains(path), qPrintable(messages.first()));
    QVERIFY2(messages.first().contains("cannot read the file"), qPrintable(messages.first()));
}

void TestSimScenario::unknownKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("top level") << QByteArray(R"({"usb": [{"serial": "A"}], "wifi": []})") << QStringList{"wifi"};
    QTest::newRow("camera") << QByteArray(R"({"usb": [{"serial": "A", "colour": "red"}]})") << QStringList{"usb[0].colour"};
    QTest::newRow("sensor info") << QByteArray(R"({"usb": [{"serial": "A", "sensors": [{"info": {"pixelsZ": 3, "pixelsX": 5}}]}]})")
                                 << QStringList{"usb[0].sensors[0].info.pixelsZ"};
    QTest::newRow("fault") << QByteArray(R"({"usb": [{"serial": "A", "faults": [{"op": "readFlash", "effect": "fail", "when": 1}]}]})")
                           << QStringList{"usb[0].faults[0].when"};
    // Unknown keys in two separate nested objects give one message each.
    QTest::newRow("two keys") << QByteArray(R"({"usb": [{"serial": "A", "flash": {"size": 1}, "network": {"band": 5}}]})")
                              << QStringList{"usb[0].flash.size", "usb[0].network.band"};
}

void TestSimScenario::unknownKeys()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, keys);
    SimSdk sim(json);
    // Skipped: the camera is there and the rest of its keys count.
    QCOMPARE(cameraCount(sim), 1u);
    // One message for each unknown key, and no others.
    QCOMPARE(sim.loadMessages().size(), keys.size());
    for (const QString& key : keys) {
        // Each key must appear in exactly one line, followed by "unknown key".
        const QStringList lines = sim.loadMessages().filter(QStringLiteral(": %1: unknown key").arg(key));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(sim.filePath("scenario.json")), qPrintable(lines.first()));
    }
    // Only this row checks that a known key beside an unknown one still takes effect: pixelsX is
    // kept as 5 while pixelsZ is skipped.
    if (QByteArray(QTest::currentDataTag()) == "sensor info") {
        kv::SensorInfo info{};
        sim.usbCamera()->getSensor(0)->getInfo(&info);
        QCOMPARE(info.pixelsX, 5u);
    }
}

// The images folder is never created by the test, so the loader must make it. The file comes out
// at 8 MiB, the size this test expects for model 3.
void TestSimScenario::relativeImagePath()
{
    // A relative image path is taken from the scenario file's folder.
    SimSdk sim(QByteArray(R"({"usb": [{"serial": "A", "model": 3, "flash": {"image": "images/a.flash"}}]})"));
    QVERIFY(sim.usbCamera());
    QCOMPARE(QFileInfo(sim.filePath("images/a.flash")).size(), qint64(8 * 1024 * 1024));
}

// {} names no lists at all. It gives no cameras and no message, and is not treated as an error.
void TestSimScenario::emptyScenario()
{
    SimSdk sim(QByteArray("{}"));
    QVERIFY(sim.gateway());
    QCOMPARE(cameraCount(sim), 0u);
    QVERIFY(sim.loadMessages().isEmpty());
}

void TestSimScenario::demo()
{
    // An empty QByteArray loads the built-in demo. An empty file given by path is refused instead,
    // as the first row of badScenario shows.
    SimSdk sim{QByteArray()};
    QVERIFY(sim.loadMessages().isEmpty());
    kv::IGateway* gateway = sim.gateway();
    gateway->queryUsbCameras();
    gateway->queryNetworkCameras();
    QCOMPARE(gateway->getUsbCameraCount(), 1u);
    QCOMPARE(gateway->getNetworkCameraCount(), 1u);

    kv::ICamera* usb = gateway->getUsbCamera(0);
    QCOMPARE(textOf(&kv::ICamera::getSerialNumber, usb), QByteArray("QL-20417"));
    QVERIFY(!textOf(&kv::ICamera::getConnectionDetails, usb).isEmpty());
    QCOMPARE(kv::interfaceCast<kv::Factory::IFactoryCamera>(usb)->getCameraModel(), 0);
    QVERIFY(usb->hasCapability(0));
    QVERIFY(!usb->hasCapability(7));
    kv::CameraInfo info{};
    usb->getCameraInfo(&info);
    QCOMPARE(int(info.sensorCount), 2);
    kv::SensorInfo sensorInfo{};
    usb->getSensor(0)->getInfo(&sensorInfo);
    QVERIFY(sensorInfo.model != 0x300);
    kv::SensorCalibration calibration{};
    usb->getSensor(0)->getCalibration(&calibration);
    QCOMPARE(calibration.channels, 2u);
    QVERIFY(calibration.gains[0] != 0 && calibration.gains[1] != 0);
    usb->getSensor(1)->getInfo(&sensorInfo);
    QCOMPARE(sensorInfo.model, 0x300);
    QVERIFY(succeeded(usb->getSensor(1)->queryEGain(0, 1)));
    // getEGain returns the raw bits of a float. memcpy reinterprets them without breaking aliasing
    // rules, so the range check works on the float value.
    const quint32 bits = usb->getSensor(1)->getEGain(0, 1);
    float eGain = 0;
    std::memcpy(&eGain, &bits, sizeof eGain);
    QVERIFY(eGain > 0 && eGain < 100);
    QCOMPARE(usb->getFilterWheel()->getModel(), 18);
    // The USB camera's wheel lacks the extended interface. The network camera's wheel below has
    // it, with two named wheels.
    QCOMPARE(kv::interfaceCast<kv::IFWExtended>(usb->getFilterWheel()), nullptr);
    QCOMPARE(usb->getAdaptiveOptics()->getModel(), 2);

    kv::ICamera* network = gateway->getNetworkCamera(0);
    QCOMPARE(textOf(&kv::ICamera::getSerialNumber, network), QByteArray("GX-30112"));
    QCOMPARE(kv::interfaceCast<kv::Factory::IFactoryCamera>(network)->getCameraModel(), 4);
    QVERIFY(network->hasCapability(7));
    network->getCameraInfo(&info);
    QCOMPARE(int(info.sensorCount), 1);
    QVERIFY(info.wifiRevision != 0);
    QVERIFY(network->getSensor(0));
    kv::NetworkConfig config{};
    network->getNetworkConfig(&config);
    QCOMPARE(config.mode, 4);
    QVERIFY(config.ssidLength > 0);
    auto* wheels = kv::interfaceCast<kv::IFWExtended>(network->getFilterWheel());
    QVERIFY(wheels);
    QCOMPARE(wheels->getWheelCount(), 2u);
    QVERIFY(std::strlen(wheels->getWheelName(0)) > 0);
    QVERIFY(std::strlen(wheels->getWheelName(1)) > 0);
    QCOMPARE(network->getAdaptiveOptics(), nullptr);

    // Each camera keeps its flash in the data folder, sized for its model.
    QCOMPARE(QFileInfo(sim.filePath("data/QL-20417.flash")).size(), qint64(2 * 1024 * 1024));
    // The image sizes follow the models checked above: model 0 gets 2 MiB and model 4 gets 8 MiB.
    QCOMPARE(QFileInfo(sim.filePath("data/GX-30112.flash")).size(), qint64(8 * 1024 * 1024));
}

// Writes four bytes, reloads, and reads them back through a fresh camera object. The data can only
// survive through the image file in the data folder.
void TestSimScenario::demoFlashPersists()
{
    SimSdk sim{QByteArray()};
    auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.networkCamera());
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    const std::uint8_t sync[4] = {0xAA, 0x99, 0x55, 0x66};
    QVERIFY(succeeded(flash->writeFlash(0x400004, sync, 4)));
    sim.reload();
    // The camera is fetched again after reload, and the pointer from before the reload is not
    // used.
    flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.networkCamera());
    // The read starts four bytes before the write. Bytes 0 to 3 must therefore still be 0xFF, with
    // the written sync bytes after them.
    QVERIFY(succeeded(flash->readFlash(8, 0x400000)));
    std::uint8_t data[104] = {};
    flash->getFlashReadData(data);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(data), 8), QByteArray("\xFF\xFF\xFF\xFF\xAA\x99\x55\x66", 8));
}

void TestSimScenario::demoWithoutDataFolder()
{
    // The data folder cannot be made (a file is in the way): the demo cameras are there all the
    // same, with their flash in memory, and the problem is told once.
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SimSdk sim{QByteArray()};
    // Set after the first load and before reload, so only the reload meets the blocked path.
    // file/sim cannot be created because file is a regular file.
    qputenv("KVSIM_DATA_DIR", QFile::encodeName(dir.filePath("file/sim")));
    sim.reload();
    QCOMPARE(cameraCount(sim), 2u);
    QCOMPARE(sim.loadMessages().size(), 1);
    QVERIFY2(sim.loadMessages().first().contains("in memory"), qPrintable(sim.loadMessages().first()));
    auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    // Reading the last 104 bytes of 2 MiB succeeds, so the flash kept in memory has the full size.
    QVERIFY(succeeded(flash->readFlash(104, 2 * 1024 * 1024 - 104)));
}

void TestSimScenario::acceptedAtTheLimits_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<unsigned>("cameras");

    // chopped(1) removes the closing brace of the first object and mid(1) the opening brace of the
    // second. This joins them into one {"usb": [...], "network": [...]} with 64 + 64 = 128
    // cameras.
    QTest::newRow("64 USB and 64 network cameras of the largest flash")
        << QByteArray(listOf("usb", 64, R"({"serial": "U", "model": 3})").chopped(1) + ", "
                      + listOf("network", 64, R"({"serial": "N", "model": 3})").mid(1))
        << 128u;
    QTest::newRow("255 sensors") << QByteArray(R"({"usb": [)" + cameraWithSensors(255, -1) + "]}") << 1u;
    QTest::newRow("setting ids as printed")
        << QByteArray(R"({"usb": [{"serial": "A", "sensors": [{"settings": {"0": 1, "10": 2, "15": 3}}]}]})") << 1u;
    // "-1" is a valid selector, unlike "-01" in badScenario.
    QTest::newRow("negative eGain selector")
        << QByteArray(R"({"usb": [{"serial": "A", "sensors": [{"eGain": {"-1": 1.5, "0": 2}}]}]})") << 1u;
    QTest::newRow("bit patterns of 1 to 8 digits, either case")
        << QByteArray(R"({"usb": [{"serial": "A", "sensors": [{"info": {"pixelSizeX": "0x1", "pixelSizeY": "0XabcDEF01"}}]}]})") << 1u;
    QTest::newRow("fault on a sensor that is there")
        << QByteArray(R"({"usb": [{"serial": "A", "sensors": [null, {}], "faults": [{"op": "getInfo", "object": "sensor1", "effect": "fail"}]}]})") << 1u;
    QTest::newRow("two cameras, two images")
        << QByteArray(R"({"usb": [{"serial": "A", "flash": {"image": "a.flash"}}, {"serial": "B", "flash": {"image": "b.flash"}}]})") << 2u;
    // sameAs repeats the first camera, so its one image is not a conflict even though two entries
    // use it.
    QTest::newRow("one camera twice, one image")
        << QByteArray(R"({"usb": [{"serial": "A", "flash": {"image": "a.flash"}}, {"sameAs": 0}]})") << 2u;
}

void TestSimScenario::acceptedAtTheLimits()
{
    QFETCH(QByteArray, json);
    QFETCH(unsigned, cameras);
    SimSdk sim(json);
    // Comparing with an empty list, not just checking isEmpty, prints any unexpected messages when
    // the check fails.
    QCOMPARE(sim.loadMessages(), QStringList());
    QCOMPARE(cameraCount(sim), cameras);
    const QByteArray tag = QTest::currentDataTag();
    if (tag == "setting ids as printed") {
        kv::ISensor* sensor = sim.usbCamera()->getSensor(0);
        QCOMPARE(sensor->getSetting(0), 1);
        QCOMPARE(sensor->getSetting(10), 2);
        QCOMPARE(sensor->getSetting(15), 3);
    } else if (tag == "negative eGain selector") {
        kv::ISensor* sensor = sim.usbCamera()->getSensor(0);
        QVERIFY(succeeded(sensor->queryEGain(0, -1)));
        // 0x3FC00000 is the IEEE 754 single-precision bit pattern of 1.5, the value the scenario
        // gives for selector -1.
        QCOMPARE(sensor->getEGain(0, -1), 0x3FC00000u);
    } else if (tag == "bit patterns of 1 to 8 digits, either case") {
        kv::SensorInfo info{};
        sim.usbCamera()->getSensor(0)->getInfo(&info);
        // The pixel sizes are compared as raw bits, so the patterns from the JSON must arrive
        // unchanged in the float fields.
        quint32 x = 0, y = 0;
        std::memcpy(&x, &info.pixelSizeX, sizeof x);
        std::memcpy(&y, &info.pixelSizeY, sizeof y);
        QCOMPARE(x, 0x1u);
        QCOMPARE(y, 0xABCDEF01u);
    } else if (tag == "fault on a sensor that is there") {
        kv::SensorInfo info{};
        // Set to a nonzero marker first, so a getInfo that left the record alone would not pass as
        // zero.
        info.model = 77;
        sim.usbCamera()->getSensor(1)->getInfo(&info);
        QCOMPARE(info.model, 0);   // the fault fired: a zero-filled record
    }
}

void TestSimScenario::scenarioFileKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");   // empty: the scenario is read

    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("endless device") << "/dev/zero"
                                    << "not a regular file";
    QTest::newRow("folder") << "folder"
                            << "not a regular file";
    // The file is padded with spaces to 4194304 + 1 bytes, one byte over the limit.
    QTest::newRow("one byte over the size limit") << "large"
                                                  << "more than the 4194304 allowed";
    QTest::newRow("at the size limit") << "limit"
                                       << "";
    QTest::newRow("link to a regular file") << "link"
                                            << "";
}

void TestSimScenario::scenarioFileKinds()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    // Rows that start with / name a fixed path such as /dev/zero. All other rows are created
    // inside the temporary folder.
    QString path = kind.startsWith('/') ? kind : dir.filePath(kind);
    const QByteArray camera = R"({"usb": [{"serial": "A"}]})";
    // Pads the JSON with trailing spaces to exactly size bytes, which is still valid JSON. A
    // failing QVERIFY or QCOMPARE here only returns from the lambda, not from the test.
    auto writeScenario = [](const QString& file, const QByteArray& json, int size) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(json + QByteArray(size - json.size(), ' ')), qint64(size));
    };
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(kind));
    } else if (kind == "large") {
        writeScenario(path, camera, 4 * 1024 * 1024 + 1);
    } else if (kind == "limit") {
        writeScenario(path, camera, 4 * 1024 * 1024);
    } else if (kind == "link") {
        // The link target is written at its own size, with no padding.
        writeScenario(dir.filePath("real.json"), camera, camera.size());
        QVERIFY(QFile::link(dir.filePath("real.json"), path));
    }

    // Returns at once, whatever the path names.
    SimSdk sim(SimSdk::ScenarioFile{path});
    QVERIFY(sim.gateway());
    // An empty problem means the file must load with one camera and no message.
    if (problem.isEmpty()) {
        QCOMPARE(sim.loadMessages(), QStringList());
        QCOMPARE(cameraCount(sim), 1u);
        return;
    }
    QCOMPARE(cameraCount(sim), 0u);
    QCOMPARE(sim.loadMessages().size(), 1);
    const QString line = sim.loadMessages().first();
    // Problems with the file itself, as opposed to its content, are reported under the pseudo-key
    // (file).
    QVERIFY2(line.contains(path + ": (file): cannot read the file: "), qPrintable(line));
    QVERIFY2(line.contains(problem), qPrintable(line));
}

void TestSimScenario::traceFileKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("traced");

    // A FIFO is refused even when a reader is waiting, just like a folder. /dev/null and a new
    // file are accepted.
    QTest::newRow("FIFO nobody reads") << "fifo" << false;
    QTest::newRow("FIFO with a reader") << "fifo with reader" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("null device") << "/dev/null" << true;
    QTest::newRow("new file") << "new" << true;
}

void TestSimScenario::traceFileKinds()
{
    QFETCH(QString, kind);
    QFETCH(bool, traced);

    QTemporaryDir dir;
    QString path = dir.filePath("trace");
    int reader = -1;
    if (kind.startsWith("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == "fifo with reader") {
            // O_NONBLOCK lets a read-only open of the FIFO return without waiting for a writer.
            // The reader stays open across reload.
            reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
        }
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("trace"));
    } else if (kind != "new") {
        // The remaining rows name a fixed path, which here is /dev/null.
        path = kind;
    }

    SimSdk sim(QByteArray(R"({"usb": [{"serial": "A"}]})"));
    // Set between construction and reload, so the reload opens this row's trace path.
    qputenv("KVSIM_TRACE", QFile::encodeName(path));
    sim.reload();
    // Closed only after reload, once the trace file has already been opened or refused.
    if (reader >= 0)
        ::close(reader);
    // The cameras are there either way; only the trace is off.
    QCOMPARE(cameraCount(sim), 1u);
    if (traced) {
        QCOMPARE(sim.loadMessages(), QStringList());
        // Only the new file is checked for content, because /dev/null always shows a size of 0.
        if (kind == "new")
            QVERIFY(QFile(path).size() > 0);
        return;
    }
    QCOMPARE(sim.loadMessages().size(), 1);
    const QString line = sim.loadMessages().first();
    // A refused trace gives exactly one message naming the path, while the cameras load as usual.
    QVERIFY2(line.contains(path + ": cannot open the trace file: not a regular file"), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestSimScenario)
#include "tst_simscenario.moc"
