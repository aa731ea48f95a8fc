// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/cameratwin.h"

#include "firmware/firmwarefile.h"
#include "firmware/flashreader.h"
#include "readouts/networkconfig.h"
#include "sdk/sdk.h"
#include "readouts/sensordisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace {

// Capabilities asked for: every number the SDK could answer for in a capability word.
constexpr int CapabilityProbes = 32;

QString floatBits(std::uint32_t bits)
{
    return QStringLiteral("0x")
         + QString::number(bits, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// A float is kept as its bit pattern through bitsOfFloat, so the JSON holds the exact value rather
// than a decimal rendering of it.
QString floatBits(float value)
{
    return floatBits(bitsOfFloat(value));
}

// Widened to qint64 so values of 2^31 and above keep their value in the JSON instead of turning
// negative as an int.
qint64 unsignedValue(std::uint32_t value)
{
    return static_cast<qint64>(value);
}

// A result counts as failed when its text is non-empty.
bool failed(kv::IResult* result)
{
    return !resultText(result).isEmpty();
}

// One fault entry: the operation, the object it was asked of, the effect "fail", and "arg" only
// when an argument is given, such as a setting id.
QJsonObject fault(const QString& operation, const QString& object,
                  std::optional<int> argument = std::nullopt)
{
    QJsonObject entry{{QStringLiteral("op"), operation},
                      {QStringLiteral("object"), object},
                      {QStringLiteral("effect"), QStringLiteral("fail")}};
    if (argument)
        entry.insert(QStringLiteral("arg"), *argument);
    return entry;
}

// Each query is followed by its getter even when the query failed. The failure is only logged as a
// fault, and whatever the getter then returns is still stored.
QJsonObject captureSensor(kv::ISensor* sensor, unsigned index, QJsonArray& faults)
{
    const QString object = QStringLiteral("sensor%1").arg(index);
    if (failed(sensor->queryInfo()))
        faults.append(fault(QStringLiteral("queryInfo"), object));
    kv::SensorInfo info = {};
    sensor->getInfo(&info);
    const QJsonObject infoObject{
        {QStringLiteral("id"), unsignedValue(info.id)},
        {QStringLiteral("model"), info.model},
        {QStringLiteral("pixelsX"), unsignedValue(info.pixelsX)},
        {QStringLiteral("pixelsY"), unsignedValue(info.pixelsY)},
        {QStringLiteral("readoutModes"), unsignedValue(info.readoutModes)},
        {QStringLiteral("maxBinX"), unsignedValue(info.maxBinX)},
        {QStringLiteral("maxBinY"), unsignedValue(info.maxBinY)},
        {QStringLiteral("filterType"), info.filterType},
        {QStringLiteral("frameType"), info.frameType},
        {QStringLiteral("coolerMin"), info.coolerMin},
        {QStringLiteral("coolerMax"), info.coolerMax},
        {QStringLiteral("pixelSizeX"), floatBits(info.pixelSizeX)},
        {QStringLiteral("pixelSizeY"), floatBits(info.pixelSizeY)},
        {QStringLiteral("hasRbi"), static_cast<int>(info.hasRbi)},
        {QStringLiteral("flag"), static_cast<int>(info.flag)},
    };

    if (failed(sensor->queryCalibration()))
        faults.append(fault(QStringLiteral("queryCalibration"), object));
    kv::SensorCalibration calibration = {};
    sensor->getCalibration(&calibration);
    QJsonArray gains;
    QJsonArray offsets;
    // Four channel entries each of gains and offsets, gains widened as unsigned.
    for (int k = 0; k < 4; ++k) {
        gains.append(unsignedValue(calibration.gains[k]));
        offsets.append(calibration.offsets[k]);
    }
    const QJsonObject calibrationObject{
        {QStringLiteral("substrateMv"), unsignedValue(calibration.substrateMv)},
        {QStringLiteral("channels"), unsignedValue(calibration.channels)},
        {QStringLiteral("gains"), gains},
        {QStringLiteral("offsets"), offsets},
        {QStringLiteral("eGain"), floatBits(calibration.eGain)},
    };

    // The eGain of a sensor calibrated by it alone, at the selector the window asks for. A
    // selector the camera refuses stays out of the twin, which then refuses it as well.
    QJsonObject eGains;
    // Asked only when eGainOnlySelector gives a selector for this sensor model. The value is
    // stored under the selector number as text.
    if (const std::optional<int> selector = eGainOnlySelector(info.model)) {
        if (!failed(sensor->queryEGain(0, *selector)))
            eGains.insert(QString::number(*selector), floatBits(sensor->getEGain(0, *selector)));
    }

    QJsonObject settings;
    // Every setting id from 0 to SensorSettingCount - 1 is queried, and a failed query is logged
    // with its id. Only non-zero values are stored, so a zero setting and an absent one read the
    // same in the twin.
    for (int id = 0; id < kv::SensorSettingCount; ++id) {
        if (failed(sensor->querySetting(id)))
            faults.append(fault(QStringLiteral("querySetting"), object, id));
        if (const std::int32_t value = sensor->getSetting(id))
            settings.insert(QString::number(id), value);
    }

    QJsonObject result{{QStringLiteral("info"), infoObject},
                       {QStringLiteral("calibration"), calibrationObject},
                       {QStringLiteral("settings"), settings}};
    if (!eGains.isEmpty())
        result.insert(QStringLiteral("eGain"), eGains);
    return result;
}

}   // namespace

// Accepts exactly "none", "region" or "all", case-sensitive; any other name gives no value.
std::optional<TwinFlash> twinFlashFromName(const QString& name)
{
    if (name == QLatin1String("none"))
        return TwinFlash::None;
    if (name == QLatin1String("region"))
        return TwinFlash::Region;
    if (name == QLatin1String("all"))
        return TwinFlash::All;
    return std::nullopt;
}

// completeBaseName drops only the last suffix: "dir/owner.v2.json" goes with "dir/owner.v2.flash".
QString twinImagePath(const QString& scenarioPath)
{
    const QFileInfo info(scenarioPath);
    const QString name = info.completeBaseName() + QStringLiteral(".flash");
    // A bare file name stays one: "owner.json" goes with "owner.flash", not "./owner.flash".
    if (!scenarioPath.contains(QLatin1Char('/')) && !scenarioPath.contains(QLatin1Char('\\')))
        return name;
    return info.dir().filePath(name);
}

CameraTwin captureCameraTwin(kv::ICamera* camera, CameraConnection connection,
                             const TwinOptions& options, const QString& scenarioPath)
{
    CameraTwin twin;
    // Without a camera the twin carries only the problem; its scenario and image stay empty.
    if (!camera) {
        twin.problem = QStringLiteral("No camera to capture.");
        return twin;
    }
    QJsonArray faults;
    QJsonObject entry;

    entry.insert(QStringLiteral("serial"), readSdkText([camera](char* buffer, int* length) {
                     camera->getSerialNumber(buffer, length);
                 }));
    entry.insert(QStringLiteral("available"), camera->isAvailable());
    entry.insert(QStringLiteral("connectionManager"),
                 kv::interfaceCast<kv::V2::IConnectionManager>(camera) != nullptr);
    auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera);
    entry.insert(QStringLiteral("factory"), factory != nullptr);
    // The model code decides which part of the flash is the update region: read as the update
    // reads it, three times, and the flash's size must agree with it when the flash is captured.
    std::int32_t model = 0;
    // The reader is built even when the factory interface is missing. It is used only inside the
    // branches guarded by factory.
    firmware::FlashReader reader(factory);
    if (factory) {
        QString problem;
        // Without a flash capture, one plain model read suffices. A flash capture needs the
        // trusted reading. Either failure returns before anything else is gathered.
        const std::optional<std::int32_t> trusted = options.flash == TwinFlash::None
                                                      ? firmware::readCameraModel(factory)
                                                      : firmware::trustedCameraModel(factory, reader, &problem);
        if (!trusted) {
            twin.problem = (problem.isEmpty() ? firmware::modelUnreadableText() : problem)
                         + QStringLiteral(" Nothing was saved.");
            return twin;
        }
        model = *trusted;
        entry.insert(QStringLiteral("model"), model);
    }

    if (failed(camera->queryStatus()))
        faults.append(fault(QStringLiteral("queryStatus"), QStringLiteral("camera")));
    if (failed(camera->queryInfo()))
        faults.append(fault(QStringLiteral("queryInfo"), QStringLiteral("camera")));
    kv::CameraInfo info = {};
    camera->getCameraInfo(&info);
    entry.insert(QStringLiteral("firmwareRevision"), unsignedValue(info.firmwareRevision));
    entry.insert(QStringLiteral("wifiRevision"), unsignedValue(info.wifiRevision));
    entry.insert(QStringLiteral("sensorCount"), static_cast<int>(info.sensorCount));

    QJsonArray capabilities;
    // Probes capability numbers 0 to 31 and lists those the camera reports.
    for (int capability = 0; capability < CapabilityProbes; ++capability) {
        if (camera->hasCapability(capability))
            capabilities.append(capability);
    }
    entry.insert(QStringLiteral("capabilities"), capabilities);
    entry.insert(QStringLiteral("connection"), readSdkText([camera](char* buffer, int* length) {
                     camera->getConnectionDetails(buffer, length);
                 }));

    kv::NetworkConfig config = {};
    camera->getNetworkConfig(&config);
    // The passphrase itself is never looked at: only its length, as a placeholder, and the flag.
    const int passphraseLength =
        static_cast<int>(std::min<std::uint32_t>(config.passphraseLength, NetworkPassphraseBytes));
    entry.insert(QStringLiteral("network"),
                 QJsonObject{{QStringLiteral("mode"), config.mode},
                             {QStringLiteral("ssid"), decodeSsid(config)},
                             {QStringLiteral("passphrase"),
                              QString(passphraseLength,
                                      config.isHex ? QLatin1Char('0') : QLatin1Char('x'))},
                             {QStringLiteral("isHex"), config.isHex != 0}});
    wipe(config);

    // Every sensor the window would ask for; a gap stays a gap.
    QJsonArray sensors;
    // A missing sensor leaves a null at its index only when a later sensor exists. With
    // sensorCount 3, a missing sensor 1 gives [s0, null, s2], while a missing sensor 2 gives [s0,
    // s1].
    for (unsigned index = 0; index < info.sensorCount; ++index) {
        if (kv::ISensor* sensor = camera->getSensor(index)) {
            while (sensors.size() < static_cast<int>(index))
                sensors.append(QJsonValue());
            sensors.append(captureSensor(sensor, index, faults));
        }
    }
    entry.insert(QStringLiteral("sensors"), sensors);

    if (kv::IFW* wheel = camera->getFilterWheel()) {
        QJsonObject wheelObject{{QStringLiteral("model"), wheel->getModel()}};
        if (auto* extended = kv::interfaceCast<kv::IFWExtended>(wheel)) {
            QJsonArray names;
            const unsigned count = extended->getWheelCount();
            for (unsigned index = 0; index < count; ++index) {
                const char* name = extended->getWheelName(index);
                // A null wheel name is kept as JSON null, so positions still line up with wheel
                // indices.
                names.append(name ? QJsonValue(QString::fromUtf8(name)) : QJsonValue());
            }
            wheelObject.insert(QStringLiteral("wheels"), names);
        }
        entry.insert(QStringLiteral("filterWheel"), wheelObject);
    }
    if (kv::IAdaptiveOptics* ao = camera->getAdaptiveOptics())
        entry.insert(QStringLiteral("adaptiveOptics"),
                     QJsonObject{{QStringLiteral("model"), ao->getModel()}});

    if (options.flash != TwinFlash::None) {
        if (!factory) {
            twin.problem = QStringLiteral("Camera %1 gives no access to its flash.")
                               .arg(entry.value(QStringLiteral("serial")).toString());
            return twin;
        }
        const firmware::FlashGeometry geometry = firmware::flashGeometryForModel(model);
        const qint64 regionSize = geometry.imageSize;
        // The factory half of a region capture stays erased: it was not read.
        twin.flashImage = QByteArray(static_cast<int>(2 * regionSize), '\xFF');
        const bool all = options.flash == TwinFlash::All;
        const qint64 total = all ? 2 * regionSize : regionSize;
        const std::uint32_t start = all ? 0u : static_cast<std::uint32_t>(regionSize);
        // The progress callback returning false stops the read. With no callback the read runs to
        // the end.
        const QString failure = reader.read(
            start, total, reinterpret_cast<std::uint8_t*>(twin.flashImage.data() + start),
            [&](std::int64_t done) { return !options.progress || options.progress(done, total); });
        // stopped is checked before the failure text, so an interruption is reported as such and
        // not as a read error.
        if (reader.stopped())
            twin.problem = QStringLiteral("Interrupted.");
        else if (!failure.isEmpty())
            twin.problem = QStringLiteral("Could not read the camera's flash at address 0x%1: %2")
                               .arg(QString::number(reader.failedAddress(), 16)
                                        .toUpper()
                                        .rightJustified(8, QLatin1Char('0')),
                                    failure);
        // On any problem the image is dropped, so saveCameraTwin never writes a partial flash.
        if (!twin.problem.isEmpty()) {
            twin.flashImage.clear();
            return twin;
        }
        // Only the image's file name is recorded: the image is expected next to the scenario.
        entry.insert(QStringLiteral("flash"),
                     QJsonObject{{QStringLiteral("image"),
                                  QFileInfo(twinImagePath(scenarioPath)).fileName()}});
    }
    if (!faults.isEmpty())
        entry.insert(QStringLiteral("faults"), faults);

    // A valid capturedAt is used as given, otherwise the current UTC time; either way it is
    // written in UTC.
    const QDateTime at = options.capturedAt.isValid() ? options.capturedAt
                                                      : QDateTime::currentDateTimeUtc();
    twin.scenario.insert(QStringLiteral("capturedBy"),
                         QJsonObject{{QStringLiteral("program"), options.programVersion},
                                     {QStringLiteral("time"),
                                      at.toUTC().toString(Qt::ISODate)},
                                     {QStringLiteral("sdkLibrary"), options.sdkLibraryPath}});
    // The camera's entry goes, as a one-element array, under its connection's name.
    twin.scenario.insert(connectionName(connection), QJsonArray{entry});
    return twin;
}

// The image is written before the scenario, so a failed image write returns before any scenario
// names it. An empty string means both writes succeeded.
QString saveCameraTwin(const CameraTwin& twin, const QString& scenarioPath)
{
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target only on commit. A short
        // write or a failed commit leaves any earlier file in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
            || !file.commit())
            return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        return QString();
    };
    if (!twin.flashImage.isEmpty()) {
        const QString imagePath = twinImagePath(scenarioPath);
        // A status file left by an earlier replay of another image would unlock this one.
        QFile::remove(imagePath + QStringLiteral(".status"));
        const QString problem = write(imagePath, twin.flashImage);
        if (!problem.isEmpty())
            return problem;
    }
    // The scenario is written as indented JSON.
    return write(scenarioPath, QJsonDocument(twin.scenario).toJson());
}
