// SPDX-License-Identifier: GPL-3.0-or-later
#include "readouts/camerareadout.h"

#include "sdk/activitylog.h"
#include "readouts/networkconfig.h"
#include "sdk/sdk.h"
#include "readouts/sensordisplay.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <cmath>
#include <cstring>

#include <algorithm>

namespace {

// The SDK's answer to a call whose result the panels do not act on: a failure is only noted.
void noteResult(kv::IResult* result, const QString& operation, const QString& serial)
{
    // resultText turns the SDK result into text. An empty text counts as success and leaves
    // nothing in the log. Any other text becomes a failed-call entry that names the operation and
    // the camera's serial.
    const QString error = resultText(result);
    if (!error.isEmpty())
        ActivityLog::instance().addFailedCall(operation, serial, error);
}

// The zero-based index is shown counting from one, so index 0 reads "queryInfo of sensor 1".
QString sensorOperation(const QString& operation, unsigned index)
{
    return QStringLiteral("%1 of sensor %2").arg(operation).arg(index + 1);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString onOff(bool value)
{
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

// A float as the decimal it was meant to be (1.48, not 1.4800000190734863).
double jsonNumber(float value)
{
    // Seven significant digits is about all a float holds, so printing with 'g' and 7 and parsing
    // the text back drops the binary tail that a direct widening to double keeps.
    return QString::number(static_cast<double>(value), 'g', 7).toDouble();
}

QJsonArray numbers(const QVector<std::uint32_t>& values)
{
    QJsonArray array;
    // Each value is widened to qint64 so that values above the signed 32-bit range, such as
    // 3000000000, keep their unsigned value in the JSON.
    for (std::uint32_t value : values)
        array.append(static_cast<qint64>(value));
    return array;
}

QJsonArray numbers(const QVector<std::int32_t>& values)
{
    QJsonArray array;
    for (std::int32_t value : values)
        array.append(value);
    return array;
}

}   // namespace

QString connectionName(CameraConnection connection)
{
    // Any connection other than Network is named "usb". This is the machine name used in the JSON;
    // connectionLabel gives the name shown to people.
    return connection == CameraConnection::Network ? QStringLiteral("network")
                                                   : QStringLiteral("usb");
}

QString connectionLabel(CameraConnection connection)
{
    return connection == CameraConnection::Network ? QStringLiteral("Wi-Fi")
                                                   : QStringLiteral("USB");
}

QString networkModeName(int mode)
{
    static const char* const names[] = {"AdHoc", "Open", "WEP", "WPA", "WPA2"};
    // A mode below zero or at NetworkModeCount or above is shown as its bare number, so 7 reads
    // "7" rather than indexing past the table.
    if (mode >= 0 && mode < NetworkModeCount)
        return QString::fromLatin1(names[mode]);
    return QString::number(mode);
}

void readSensorInfo(kv::ISensor* sensor, SensorReadout& readout, const QString& serial)
{
    const unsigned index = readout.index;
    // A failed refresh is only logged. getInfo is still read, and info starts zeroed, so any field
    // that getInfo leaves untouched reads as 0.
    noteResult(sensor->queryInfo(), sensorOperation(QStringLiteral("queryInfo"), index), serial);
    kv::SensorInfo info = {};
    sensor->getInfo(&info);
    readout.id = info.id;
    readout.model = info.model;
    readout.readoutModes = info.readoutModes;
    readout.filterType = info.filterType;
    readout.frameType = info.frameType;
    readout.flag = info.flag;
    readout.hasRbi = info.hasRbi != 0;
    readout.pixelsX = info.pixelsX;
    readout.pixelsY = info.pixelsY;
    // Each pixel size is kept twice: as locale text for display and as the raw float in microns,
    // which sensorReadoutJson checks for finiteness.
    readout.pixelSizeX = pixelSizeText(info.pixelSizeX, readout.locale);
    readout.pixelSizeY = pixelSizeText(info.pixelSizeY, readout.locale);
    readout.pixelSizeXMicrons = info.pixelSizeX;
    readout.pixelSizeYMicrons = info.pixelSizeY;
    readout.maxBinX = info.maxBinX;
    readout.maxBinY = info.maxBinY;
    readout.coolerMin = info.coolerMin;
    readout.coolerMax = info.coolerMax;
}

std::int32_t readSensorModel(kv::ISensor* sensor)
{
    // Reads whatever getInfo holds without a queryInfo refresh, and logs nothing.
    kv::SensorInfo info = {};
    sensor->getInfo(&info);
    return info.model;
}

void readSensorCalibration(kv::ISensor* sensor, std::int32_t model, SensorReadout& readout,
                           const QString& serial)
{
    const unsigned index = readout.index;
    // Every calibration field is cleared first, so a reused readout never keeps figures from an
    // earlier read. The eGain-only path below, for example, must leave substrate, gains and
    // offsets empty.
    readout.eGainOnly = false;
    readout.eGainCorrupted = false;
    readout.substrate.clear();
    readout.eGainElectronsPerAdu.reset();
    readout.substrateMillivolts.reset();
    readout.gains.clear();
    readout.offsets.clear();
    // eGainText returns no value when the bits cannot be shown, and the readout is then marked
    // corrupted. The bits are copied into a float with memcpy. A number is stored only when there
    // is a text and the float is finite, so a finite-text case with a NaN stays without a number.
    const auto showEGain = [&readout](std::uint32_t bits) {
        const std::optional<QString> text = eGainText(bits, readout.locale);
        readout.eGainCorrupted = !text;
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (text && std::isfinite(value))
            readout.eGainElectronsPerAdu = jsonNumber(value);
        readout.eGain = text.value_or(
            QCoreApplication::translate("SensorInfoView", "Camera EGain is corrupted"));
    };
    // Models that have a selector report only an EGain through queryEGain(0, selector). They
    // return before the calibration query, so substrate, gains and offsets stay empty and
    // substrateMillivolts stays unset.
    if (const std::optional<int> selector = eGainOnlySelector(model)) {
        readout.eGainOnly = true;
        const QString error = resultText(sensor->queryEGain(0, *selector));
        if (error.isEmpty()) {
            showEGain(sensor->getEGain(0, *selector));
        } else {
            // On failure, the EGain number stays unset and eGainCorrupted stays false.
            // sensorReadoutJson therefore reports this failure text itself as the error.
            ActivityLog::instance().addFailedCall(
                sensorOperation(QStringLiteral("queryEGain(0, %1)").arg(*selector), index),
                serial, error);
            readout.eGain =
                QCoreApplication::translate("SensorInfoView", "Failed to retrieve camera EGain");
        }
        return;
    }
    noteResult(sensor->queryCalibration(),
               sensorOperation(QStringLiteral("queryCalibration"), index), serial);
    kv::SensorCalibration calibration = {};
    sensor->getCalibration(&calibration);
    readout.substrate = substrateText(calibration.substrateMv);
    readout.substrateMillivolts = calibration.substrateMv;
    // The bits exactly as the record holds them: a NaN is judged before any conversion.
    showEGain(bitsOfFloat(calibration.eGain));
    // At most four channels are copied, so a record that claims 6 channels gives 4 gain and offset
    // pairs. Gains and offsets are appended together, which keeps both lists the same length for
    // cameraReadoutText's indexing.
    const std::uint32_t channels = std::min<std::uint32_t>(calibration.channels, 4u);
    for (std::uint32_t k = 0; k < channels; ++k) {
        readout.gains.append(calibration.gains[k]);
        readout.offsets.append(calibration.offsets[k]);
    }
}

void readSensorSettings(kv::ISensor* sensor, SensorReadout& readout, const QString& serial)
{
    const unsigned index = readout.index;
    // Each setting id from 0 to SensorSettingCount - 1 is refreshed on its own, so each failure is
    // logged with its id before the combined getSettings read.
    for (int id = 0; id < kv::SensorSettingCount; ++id)
        noteResult(sensor->querySetting(id),
                   sensorOperation(QStringLiteral("querySetting(%1)").arg(id), index), serial);
    kv::SensorSettings settings{};
    sensor->getSettings(&settings);
    readout.overscan = settings.overscan != 0;
    readout.defog = settings.defog != 0;
    readout.rbiDurationMs = settings.rbiPreflashDuration;
    // The duration is kept both as the raw millisecond count for JSON and as seconds with three
    // decimals for the text.
    readout.rbiDurationSeconds = QString::number(durationSeconds(settings.rbiPreflashDuration), 'f', 3);
    readout.rbiFlushes = settings.rbiPreflashFlushes;
    // These two settings are read one by one with getSetting rather than from the settings record;
    // any nonzero value counts as on.
    readout.filterWheelShutter = sensor->getSetting(kv::FilterWheelShutter) != 0;
    readout.statusLeds = sensor->getSetting(kv::StatusLeds) != 0;
}

SensorReadout readSensor(kv::ISensor* sensor, unsigned index, const QString& serial)
{
    SensorReadout readout;
    readout.index = index;
    // A null sensor yields a readout that carries only its index.
    if (!sensor)
        return readout;
    // The info has to come first, because the calibration path is chosen by the model read there.
    readSensorInfo(sensor, readout, serial);
    readSensorCalibration(sensor, readout.model, readout, serial);
    readSensorSettings(sensor, readout, serial);
    return readout;
}

CameraReadout readCameraFields(kv::ICamera* camera, CameraConnection connection,
                               QByteArray* passphrase)
{
    CameraReadout readout;
    readout.connection = connection;
    if (!camera)
        return readout;

    // The serial number names the camera in the log, so the refresh requests are judged once it
    // is known.
    const QString statusError = resultText(camera->queryStatus());
    const QString infoError = resultText(camera->queryInfo());
    readout.networking = camera->hasCapability(kv::Networking);
    kv::CameraInfo info = {};
    camera->getCameraInfo(&info);
    readout.serial = readSdkText(
        [camera](char* buffer, int* length) { camera->getSerialNumber(buffer, length); });
    if (!statusError.isEmpty())
        ActivityLog::instance().addFailedCall(QStringLiteral("queryStatus"), readout.serial,
                                              statusError);
    if (!infoError.isEmpty())
        ActivityLog::instance().addFailedCall(QStringLiteral("queryInfo"), readout.serial,
                                              infoError);

    readout.firmwareRevision = info.firmwareRevision;
    // The WiFi revision stays unset on a camera without networking, which the JSON shows as null
    // and the text as "none".
    if (readout.networking)
        readout.wifiRevision = info.wifiRevision;
    readout.sensorCount = info.sensorCount;
    readout.connectionDetails = readSdkText(
        [camera](char* buffer, int* length) { camera->getConnectionDetails(buffer, length); });
    readout.peripherals = peripheralRows(camera);

    // The network configuration is read whether or not the camera has networking, and wipe runs on
    // it in both cases. Its fields are copied only for a networking camera, and the passphrase
    // only when the caller passed somewhere to put it.
    kv::NetworkConfig config = {};
    camera->getNetworkConfig(&config);
    if (readout.networking) {
        readout.networkMode = config.mode;
        readout.ssid = decodeSsid(config);
        readout.isHex = config.isHex != 0;
        if (passphrase)
            *passphrase = decodePassphrase(config);
    }
    // The passphrase goes no further than the caller that asked for it.
    wipe(config);

    readout.fanSpeedControl = camera->hasCapability(kv::FanSpeedControl);
    return readout;
}

CameraReadout readCamera(kv::ICamera* camera, CameraConnection connection)
{
    // Called without a passphrase destination, so a full readout never carries the passphrase.
    CameraReadout readout = readCameraFields(camera, connection);
    if (!camera)
        return readout;
    // The model code is set only when the camera offers the factory interface; otherwise it stays
    // unset and is reported as "not reported" or null.
    if (auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera))
        readout.modelCode = factory->getCameraModel();

    // A sensor that getSensor returns as null is skipped. The sensors list can then be shorter
    // than sensorCount, and its indices can have gaps.
    for (unsigned index = 0; index < readout.sensorCount; ++index) {
        if (kv::ISensor* sensor = camera->getSensor(index))
            readout.sensors.append(readSensor(sensor, index, readout.serial));
    }
    return readout;
}

void forEachSensor(kv::ICamera* camera,
                   const std::function<void(unsigned index, kv::ISensor* sensor)>& use)
{
    if (!camera)
        return;
    // The sensor count comes from a fresh getCameraInfo without a queryInfo refresh, so it is
    // whatever the SDK currently holds.
    kv::CameraInfo info = {};
    camera->getCameraInfo(&info);
    for (unsigned index = 0; index < info.sensorCount; ++index) {
        if (kv::ISensor* sensor = camera->getSensor(index))
            use(index, sensor);
    }
}

QJsonObject sensorReadoutJson(const SensorReadout& sensor, QJsonObject* errors,
                              const QString& field)
{
    // Errors are keyed by the caller's prefix plus the JSON path, for example
    // "sensors[0].info.pixelSizeMicrons[1]". With no errors object, they are dropped.
    const auto error = [&](const QString& name, const QString& text) {
        if (errors)
            errors->insert(field + name, text);
    };
    QJsonArray pixelSize;
    for (const float size : {sensor.pixelSizeXMicrons, sensor.pixelSizeYMicrons}) {
        if (std::isfinite(size)) {
            pixelSize.append(jsonNumber(size));
        } else {
            // A NaN or infinite size cannot go into JSON as a number, so it becomes null and its
            // position in the array is reported as an error.
            pixelSize.append(QJsonValue());
            error(QStringLiteral(".info.pixelSizeMicrons[%1]").arg(pixelSize.size() - 1),
                  QStringLiteral("not a finite number"));
        }
    }
    QJsonValue eGain;
    // The error text is chosen as follows. A corrupted value gives the corrupted message itself. A
    // text ending in "e-/ADU" means the text was shown but the float was not finite. An empty text
    // means nothing was reported. Anything else, such as the failure message, is passed through as
    // is.
    if (sensor.eGainElectronsPerAdu)
        eGain = *sensor.eGainElectronsPerAdu;
    else
        error(QStringLiteral(".calibration.eGainElectronsPerAdu"),
              sensor.eGainCorrupted                            ? sensor.eGain
              : sensor.eGain.endsWith(QLatin1String("e-/ADU")) ? QStringLiteral("not a finite number")
              : sensor.eGain.isEmpty()                         ? QStringLiteral("not reported")
                                                               : sensor.eGain);
    return QJsonObject{
        {QStringLiteral("index"), static_cast<int>(sensor.index)},
        {QStringLiteral("tab"), QStringLiteral("Sensor %1").arg(sensor.index + 1)},
        {QStringLiteral("info"),
         QJsonObject{{QStringLiteral("id"), static_cast<qint64>(sensor.id)},
                     {QStringLiteral("model"), sensor.model},
                     {QStringLiteral("readoutModes"), static_cast<qint64>(sensor.readoutModes)},
                     {QStringLiteral("filterType"), sensor.filterType},
                     {QStringLiteral("frameType"), sensor.frameType},
                     {QStringLiteral("flag"), static_cast<int>(sensor.flag)},
                     {QStringLiteral("hasRbiPreflash"), sensor.hasRbi},
                     {QStringLiteral("pixelsX"), static_cast<qint64>(sensor.pixelsX)},
                     {QStringLiteral("pixelsY"), static_cast<qint64>(sensor.pixelsY)},
                     {QStringLiteral("pixelSizeMicrons"), pixelSize},
                     {QStringLiteral("maxBinX"), static_cast<qint64>(sensor.maxBinX)},
                     {QStringLiteral("maxBinY"), static_cast<qint64>(sensor.maxBinY)},
                     {QStringLiteral("coolerMin"), sensor.coolerMin},
                     {QStringLiteral("coolerMax"), sensor.coolerMax}}},
        {QStringLiteral("calibration"),
         QJsonObject{{QStringLiteral("eGainOnly"), sensor.eGainOnly},
                     {QStringLiteral("eGainElectronsPerAdu"), eGain},
                     {QStringLiteral("substrateMillivolts"),
                      sensor.substrateMillivolts
                          ? QJsonValue(static_cast<qint64>(*sensor.substrateMillivolts))
                          : QJsonValue()},
                     {QStringLiteral("gains"), numbers(sensor.gains)},
                     {QStringLiteral("offsets"), numbers(sensor.offsets)}}},
        {QStringLiteral("settings"),
         QJsonObject{{QStringLiteral("overscan"), sensor.overscan},
                     {QStringLiteral("defog"), sensor.defog},
                     {QStringLiteral("filterWheelShutter"), sensor.filterWheelShutter},
                     {QStringLiteral("statusLeds"), sensor.statusLeds},
                     {QStringLiteral("rbiPreflashDurationMs"), sensor.rbiDurationMs},
                     {QStringLiteral("rbiPreflashFlushes"), sensor.rbiFlushes}}},
    };
}

QJsonObject cameraReadoutJson(const CameraReadout& camera)
{
    QJsonArray peripherals;
    for (const PeripheralRow& row : camera.peripherals)
        peripherals.append(QJsonObject{{QStringLiteral("type"), row.type},
                                       {QStringLiteral("model"), row.modelName}});
    QJsonObject errors;
    // The error prefix uses the sensor's position in this array, which can differ from
    // sensor.index when a sensor was skipped; the "tab" field uses sensor.index.
    QJsonArray sensors;
    for (const SensorReadout& sensor : camera.sensors)
        sensors.append(sensorReadoutJson(sensor, &errors,
                                         QStringLiteral("sensors[%1]").arg(sensors.size())));

    return QJsonObject{
        {QStringLiteral("connection"), connectionName(camera.connection)},
        {QStringLiteral("serial"), camera.serial},
        {QStringLiteral("model"), camera.modelCode ? QJsonValue(*camera.modelCode) : QJsonValue()},
        {QStringLiteral("firmwareRevision"), static_cast<qint64>(camera.firmwareRevision)},
        {QStringLiteral("wifiRevision"),
         camera.wifiRevision ? QJsonValue(static_cast<qint64>(*camera.wifiRevision))
                             : QJsonValue()},
        {QStringLiteral("connectionDetails"), camera.connectionDetails},
        {QStringLiteral("capabilities"),
         QJsonObject{{QStringLiteral("fanSpeedControl"), camera.fanSpeedControl},
                     {QStringLiteral("networking"), camera.networking}}},
        {QStringLiteral("peripherals"), peripherals},
        {QStringLiteral("network"),
         camera.networking
             ? QJsonValue(QJsonObject{{QStringLiteral("mode"), networkModeName(camera.networkMode)},
                                      {QStringLiteral("ssid"), camera.ssid},
                                      {QStringLiteral("hex"), camera.isHex}})
             : QJsonValue()},
        {QStringLiteral("sensorCount"), static_cast<int>(camera.sensorCount)},
        {QStringLiteral("sensors"), sensors},
        {QStringLiteral("errors"), errors},
    };
}

QString cameraReadoutText(const CameraReadout& camera)
{
    QString text;
    // Indents two spaces per depth level, so depth 2 gives four spaces before "label: value".
    const auto line = [&text](int depth, const QString& label, const QString& value) {
        text += QString(depth * 2, QLatin1Char(' ')) + label + QStringLiteral(": ") + value
              + QLatin1Char('\n');
    };

    text += QStringLiteral("Camera %1 (%2)\n").arg(camera.serial, connectionLabel(camera.connection));
    line(1, QStringLiteral("Serial Number"), camera.serial);
    line(1, QStringLiteral("Model Code"),
         camera.modelCode ? QString::number(*camera.modelCode) : QStringLiteral("not reported"));
    line(1, QStringLiteral("Firmware Rev"), QString::number(camera.firmwareRevision));
    line(1, QStringLiteral("WiFi Rev"),
         camera.wifiRevision ? QString::number(*camera.wifiRevision) : QStringLiteral("none"));
    line(1, QStringLiteral("Connection"), camera.connectionDetails);
    line(1, QStringLiteral("Fan Speed Control"), yesNo(camera.fanSpeedControl));
    line(1, QStringLiteral("Networking"), yesNo(camera.networking));
    if (camera.peripherals.isEmpty())
        line(1, QStringLiteral("Peripherals"), QStringLiteral("none"));
    for (const PeripheralRow& row : camera.peripherals)
        line(1, QStringLiteral("Peripheral"), row.type + QLatin1Char(' ') + row.modelName);
    if (camera.networking) {
        line(1, QStringLiteral("Network Mode"), networkModeName(camera.networkMode));
        line(1, QStringLiteral("SSID"), camera.ssid);
        line(1, QStringLiteral("Hex"), yesNo(camera.isHex));
    }
    line(1, QStringLiteral("Sensors"), QString::number(camera.sensorCount));

    for (const SensorReadout& sensor : camera.sensors) {
        text += QStringLiteral("  Sensor %1\n").arg(sensor.index + 1);
        line(2, QStringLiteral("ID"), QString::number(sensor.id));
        line(2, QStringLiteral("Model"), QString::number(sensor.model));
        line(2, QStringLiteral("Readout Modes"), QString::number(sensor.readoutModes));
        line(2, QStringLiteral("Filter Type"), QString::number(sensor.filterType));
        line(2, QStringLiteral("Frame Type"), QString::number(sensor.frameType));
        line(2, QStringLiteral("Flag"), QString::number(sensor.flag));
        line(2, QStringLiteral("Has RBI Preflash"), yesNo(sensor.hasRbi));
        // eGain-only sensors have no substrate, so their line is left out instead of shown empty.
        if (!sensor.eGainOnly)
            line(2, QStringLiteral("Substrate V"), sensor.substrate);
        line(2, QStringLiteral("eGain"), sensor.eGain);
        // offsets[k] is indexed by the gains' count, which relies on readSensorCalibration filling
        // both lists together.
        for (int k = 0; k < sensor.gains.size(); ++k)
            line(2, QStringLiteral("Channel %1").arg(k + 1),
                 QStringLiteral("gain %1, offset %2").arg(sensor.gains[k]).arg(sensor.offsets[k]));
        line(2, QStringLiteral("Pixel Count"),
             QStringLiteral("%1 x %2").arg(sensor.pixelsX).arg(sensor.pixelsY));
        line(2, QStringLiteral("Pixel Size [um]"),
             QStringLiteral("%1 x %2").arg(sensor.pixelSizeX, sensor.pixelSizeY));
        line(2, QStringLiteral("Max Bin"),
             QStringLiteral("%1 x %2").arg(sensor.maxBinX).arg(sensor.maxBinY));
        line(2, QString::fromUtf8("Cooler [\xC2\xB0"
                                  "C]"),
             QStringLiteral("min %1, max %2").arg(sensor.coolerMin).arg(sensor.coolerMax));
        line(2, QStringLiteral("Use Overscan"), onOff(sensor.overscan));
        line(2, QStringLiteral("Use Defog"), onOff(sensor.defog));
        line(2, QStringLiteral("FW as Shutter"), onOff(sensor.filterWheelShutter));
        line(2, QStringLiteral("Enable Status LEDs"), onOff(sensor.statusLeds));
        line(2, QStringLiteral("RBI Preflash Duration [s]"), sensor.rbiDurationSeconds);
        line(2, QStringLiteral("RBI Preflash Flushes"), QString::number(sensor.rbiFlushes));
    }
    return text;
}
