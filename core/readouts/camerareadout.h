// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything the camera panel and the sensor tabs show for one camera, read into plain data:
// the camera's identity, revisions, capabilities, connection, peripherals and network settings
// (never the passphrase), and for each sensor its information, calibration and settings,
// formatted as the panels show them. The support report and the terminal program's info command
// print it; nothing here needs a widget.
//
// Reading a camera only reads: no setting is written, whatever the camera reports. SDK calls
// that fail are noted in the activity log with the camera's serial number.

#include "sdk/kv.h"
#include "readouts/peripherals.h"

#include <QByteArray>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <optional>

enum class CameraConnection { Usb,
                              Network };

// "usb" or "network", as the history and the terminal program write it.
QString connectionName(CameraConnection connection);
// "USB" or "Wi-Fi", as the window shows it.
QString connectionLabel(CameraConnection connection);

struct SensorReadout {
    unsigned index = 0;   // 0-based; the tab is "Sensor <index + 1>"
    // The locale the texts below write their numbers in; set before reading. The window gives
    // its own, the terminal program and the support report keep the C locale's point.
    QLocale locale = QLocale::c();

    // Information, as shown in decimal (the codes are not mapped to names).
    std::uint32_t id = 0;
    std::int32_t model = 0;
    std::uint32_t readoutModes = 0;
    std::int32_t filterType = 0;
    std::int32_t frameType = 0;
    unsigned flag = 0;
    bool hasRbi = false;
    std::uint32_t pixelsX = 0;
    std::uint32_t pixelsY = 0;
    QString pixelSizeX;   // micrometres, as shown ("3.76")
    QString pixelSizeY;
    float pixelSizeXMicrons = 0;   // as the camera reports them
    float pixelSizeYMicrons = 0;
    std::uint32_t maxBinX = 0;
    std::uint32_t maxBinY = 0;
    std::int32_t coolerMin = 0;
    std::int32_t coolerMax = 0;

    // Calibration, as shown. Sensors calibrated by their eGain alone have no substrate voltage
    // and no channels.
    bool eGainOnly = false;
    QString substrate;             // "1250 mV"
    QString eGain;                 // "1.5 e-/ADU", or the panel's text for a failure
    bool eGainCorrupted = false;   // the record's eGain is no usable number
    // The eGain and the substrate voltage as the camera reports them: no eGain when it is
    // corrupted, not finite or could not be read; no substrate for a sensor calibrated by its
    // eGain alone.
    std::optional<double> eGainElectronsPerAdu;
    std::optional<std::uint32_t> substrateMillivolts;
    QVector<std::uint32_t> gains;   // one per calibrated channel, at most 4
    QVector<std::int32_t> offsets;

    // Settings.
    bool overscan = false;
    bool defog = false;
    bool filterWheelShutter = false;
    bool statusLeds = false;
    QString rbiDurationSeconds;   // as the duration box shows it ("1.500")
    std::int32_t rbiDurationMs = 0;
    std::int32_t rbiFlushes = 0;
};

struct CameraReadout {
    CameraConnection connection = CameraConnection::Usb;
    QString serial;
    std::optional<std::int32_t> modelCode;   // only from cameras that offer flash access
    std::uint32_t firmwareRevision = 0;
    std::optional<std::uint32_t> wifiRevision;   // only for cameras with networking
    QString connectionDetails;
    bool fanSpeedControl = false;
    bool networking = false;
    QVector<PeripheralRow> peripherals;
    // Network settings of cameras with networking: mode, SSID and the Hex flag.
    int networkMode = 0;
    QString ssid;
    bool isHex = false;
    unsigned sensorCount = 0;         // as the camera reports it
    QVector<SensorReadout> sensors;   // the sensors that exist, in index order
};

// The name of a network mode as the mode combo shows it; the number for one it does not offer.
QString networkModeName(int mode);

// Reads everything about one camera, in the order the panels read it.
CameraReadout readCamera(kv::ICamera* camera, CameraConnection connection);
// Reads what the camera panel shows, in the panel's order: the refresh requests, identity,
// revisions, sensor count, connection, peripherals, network settings and the fan capability; no
// model code and no sensors. The passphrase is read with the network record and handed to
// `passphrase` when one is given (the panel sends it back unchanged), wiped otherwise.
CameraReadout readCameraFields(kv::ICamera* camera, CameraConnection connection,
                               QByteArray* passphrase = nullptr);

// Asks the camera how many sensors it has and hands each one it gives out to `use`, with its
// index, before asking for the next: a panel made for each sensor reads it in between, as the
// window has always done. A sensor the camera does not give out is left out; the indexes of the
// others stay as they are.
void forEachSensor(kv::ICamera* camera,
                   const std::function<void(unsigned index, kv::ISensor* sensor)>& use);

// Reads one sensor; `serial` names its camera in the activity log.
SensorReadout readSensor(kv::ISensor* sensor, unsigned index, const QString& serial);
// The three parts of readSensor, in its order, for a panel that refreshes them one by one. Each
// fills its part of `readout`, whose index names the sensor; the calibration depends on the
// sensor's model code.
void readSensorInfo(kv::ISensor* sensor, SensorReadout& readout, const QString& serial);
// The sensor's model code, from its information record as it stands (no refresh request).
std::int32_t readSensorModel(kv::ISensor* sensor);
void readSensorCalibration(kv::ISensor* sensor, std::int32_t model, SensorReadout& readout,
                           const QString& serial);
void readSensorSettings(kv::ISensor* sensor, SensorReadout& readout, const QString& serial);

// The camera for vozavi-cli's --json: numbers as JSON numbers in the camera's own units with the
// unit in the key (eGainElectronsPerAdu, substrateMillivolts, pixelSizeMicrons), every key always
// present (null when the camera has no such value), and a value the camera reports as corrupted
// or not finite null, with an entry in the camera's "errors" object naming the field
// ("sensors[0].calibration.eGainElectronsPerAdu": "Camera EGain is corrupted").
QJsonObject cameraReadoutJson(const CameraReadout& camera);
// One sensor's object; its errors are added to `errors` under `field` + ".name".
QJsonObject sensorReadoutJson(const SensorReadout& sensor, QJsonObject* errors = nullptr,
                              const QString& field = QString());
// The camera as indented "Label: value" lines with the panels' labels, sensors included.
QString cameraReadoutText(const CameraReadout& camera);
