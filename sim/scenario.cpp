// SPDX-License-Identifier: GPL-3.0-or-later
#include "scenario.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// These bounds are held as long long so that `integer()` can take signed and unsigned 32-bit
// limits through one parameter type; UInt32Max would not fit an int32.
constexpr long long Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr long long Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr long long UInt32Max = std::numeric_limits<std::uint32_t>::max();

// Thrown inside the reader only; parseScenario turns it into a reported problem.
struct Bad {
    // A dotted path to the offending value, such as "usb[0].sensors[1].info.pixelsX", built with
    // `member()` and `element()`.
    QString key;
    // The text shown after the key; `problemLine()` joins the two into the message.
    QString problem;
};

// Names the JSON type for messages. QJsonObject::value on a missing key yields Undefined, which
// reads as "nothing".
QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// An empty parent key gives the bare name, so top-level keys read "usb" and not ".usb".
QString member(const QString& key, const QString& name)
{
    return key.isEmpty() ? name : key + QLatin1Char('.') + name;
}

// For example, key "usb" and index 2 give "usb[2]".
QString element(const QString& key, int index)
{
    return key + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// A decimal integer written the one way it is printed ("1", "-3"): "01", " 1" and "+1" would
// otherwise all name entry 1 and silently overwrite each other.
bool canonicalInteger(const QString& text, int* value)
{
    // toInt fails on text that is not a number or does not fit an int, leaving ok false. Comparing
    // with the printed form then rejects "01", " 1" and "+1": each parses to 1, but
    // QString::number(1) is "1". "-3" passes because it prints back unchanged.
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && text == QString::number(*value);
}

// Lists longer than this are mistakes, and each entry costs memory and time at every query.
constexpr int MaxListEntries = 64;
// This matches the 0 to 255 range that "sensorCount" accepts.
constexpr int MaxSensors = 255;

// Walks a parsed scenario object top-down and builds a Scenario. Any hard error throws Bad, which
// stops the whole read. Unknown keys only append a warning and are skipped.
class Reader {
public:
    // warnings may be null, in which case unknown keys pass without any report. baseDir_ is the
    // directory that relative flash image paths are resolved against.
    Reader(QString baseDir, QList<ScenarioProblem>* warnings)
        : baseDir_(std::move(baseDir)), warnings_(warnings)
    {
    }

    // Both lists are optional, so an empty root object yields a Scenario with no cameras and empty
    // usb and network lists.
    Scenario scenario(const QJsonObject& root)
    {
        Scenario result;
        // "capturedBy" says which program captured a camera twin, and when: for people only.
        checkKeys(root, QString(), {"usb", "network", "capturedBy"});
        // The usb list is read first, so its cameras take the lowest indexes in result.cameras.
        // Network cameras are appended after them, and both lists index into that one shared
        // vector.
        cameraList(root, QStringLiteral("usb"), &result, &result.usb);
        cameraList(root, QStringLiteral("network"), &result, &result.network);
        return result;
    }

private:
    // Each key of the object is compared against every known name. The comparison is
    // case-sensitive, so "Serial" is warned about as unknown and then ignored.
    void checkKeys(const QJsonObject& object, const QString& key,
                   std::initializer_list<const char*> known)
    {
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool isKnown = false;
            for (const char* name : known)
                isKnown = isKnown || it.key() == QLatin1String(name);
            // An unknown key never fails the read, which is why typos surface only through the
            // warnings list.
            if (!isKnown && warnings_)
                warnings_->append({member(key, it.key()), QStringLiteral("unknown key, skipped")});
        }
    }

    // The helpers `object()`, `array()`, `boolean()` and `text()` either return the value in the
    // expected type or throw Bad naming the key and the type actually found.
    static QJsonObject object(const QJsonValue& value, const QString& key)
    {
        if (!value.isObject())
            throw Bad{key, QStringLiteral("expected an object, got %1").arg(typeName(value))};
        return value.toObject();
    }

    static QJsonArray array(const QJsonValue& value, const QString& key)
    {
        if (!value.isArray())
            throw Bad{key, QStringLiteral("expected an array, got %1").arg(typeName(value))};
        return value.toArray();
    }

    // Returns a JSON number as a whole value within [min, max]. QJsonValue holds every number as a
    // double, so the checks are made on that double.
    static long long integer(const QJsonValue& value, const QString& key, long long min,
                             long long max)
    {
        if (!value.isDouble())
            throw Bad{key, QStringLiteral("expected an integer, got %1").arg(typeName(value))};
        const double number = value.toDouble();
        // Rejects fractions and non-finite values. For example, 2.5 gives "expected an integer,
        // got 2.5".
        if (!std::isfinite(number) || number != std::floor(number))
            throw Bad{key, QStringLiteral("expected an integer, got %1").arg(number)};
        // The limits are converted to double for the comparison. Values below 1e18 print in full,
        // and larger ones in 'g' form. For example, 4294967296 against 0 to UInt32Max reads
        // "4294967296 is out of range (0 to 4294967295)".
        if (number < static_cast<double>(min) || number > static_cast<double>(max))
            throw Bad{key, QStringLiteral("%1 is out of range (%2 to %3)")
                               .arg(std::fabs(number) < 1e18 ? QString::number(number, 'f', 0)
                                                             : QString::number(number, 'g', 6))
                               .arg(min)
                               .arg(max)};
        // This cast is exact: the value is whole and lies within the limits, which all fit a long
        // long.
        return static_cast<long long>(number);
    }

    static bool boolean(const QJsonValue& value, const QString& key)
    {
        if (!value.isBool())
            throw Bad{key, QStringLiteral("expected true or false, got %1").arg(typeName(value))};
        return value.toBool();
    }

    // Returns the string as UTF-8 bytes. A maxBytes of -1, the default, means no limit.
    static QByteArray text(const QJsonValue& value, const QString& key, int maxBytes = -1)
    {
        if (!value.isString())
            throw Bad{key, QStringLiteral("expected a string, got %1").arg(typeName(value))};
        QByteArray bytes = value.toString().toUtf8();
        // A NUL would cut the text short wherever it is used as a C string (a path most of all).
        if (bytes.contains('\0'))
            throw Bad{key, QStringLiteral("contains a NUL character")};
        // The limit counts UTF-8 bytes, not characters; "é" counts as 2 bytes.
        if (maxBytes >= 0 && bytes.size() > maxBytes)
            throw Bad{key, QStringLiteral("is %1 bytes long, at most %2 fit")
                               .arg(bytes.size())
                               .arg(maxBytes)};
        return bytes;
    }

    // A single-precision number, given as a number or as its bit pattern ("0xFFFFFFFF").
    static std::uint32_t floatBits(const QJsonValue& value, const QString& key)
    {
        if (value.isString()) {
            // "0x" and 1 to 8 hexadecimal digits, nothing else: no sign, no spaces.
            const QString pattern = value.toString();
            static const QRegularExpression form(QStringLiteral("^0[xX][0-9A-Fa-f]{1,8}$"));
            bool ok = form.match(pattern).hasMatch();
            // At most 8 hexadecimal digits follow "0x", so the value always fits 32 bits and the
            // cast below loses nothing. For example, "0xFFFFFFFF" yields the bits 0xFFFFFFFF
            // unchanged. This form lets a scenario give any bit pattern, including ones that no
            // finite JSON number converts to.
            const qulonglong bits = ok ? pattern.mid(2).toULongLong(&ok, 16) : 0;
            if (!ok)
                throw Bad{key, QStringLiteral("expected a number or a bit pattern such as "
                                              "\"0xFFFFFFFF\", got \"%1\"")
                                   .arg(pattern)};
            return static_cast<std::uint32_t>(bits);
        }
        if (!value.isDouble())
            throw Bad{key, QStringLiteral("expected a number, got %1").arg(typeName(value))};
        const double number = value.toDouble();
        // A number whose magnitude exceeds the largest finite float is refused, for example 1e39.
        // Smaller numbers are rounded to the nearest float by the cast.
        if (std::fabs(number) > std::numeric_limits<float>::max())
            throw Bad{key, QStringLiteral("%1 does not fit a single-precision number").arg(number)};
        const float single = static_cast<float>(number);
        std::uint32_t bits = 0;
        // memcpy copies the float's object representation into an integer without any conversion,
        // so the returned bits are exactly those of the float.
        std::memcpy(&bits, &single, sizeof bits);
        return bits;
    }

    // Goes through `floatBits()` so that a float field accepts the same two forms, a number or a
    // bit pattern. The bits are then copied back into a float.
    static float floatValue(const QJsonValue& value, const QString& key)
    {
        const std::uint32_t bits = floatBits(value, key);
        float single = 0;
        std::memcpy(&single, &bits, sizeof single);
        return single;
    }

    // A byte-wide flag: true/false or 0 to 255.
    static std::uint8_t flagByte(const QJsonValue& value, const QString& key)
    {
        // true maps to 1 and false to 0. Any other value must be a whole number from 0 to 255.
        if (value.isBool())
            return value.toBool() ? 1 : 0;
        return static_cast<std::uint8_t>(integer(value, key, 0, 255));
    }

    // Reads root[key] into list, where each slot holds an index into scenario->cameras or -1. For
    // example, [{"serial":"A"}, null, {"sameAs":0}] appends one camera and gives the list [0, -1,
    // 0].
    void cameraList(const QJsonObject& root, const QString& key, Scenario* scenario,
                    std::vector<int>* list)
    {
        // A missing list leaves the vector empty, and that is not an error.
        if (!root.contains(key))
            return;
        const QJsonArray entries = array(root.value(key), key);
        // The whole list is refused before any entry is read, so a list that is too long adds no
        // cameras.
        if (entries.size() > MaxListEntries)
            throw Bad{key, QStringLiteral("%1 entries, at most %2 are simulated")
                               .arg(entries.size())
                               .arg(MaxListEntries)};
        for (int i = 0; i < entries.size(); ++i) {
            const QString entryKey = element(key, i);
            const QJsonValue entry = entries.at(i);
            // A null entry keeps its position as -1, so later entries keep their indexes and
            // "sameAs" can still count on them.
            if (entry.isNull()) {
                list->push_back(-1);
                continue;
            }
            const QJsonObject fields = object(entry, entryKey);
            if (fields.contains(QLatin1String("sameAs"))) {
                // The same camera object again, as an SDK may report a camera twice.
                checkKeys(fields, entryKey, {"sameAs"});
                const QString sameKey = member(entryKey, QStringLiteral("sameAs"));
                // Any key other than "sameAs" in this entry only draws a warning and is ignored;
                // the entry is nothing but the reference.
                const int earlier = static_cast<int>(integer(fields.value(QLatin1String("sameAs")),
                                                             sameKey, 0, Int32Max));
                // The entry must point backwards. The list already holds one slot for each of the
                // i earlier entries, so the `at()` calls below stay in range.
                if (earlier >= i)
                    throw Bad{sameKey, QStringLiteral("%1 is not an earlier entry of this list").arg(earlier)};
                // A reference to a null slot is refused. With [null, {"sameAs":0}], the message
                // reads "entry 0 holds no camera".
                if (list->at(static_cast<std::size_t>(earlier)) < 0)
                    throw Bad{sameKey, QStringLiteral("entry %1 holds no camera").arg(earlier)};
                list->push_back(list->at(static_cast<std::size_t>(earlier)));
                continue;
            }
            // Each new camera gets the next index in the shared vector, and that index is recorded
            // in this list's slot.
            scenario->cameras.push_back(camera(fields, entryKey));
            list->push_back(static_cast<int>(scenario->cameras.size()) - 1);
        }
    }

    // Builds one camera from its object. Every key except "serial" is optional, and an absent key
    // leaves the field as CameraSpec sets it.
    CameraSpec camera(const QJsonObject& fields, const QString& key)
    {
        checkKeys(fields, key,
                  {"serial", "available", "connectionManager", "factory", "model",
                   "firmwareRevision", "wifiRevision", "sensorCount", "capabilities",
                   "connection", "sensors", "filterWheel", "adaptiveOptics", "network", "flash",
                   "latencyUs", "busyReads", "programBusyReads", "silentRefusals", "faults"});
        CameraSpec camera;
        auto has = [&](const char* name) { return fields.contains(QLatin1String(name)); };
        auto value = [&](const char* name) { return fields.value(QLatin1String(name)); };
        auto keyOf = [&](const char* name) { return member(key, QLatin1String(name)); };

        // "serial" is the only key whose absence fails the read.
        if (!has("serial"))
            throw Bad{keyOf("serial"), QStringLiteral("required key is missing")};
        camera.serial = text(value("serial"), keyOf("serial"));
        if (has("available"))
            camera.available = boolean(value("available"), keyOf("available"));
        if (has("connectionManager"))
            camera.connectionManager = boolean(value("connectionManager"), keyOf("connectionManager"));
        if (has("factory"))
            camera.factory = boolean(value("factory"), keyOf("factory"));
        if (has("model"))
            camera.model = static_cast<std::int32_t>(integer(value("model"), keyOf("model"), Int32Min, Int32Max));
        if (has("firmwareRevision"))
            camera.firmwareRevision = static_cast<std::uint32_t>(
                integer(value("firmwareRevision"), keyOf("firmwareRevision"), 0, UInt32Max));
        if (has("wifiRevision"))
            camera.wifiRevision = static_cast<std::uint32_t>(
                integer(value("wifiRevision"), keyOf("wifiRevision"), 0, UInt32Max));
        // Each capability is checked separately, so an error names its exact slot, such as
        // "usb[0].capabilities[3]".
        if (has("capabilities")) {
            const QJsonArray list = array(value("capabilities"), keyOf("capabilities"));
            for (int i = 0; i < list.size(); ++i)
                camera.capabilities.push_back(static_cast<int>(
                    integer(list.at(i), element(keyOf("capabilities"), i), Int32Min, Int32Max)));
        }
        if (has("connection"))
            camera.connection = text(value("connection"), keyOf("connection"));
        if (has("sensors")) {
            const QJsonArray list = array(value("sensors"), keyOf("sensors"));
            // The limit is checked before any sensor is parsed.
            if (list.size() > MaxSensors)
                throw Bad{keyOf("sensors"), QStringLiteral("more than %1 sensors").arg(MaxSensors)};
            for (int i = 0; i < list.size(); ++i) {
                // A null sensor keeps its slot as an empty entry, so later sensors keep their
                // indexes and fault targets such as "sensor2" still count from zero.
                if (list.at(i).isNull())
                    camera.sensors.emplace_back();
                else
                    camera.sensors.emplace_back(sensor(list.at(i), element(keyOf("sensors"), i)));
            }
        }
        // This must follow the sensors block, because the default counts every sensor slot, null
        // ones included. For example, sensors [{}, null] with no "sensorCount" gives 2. An
        // explicit count is taken as given and need not match the list.
        if (has("sensorCount")) {
            camera.sensorCount = static_cast<int>(integer(value("sensorCount"), keyOf("sensorCount"), 0, 255));
        } else {
            camera.sensorCount = static_cast<int>(camera.sensors.size());
        }
        // null here means the same as leaving the key out.
        if (has("filterWheel") && !value("filterWheel").isNull())
            camera.filterWheel = filterWheel(value("filterWheel"), keyOf("filterWheel"));
        if (has("adaptiveOptics") && !value("adaptiveOptics").isNull()) {
            const QString aoKey = keyOf("adaptiveOptics");
            const QJsonObject ao = object(value("adaptiveOptics"), aoKey);
            checkKeys(ao, aoKey, {"model"});
            // Only "model" is read; an empty object still gives the camera an adaptive optics
            // unit.
            UnitSpec unit;
            if (ao.contains(QLatin1String("model")))
                unit.model = static_cast<int>(integer(ao.value(QLatin1String("model")),
                                                      member(aoKey, QStringLiteral("model")),
                                                      Int32Min, Int32Max));
            camera.adaptiveOptics = unit;
        }
        if (has("network"))
            camera.network = network(value("network"), keyOf("network"));
        // The four flash keys are read in a fixed order whatever order the JSON lists them in, so
        // a scenario with several errors always reports the same one.
        if (has("flash")) {
            const QString flashKey = keyOf("flash");
            const QJsonObject flash = object(value("flash"), flashKey);
            checkKeys(flash, flashKey, {"image", "pastEnd", "factoryLength", "factoryHoles"});
            if (flash.contains(QLatin1String("pastEnd"))) {
                const QString endKey = member(flashKey, QStringLiteral("pastEnd"));
                const QByteArray mode = text(flash.value(QLatin1String("pastEnd")), endKey);
                if (mode != "fail" && mode != "wrap")
                    throw Bad{endKey, QStringLiteral("'%1' is neither fail nor wrap")
                                          .arg(QString::fromUtf8(mode))};
                // Only the two words are accepted. Without "pastEnd", flashWraps stays as
                // CameraSpec sets it.
                camera.flashWraps = mode == "wrap";
            }
            if (flash.contains(QLatin1String("factoryLength")))
                camera.factoryLength = static_cast<std::uint32_t>(
                    integer(flash.value(QLatin1String("factoryLength")),
                            member(flashKey, QStringLiteral("factoryLength")), 0, UInt32Max));
            // Each hole is exactly [start, length], both read as unsigned 32-bit values and stored
            // in the order listed.
            if (flash.contains(QLatin1String("factoryHoles"))) {
                const QString holesKey = member(flashKey, QStringLiteral("factoryHoles"));
                const QJsonArray holes = array(flash.value(QLatin1String("factoryHoles")), holesKey);
                for (int i = 0; i < holes.size(); ++i) {
                    const QString holeKey = element(holesKey, i);
                    const QJsonArray hole = array(holes.at(i), holeKey);
                    if (hole.size() != 2)
                        throw Bad{holeKey, QStringLiteral("a hole is [start, length]")};
                    camera.factoryHoles.emplace_back(
                        static_cast<std::uint32_t>(integer(hole.at(0), element(holeKey, 0), 0, UInt32Max)),
                        static_cast<std::uint32_t>(integer(hole.at(1), element(holeKey, 1), 0, UInt32Max)));
                }
            }
            // The key path is stored on the camera before the path is read, and it is set whenever
            // "image" is present.
            if (flash.contains(QLatin1String("image"))) {
                camera.flashImageKey = member(flashKey, QStringLiteral("image"));
                const QString path = QString::fromUtf8(
                    text(flash.value(QLatin1String("image")), camera.flashImageKey));
                if (path.isEmpty())
                    throw Bad{camera.flashImageKey, QStringLiteral("the path is empty")};
                // A relative path is resolved against baseDir_, and an absolute one is kept.
                // cleanPath folds "." and "..": with baseDir "/s/t" and the path "../x.bin", the
                // result is "/s/x.bin".
                camera.flashImage = QDir::cleanPath(QDir(baseDir_).absoluteFilePath(path));
            }
        }
        if (has("latencyUs"))
            camera.latencyUs = integer(value("latencyUs"), keyOf("latencyUs"), 0, 10'000'000);
        if (has("busyReads"))
            camera.busyReads = static_cast<int>(integer(value("busyReads"), keyOf("busyReads"), 0, 1'000'000));
        if (has("programBusyReads"))
            camera.programBusyReads = static_cast<int>(
                integer(value("programBusyReads"), keyOf("programBusyReads"), 0, 1'000'000));
        if (has("silentRefusals"))
            camera.silentRefusals = boolean(value("silentRefusals"), keyOf("silentRefusals"));
        // Faults are read last because `fault()` checks sensor indexes against camera.sensors,
        // which must be complete by then.
        if (has("faults")) {
            const QJsonArray list = array(value("faults"), keyOf("faults"));
            for (int i = 0; i < list.size(); ++i)
                camera.faults.push_back(fault(list.at(i), element(keyOf("faults"), i), camera.sensors));
        }
        return camera;
    }

    // Builds one sensor. "info" is read before "overscan" because the overscan defaults copy the
    // sensor's pixel sizes.
    SensorSpec sensor(const QJsonValue& value, const QString& key)
    {
        const QJsonObject fields = object(value, key);
        checkKeys(fields, key, {"info", "calibration", "eGain", "settings", "overscan"});
        SensorSpec sensor;
        if (fields.contains(QLatin1String("info")))
            sensorInfo(fields.value(QLatin1String("info")), member(key, QStringLiteral("info")), &sensor.info);
        // Naming "overscan" at all turns it on. Each missing size falls back to the visible size
        // from info. For example, info.pixelsX 1024 and {"pixelsX":1040} give overscan 1040 by
        // info.pixelsY.
        if (fields.contains(QLatin1String("overscan"))) {
            const QString oKey = member(key, QStringLiteral("overscan"));
            const QJsonObject overscan = object(fields.value(QLatin1String("overscan")), oKey);
            checkKeys(overscan, oKey, {"pixelsX", "pixelsY"});
            sensor.hasOverscanPixels = true;
            sensor.overscanPixelsX = sensor.info.pixelsX;
            sensor.overscanPixelsY = sensor.info.pixelsY;
            if (overscan.contains(QLatin1String("pixelsX")))
                sensor.overscanPixelsX = static_cast<std::uint32_t>(integer(
                    overscan.value(QLatin1String("pixelsX")), member(oKey, QStringLiteral("pixelsX")), 0, UInt32Max));
            if (overscan.contains(QLatin1String("pixelsY")))
                sensor.overscanPixelsY = static_cast<std::uint32_t>(integer(
                    overscan.value(QLatin1String("pixelsY")), member(oKey, QStringLiteral("pixelsY")), 0, UInt32Max));
        }
        if (fields.contains(QLatin1String("calibration")))
            calibration(fields.value(QLatin1String("calibration")),
                        member(key, QStringLiteral("calibration")), &sensor.calibration);
        if (fields.contains(QLatin1String("eGain"))) {
            const QString eKey = member(key, QStringLiteral("eGain"));
            const QJsonObject gains = object(fields.value(QLatin1String("eGain")), eKey);
            // The keys of "eGain" are selectors and the values are float bit patterns, stored raw.
            for (auto it = gains.begin(); it != gains.end(); ++it) {
                const QString entryKey = member(eKey, it.key());
                int selector = 0;
                // Canonical form makes each key name exactly one selector. Without it, "1" and
                // "01" would both write sensor.eGain[1], and whichever came second would win
                // silently.
                if (!canonicalInteger(it.key(), &selector))
                    throw Bad{entryKey, QStringLiteral("a selector must be a decimal integer "
                                                       "without sign, spaces or leading zeros")};
                sensor.eGain[selector] = floatBits(it.value(), entryKey);
            }
        }
        if (fields.contains(QLatin1String("settings"))) {
            const QString sKey = member(key, QStringLiteral("settings"));
            const QJsonObject settings = object(fields.value(QLatin1String("settings")), sKey);
            for (auto it = settings.begin(); it != settings.end(); ++it) {
                const QString entryKey = member(sKey, it.key());
                int id = 0;
                // The id indexes the fixed settings array, so it is checked against
                // kv::SensorSettingCount before use.
                if (!canonicalInteger(it.key(), &id) || id < 0 || id >= kv::SensorSettingCount)
                    throw Bad{entryKey, QStringLiteral("a setting id must be 0 to %1, written "
                                                       "without sign, spaces or leading zeros")
                                            .arg(kv::SensorSettingCount - 1)};
                sensor.settings[static_cast<std::size_t>(id)] =
                    static_cast<std::int32_t>(integer(it.value(), entryKey, Int32Min, Int32Max));
            }
        }
        return sensor;
    }

    // Writes only the fields whose keys are present, so missing keys keep whatever *info already
    // held.
    void sensorInfo(const QJsonValue& value, const QString& key, kv::SensorInfo* info)
    {
        const QJsonObject fields = object(value, key);
        checkKeys(fields, key,
                  {"id", "model", "pixelsX", "pixelsY", "readoutModes", "filterType", "frameType",
                   "pixelSizeX", "pixelSizeY", "coolerMin", "coolerMax", "maxBinX", "maxBinY",
                   "hasRbi", "flag"});
        // The four lambdas share one pattern: skip the field if its key is absent, otherwise parse
        // the value with the matching type check and key path.
        auto u32 = [&](const char* name, std::uint32_t* field) {
            if (fields.contains(QLatin1String(name)))
                *field = static_cast<std::uint32_t>(integer(fields.value(QLatin1String(name)),
                                                            member(key, QLatin1String(name)), 0, UInt32Max));
        };
        auto i32 = [&](const char* name, std::int32_t* field) {
            if (fields.contains(QLatin1String(name)))
                *field = static_cast<std::int32_t>(integer(fields.value(QLatin1String(name)),
                                                           member(key, QLatin1String(name)), Int32Min, Int32Max));
        };
        auto f32 = [&](const char* name, float* field) {
            if (fields.contains(QLatin1String(name)))
                *field = floatValue(fields.value(QLatin1String(name)), member(key, QLatin1String(name)));
        };
        auto byte = [&](const char* name, std::uint8_t* field) {
            if (fields.contains(QLatin1String(name)))
                *field = flagByte(fields.value(QLatin1String(name)), member(key, QLatin1String(name)));
        };
        u32("id", &info->id);
        i32("model", &info->model);
        u32("pixelsX", &info->pixelsX);
        u32("pixelsY", &info->pixelsY);
        u32("readoutModes", &info->readoutModes);
        i32("filterType", &info->filterType);
        i32("frameType", &info->frameType);
        f32("pixelSizeX", &info->pixelSizeX);
        f32("pixelSizeY", &info->pixelSizeY);
        i32("coolerMin", &info->coolerMin);
        i32("coolerMax", &info->coolerMax);
        u32("maxBinX", &info->maxBinX);
        u32("maxBinY", &info->maxBinY);
        byte("hasRbi", &info->hasRbi);
        byte("flag", &info->flag);
    }

    // Fills *record field by field. Absent keys leave their fields untouched.
    void calibration(const QJsonValue& value, const QString& key, kv::SensorCalibration* record)
    {
        const QJsonObject fields = object(value, key);
        checkKeys(fields, key, {"substrateMv", "channels", "gains", "offsets", "eGain"});
        auto has = [&](const char* name) { return fields.contains(QLatin1String(name)); };
        auto keyOf = [&](const char* name) { return member(key, QLatin1String(name)); };
        if (has("substrateMv"))
            record->substrateMv = static_cast<std::uint32_t>(
                integer(fields.value(QLatin1String("substrateMv")), keyOf("substrateMv"), 0, UInt32Max));
        if (has("channels"))
            record->channels = static_cast<std::uint32_t>(
                integer(fields.value(QLatin1String("channels")), keyOf("channels"), 0, UInt32Max));
        // Writes up to four values into the front of a fixed array; any later elements are left
        // untouched. For example, "gains": [10, 20] sets gains[0] and gains[1] only. target is the
        // array decayed to a pointer, and remove_pointer_t recovers the element type for the cast
        // after the range check.
        auto fourOf = [&](const char* name, long long min, long long max, auto* target) {
            if (!has(name))
                return;
            const QJsonArray list = array(fields.value(QLatin1String(name)), keyOf(name));
            if (list.size() > 4)
                throw Bad{keyOf(name), QStringLiteral("at most 4 values fit, got %1").arg(list.size())};
            for (int i = 0; i < list.size(); ++i)
                target[i] = static_cast<std::remove_pointer_t<decltype(target)>>(
                    integer(list.at(i), element(keyOf(name), i), min, max));
        };
        fourOf("gains", 0, UInt32Max, record->gains);
        fourOf("offsets", Int32Min, Int32Max, record->offsets);
        if (has("eGain"))
            record->eGain = floatValue(fields.value(QLatin1String("eGain")), keyOf("eGain"));
    }

    // Returns a wheel spec with only the keys given.
    WheelSpec filterWheel(const QJsonValue& value, const QString& key)
    {
        const QJsonObject fields = object(value, key);
        checkKeys(fields, key, {"model", "wheels"});
        WheelSpec wheel;
        if (fields.contains(QLatin1String("model")))
            wheel.model = static_cast<int>(integer(fields.value(QLatin1String("model")),
                                                   member(key, QStringLiteral("model")), Int32Min, Int32Max));
        if (fields.contains(QLatin1String("wheels"))) {
            const QString wKey = member(key, QStringLiteral("wheels"));
            const QJsonArray names = array(fields.value(QLatin1String("wheels")), wKey);
            // Any "wheels" array, even an empty one, marks the wheel as extended.
            wheel.extended = true;
            for (int i = 0; i < names.size(); ++i) {
                // A null name keeps its position as a default-constructed entry, so later wheels
                // keep their indexes.
                if (names.at(i).isNull())
                    wheel.names.emplace_back();
                else
                    wheel.names.emplace_back(text(names.at(i), element(wKey, i)));
            }
        }
        return wheel;
    }

    // Fills a fixed-layout kv::NetworkConfig. The `{}` zero-initialises it, so unset fields and
    // unused buffer bytes stay zero.
    kv::NetworkConfig network(const QJsonValue& value, const QString& key)
    {
        const QJsonObject fields = object(value, key);
        checkKeys(fields, key, {"mode", "ssid", "passphrase", "isHex"});
        kv::NetworkConfig config{};
        if (fields.contains(QLatin1String("mode")))
            config.mode = static_cast<std::int32_t>(integer(fields.value(QLatin1String("mode")),
                                                            member(key, QStringLiteral("mode")), Int32Min, Int32Max));
        if (fields.contains(QLatin1String("ssid"))) {
            // The limit is the byte size of the buffer itself, so the copy below always fits. A
            // text that fills the buffer exactly has no room for a terminating zero, and its
            // length lives in ssidLength instead.
            const QByteArray ssid = text(fields.value(QLatin1String("ssid")),
                                         member(key, QStringLiteral("ssid")), sizeof config.ssid);
            std::memcpy(config.ssid, ssid.constData(), static_cast<std::size_t>(ssid.size()));
            config.ssidLength = static_cast<std::uint32_t>(ssid.size());
        }
        if (fields.contains(QLatin1String("passphrase"))) {
            const QByteArray pass = text(fields.value(QLatin1String("passphrase")),
                                         member(key, QStringLiteral("passphrase")), sizeof config.passphrase);
            std::memcpy(config.passphrase, pass.constData(), static_cast<std::size_t>(pass.size()));
            config.passphraseLength = static_cast<std::uint32_t>(pass.size());
        }
        if (fields.contains(QLatin1String("isHex")))
            config.isHex = boolean(fields.value(QLatin1String("isHex")), member(key, QStringLiteral("isHex"))) ? 1 : 0;
        return config;
    }

    // Builds one injected fault. "op" and "effect" are required. The operation's table entry,
    // found by `findOperation()`, decides which objects, arguments and effects are allowed.
    FaultSpec fault(const QJsonValue& value, const QString& key,
                    const std::vector<std::optional<SensorSpec>>& sensors)
    {
        const QJsonObject fields = object(value, key);
        checkKeys(fields, key, {"op", "object", "nth", "arg", "effect", "reconnectAfterMs", "reconnectAfterCalls"});
        FaultSpec fault;
        const QString opKey = member(key, QStringLiteral("op"));
        if (!fields.contains(QLatin1String("op")))
            throw Bad{opKey, QStringLiteral("required key is missing")};
        fault.op = text(fields.value(QLatin1String("op")), opKey);
        // The lookup matches the UTF-8 bytes of "op" exactly.
        const OperationInfo* op = findOperation(fault.op);
        if (!op)
            throw Bad{opKey, QStringLiteral("no SDK operation of a camera is called \"%1\"")
                                 .arg(QString::fromUtf8(fault.op))};
        // Without an "object" key, the fault applies to every kind of object the operation exists
        // on.
        fault.objects = op->objects;
        if (fields.contains(QLatin1String("object"))) {
            const QString objectKey = member(key, QStringLiteral("object"));
            const QString name = QString::fromUtf8(text(fields.value(QLatin1String("object")), objectKey));
            unsigned kind = 0;
            if (name == QLatin1String("camera")) {
                kind = CameraObject;
            } else if (name == QLatin1String("fw")) {
                kind = WheelObject;
            } else if (name == QLatin1String("ao")) {
                kind = AoObject;
            } else if (name == QLatin1String("sensor")) {
                kind = SensorObject;
            } else if (name.startsWith(QLatin1String("sensor"))) {
                bool ok = false;
                const int index = name.mid(6).toInt(&ok);
                if (ok && index >= 0 && name.mid(6) == QString::number(index)) {
                    kind = SensorObject;
                    fault.sensorIndex = index;
                }
            }
            if (kind == 0)
                throw Bad{objectKey, QStringLiteral("expected \"camera\", \"sensor\", \"sensor<i>\", "
                                                    "\"fw\" or \"ao\", got \"%1\"")
                                         .arg(name)};
            // A fault on a sensor that is not there could never fire.
            if (fault.sensorIndex >= 0
                && (static_cast<std::size_t>(fault.sensorIndex) >= sensors.size()
                    || !sensors[static_cast<std::size_t>(fault.sensorIndex)]))
                throw Bad{objectKey, QStringLiteral("the camera has no sensor %1").arg(fault.sensorIndex)};
            // The chosen kind must be one the operation is defined on, tested as a bit of
            // op->objects.
            if (!(op->objects & kind))
                throw Bad{objectKey, QStringLiteral("a %1 has no operation %2")
                                         .arg(name, QString::fromUtf8(fault.op))};
            // An explicit object narrows the fault to that single kind.
            fault.objects = kind;
        }
        // nth counts from 1, so 0 or a negative value is out of range.
        if (fields.contains(QLatin1String("nth")))
            fault.nth = static_cast<int>(integer(fields.value(QLatin1String("nth")),
                                                 member(key, QStringLiteral("nth")), 1, Int32Max));
        if (fields.contains(QLatin1String("arg"))) {
            const QString argKey = member(key, QStringLiteral("arg"));
            if (!op->numericFirstArg)
                throw Bad{argKey, QStringLiteral("%1 has no numeric first argument")
                                      .arg(QString::fromUtf8(fault.op))};
            fault.hasArg = true;
            // The range spans both int32 and uint32, so the first argument can be written as
            // either a signed or an unsigned 32-bit value. For example, -1 and 4294967295 are both
            // accepted.
            fault.arg = integer(fields.value(QLatin1String("arg")), argKey, Int32Min, UInt32Max);
        }
        const QString effectKey = member(key, QStringLiteral("effect"));
        if (!fields.contains(QLatin1String("effect")))
            throw Bad{effectKey, QStringLiteral("required key is missing")};
        const QByteArray effect = text(fields.value(QLatin1String("effect")), effectKey);
        if (effect == "fail") {
            fault.effect = FaultEffect::Fail;
        } else if (effect == "ignore") {
            fault.effect = FaultEffect::Ignore;
        } else if (effect == "corrupt") {
            // Each effect is checked against what the operation can do. "corrupt" needs data that
            // the operation reads, and "lostReply" needs a result that could be lost.
            if (!op->corruptible)
                throw Bad{effectKey, QStringLiteral("%1 reads nothing that could be corrupted")
                                         .arg(QString::fromUtf8(fault.op))};
            fault.effect = FaultEffect::Corrupt;
        } else if (effect == "lostReply") {
            if (!op->returnsResult)
                throw Bad{effectKey, QStringLiteral("%1 returns no result that could be lost")
                                         .arg(QString::fromUtf8(fault.op))};
            fault.effect = FaultEffect::LostReply;
        } else if (effect == "crash") {
            fault.effect = FaultEffect::Crash;
        } else if (effect == "disconnect") {
            fault.effect = FaultEffect::Disconnect;
        } else {
            throw Bad{effectKey, QStringLiteral("expected \"fail\", \"ignore\", \"corrupt\", \"lostReply\", "
                                                "\"crash\" or \"disconnect\", got \"%1\"")
                                     .arg(QString::fromUtf8(effect))};
        }
        if (fields.contains(QLatin1String("reconnectAfterMs"))) {
            const QString reconnectKey = member(key, QStringLiteral("reconnectAfterMs"));
            if (fault.effect != FaultEffect::Disconnect)
                throw Bad{reconnectKey, QStringLiteral("only a disconnect reconnects")};
            fault.reconnectAfterMs = static_cast<int>(
                integer(fields.value(QLatin1String("reconnectAfterMs")), reconnectKey, 0, 86'400'000));
        }
        if (fields.contains(QLatin1String("reconnectAfterCalls"))) {
            const QString reconnectKey = member(key, QStringLiteral("reconnectAfterCalls"));
            if (fault.effect != FaultEffect::Disconnect)
                throw Bad{reconnectKey, QStringLiteral("only a disconnect reconnects")};
            // This relies on "reconnectAfterMs" being handled just above whatever the JSON key
            // order is. A non-negative value read there means both keys were given.
            if (fault.reconnectAfterMs >= 0)
                throw Bad{reconnectKey, QStringLiteral("a disconnect reconnects after a time or "
                                                       "after calls, not both")};
            fault.reconnectAfterCalls = static_cast<int>(integer(
                fields.value(QLatin1String("reconnectAfterCalls")), reconnectKey, 0, 1'000'000'000));
        }
        return fault;
    }

    QString baseDir_;
    QList<ScenarioProblem>* warnings_;
};

}   // namespace

// Returns the scenario, or nullopt with *problem set. problem must be non-null, and it is written
// only on failure. warnings may be null. Unknown-key warnings appended before a failure stay in
// the list.
std::optional<Scenario> parseScenario(const QByteArray& json, const QString& baseDir,
                                      QList<ScenarioProblem>* warnings, ScenarioProblem* problem)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // QJsonDocument returns a null document when parsing fails. The message carries Qt's error
    // text and the byte offset.
    if (document.isNull()) {
        *problem = {QStringLiteral("(document)"),
                    QStringLiteral("not valid JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset)};
        return std::nullopt;
    }
    if (!document.isObject()) {
        *problem = {QStringLiteral("(document)"), QStringLiteral("expected an object at the top level")};
        return std::nullopt;
    }
    // A Bad thrown anywhere in the reader ends the whole read. Only the first hard problem is
    // reported, and the partly built Scenario is discarded.
    try {
        return Reader(baseDir, warnings).scenario(document.object());
    } catch (const Bad& bad) {
        *problem = {bad.key, bad.problem};
    }
    return std::nullopt;
}

// Formats one problem as "kvapi simulator: <source>: <key>: <problem>". For example: "kvapi
// simulator: s.json: usb[0].serial: expected a string, got a number".
QString problemLine(const QString& source, const ScenarioProblem& problem)
{
    // The multi-argument `arg()` substitutes all three values in one pass, so a "%1" inside the
    // source or a quoted text is not replaced again.
    QString line = QStringLiteral("kvapi simulator: %1: %2: %3").arg(source, problem.key, problem.problem);
    // One problem, one line, whatever the texts quoted in it hold.
    line.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return line;
}
