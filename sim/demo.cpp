// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in demo scenario: one USB camera and one network camera, as a camera owner might have
// them on the desk, each keeping its flash in a file so that a rehearsed update persists.

#include "scenario.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Builds the demo scenario as compact JSON: a top-level object whose "usb" and "network" arrays
// hold one camera each. The sensor objects are defined first and then placed into the cameras'
// "sensors" arrays, two for the USB camera and one for the network camera. Sensor settings are
// keyed by number strings. The image lambda gives each camera's "flash" object an "image" path of
// dataDir/<serial>.flash, or leaves it empty when dataDir is empty. loadScenario passes an empty
// folder when it cannot create the data folder, then hands the result, with the same folder, to
// parseScenario.
QByteArray demoScenario(const QString& dataDir)
{
    const QJsonObject mainSensor{
        {"info", QJsonObject{{"id", 1}, {"model", 1026}, {"pixelsX", 4096}, {"pixelsY", 4096}, {"readoutModes", 3}, {"filterType", 0}, {"frameType", 1}, {"pixelSizeX", 9.0}, {"pixelSizeY", 9.0}, {"coolerMin", -50}, {"coolerMax", 25}, {"maxBinX", 8}, {"maxBinY", 8}, {"hasRbi", true}, {"flag", 0}}},
        {"calibration", QJsonObject{{"substrateMv", 8800}, {"channels", 2}, {"gains", QJsonArray{1023, 1041}}, {"offsets", QJsonArray{-12, 7}}, {"eGain", 1.48}}},
        {"overscan", QJsonObject{{"pixelsX", 4128}, {"pixelsY", 4112}}},
        {"settings", QJsonObject{{"0", 0}, {"1", 1500}, {"2", 3}, {"3", 1}, {"4", 255}, {"10", 255}, {"12", 0}}}};

    // A guide sensor whose calibration is its eGain alone.
    const QJsonObject guideSensor{
        {"info", QJsonObject{{"id", 2}, {"model", 0x300}, {"pixelsX", 1280}, {"pixelsY", 1024}, {"readoutModes", 1}, {"filterType", 0}, {"frameType", 0}, {"pixelSizeX", 4.8}, {"pixelSizeY", 4.8}, {"coolerMin", 0}, {"coolerMax", 0}, {"maxBinX", 2}, {"maxBinY", 2}, {"hasRbi", false}, {"flag", 2}}},
        {"eGain", QJsonObject{{"1", 0.52}}},
        {"settings", QJsonObject{{"10", 255}}}};

    const QJsonObject networkSensor{
        {"info", QJsonObject{{"id", 1}, {"model", 1032}, {"pixelsX", 6252}, {"pixelsY", 4176}, {"readoutModes", 2}, {"filterType", 1}, {"frameType", 1}, {"pixelSizeX", 3.76}, {"pixelSizeY", 3.76}, {"coolerMin", -40}, {"coolerMax", 30}, {"maxBinX", 4}, {"maxBinY", 4}, {"hasRbi", true}, {"flag", 1}}},
        {"calibration", QJsonObject{{"substrateMv", 9100}, {"channels", 4}, {"gains", QJsonArray{998, 1004, 1011, 995}}, {"offsets", QJsonArray{3, -4, 0, 9}}, {"eGain", 0.26}}},
        {"settings", QJsonObject{{"1", 500}, {"2", 1}, {"10", 255}}}};

    // Without a data folder the flash lives in memory.
    auto image = [&](const char* serial) {
        if (dataDir.isEmpty())
            return QJsonObject{};
        return QJsonObject{{"image", dataDir + QLatin1Char('/') + QLatin1String(serial) + ".flash"}};
    };

    const QJsonObject usbCamera{
        {"serial", "QL-20417"},
        {"model", 0},
        {"firmwareRevision", 52},
        {"wifiRevision", 0},
        {"capabilities", QJsonArray{0}},
        {"connection", "USB 2.0 High-Speed, bus 1 port 4, 480 Mbit/s"},
        {"sensors", QJsonArray{mainSensor, guideSensor}},
        {"filterWheel", QJsonObject{{"model", 18}}},
        {"adaptiveOptics", QJsonObject{{"model", 2}}},
        {"flash", image("QL-20417")}};

    const QJsonObject networkCamera{
        {"serial", "GX-30112"},
        {"model", 4},
        {"firmwareRevision", 61},
        {"wifiRevision", 17},
        {"capabilities", QJsonArray{7}},
        {"connection", "Wi-Fi 802.11n, 192.168.4.1 port 5000, signal -58 dBm"},
        {"sensors", QJsonArray{networkSensor}},
        {"network", QJsonObject{{"mode", 4}, {"ssid", "Observatory-Dome"}, {"passphrase", "clear skies tonight"}, {"isHex", false}}},
        {"filterWheel", QJsonObject{{"wheels", QJsonArray{"RK-60 (LRGB)", "PZ-HD (narrowband)"}}}},
        {"flash", image("GX-30112")}};

    return QJsonDocument(QJsonObject{{"usb", QJsonArray{usbCamera}},
                                     {"network", QJsonArray{networkCamera}}})
        .toJson(QJsonDocument::Compact);
}
