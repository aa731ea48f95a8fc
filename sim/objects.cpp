// SPDX-License-Identifier: GPL-3.0-or-later
#include "objects.h"

#include "process.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// The text of every injected failure that faultResult reports.
const char* const SimulatedFailure = "Simulated failure";

// Copies text into a caller's buffer of *length bytes: at most *length - 1 bytes of text, cut at a
// UTF-8 character boundary, and the terminating zero byte. Never writes past the buffer.
void copyText(const QByteArray& text, char* buffer, const int* length)
{
    // A null buffer or length, or a length of zero or less, leaves everything untouched: there is
    // no room even for the zero byte.
    if (!buffer || !length || *length <= 0)
        return;
    int count = std::min(text.size(), *length - 1);
    // Backs off while the first byte left out is a UTF-8 continuation byte (10xxxxxx), so no
    // character is cut in two. Example: "aé" is 61 C3 A9; with *length 3, count starts at 2,
    // text[2] is A9, so count drops to 1 and only "a" is copied.
    while (count > 0 && count < text.size() && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80)
        --count;
    std::memcpy(buffer, text.constData(), static_cast<std::size_t>(count));
    buffer[count] = '\0';
}

// The serial goes through Trace::escaped and the suffix is appended. Cameras pass an empty suffix,
// and the result becomes the root of their devices' trace names, such as serial/sensor0.
QByteArray objectName(const QByteArray& serial, const char* suffix)
{
    return Trace::escaped(serial) + suffix;
}

}   // namespace

// ---- results ---------------------------------------------------------------------------------

SimResult::SimResult(ResultPool& pool, bool success, QByteArray text)
    : pool_(pool), success_(success), text_(std::move(text))
{
}

const char* SimResult::getErrorText()
{
    // Success results carry an empty text rather than none.
    return text_.constData();
}

int SimResult::getStatus()
{
    // FailureStatus is the single status given for every failure, whatever its text.
    return success_ ? kv::ResultSuccess : ResultPool::FailureStatus;
}

void SimResult::release()
{
    // Frees this object: nothing may touch it afterwards.
    pool_.release(this);
}

kv::IResult* ResultPool::make(bool success, const char* text)
{
    // A null text becomes an empty one. The pool owns the result, keyed by its own address, until
    // release removes it; the caller only receives raw->face().
    auto result = std::make_unique<SimResult>(*this, success, QByteArray(text ? text : ""));
    SimResult* raw = result.get();
    live_.emplace(raw, std::move(result));
    return raw->face();
}

void ResultPool::release(SimResult* result)
{
    // Erasing the entry destroys the result; an address the pool does not hold changes nothing.
    live_.erase(result);
}

// ---- calls -----------------------------------------------------------------------------------

Device::Device(SimCamera& camera, ObjectKind kind, int index, QByteArray traceName)
    : camera_(camera), kind_(kind), index_(index), traceName_(std::move(traceName))
{
}

Device::~Device() = default;

void Device::traceReserved(const char* name)
{
    // The call is made and dropped at once. Its destructor writes the trace line, ends the process
    // on a Crash fault and waits out the latency, and its constructor may match any fault,
    // Disconnect included.
    Call call(*this, name);
}

Call::Call(Device& device, const char* operation, std::initializer_list<long long> arguments)
    : device_(device), operation_(operation), start_(std::chrono::steady_clock::now())
{
    // Arguments are formatted only when a trace is being written.
    if (tracing())
        arguments_ = Trace::numbers(arguments);
    const bool hasArg = arguments.size() > 0;
    SimCamera& camera = device.owner();
    // Faults are matched on the operation, the device's kind and index, and the first argument
    // only, when there is one.
    const FaultSpec* fault = camera.faults().match(operation, device.kind(), device.index(), hasArg,
                                                   hasArg ? *arguments.begin() : 0);
    // Asked before a Disconnect below takes effect, so the disconnecting call itself uses up none
    // of the calls until reconnection. answering() counts calls and may reconnect, and it is
    // called here once for each Call.
    const bool answering = camera.answering();
    if (fault) {
        switch (fault->effect) {
        case FaultEffect::Crash:
            // The host dies whether or not the camera answered.
            crash_ = true;
            break;
        case FaultEffect::Disconnect:
            // The camera goes away from now on, and this call already fails along with it.
            camera.disconnect(fault->reconnectAfterMs, fault->reconnectAfterCalls);
            effect_ = FaultEffect::Fail;
            break;
        default:
            // Every other effect is kept for the method to act on through effect().
            effect_ = fault->effect;
            break;
        }
    }
    // A camera that is gone answers nothing, whatever else was meant to happen to the call.
    if (!answering)
        effect_ = FaultEffect::Fail;
}

Call::~Call()
{
    // The trace line comes first, so even a crashing call leaves its line before the process ends.
    device_.owner().context().trace.write(device_.traceName(), operation_, arguments_, outcome_);
    // Everything the call changed has reached the system by now: the flash image and its status
    // file are written with plain writes, the trace unbuffered.
    if (crash_)
        endProcessAtOnce();
    // Latency counts from the start of the call, so the call's own time is part of it: with 500 µs
    // and a call that took 120 µs, the loop waits about 380 µs more.
    const long long latency = device_.owner().latencyUs();
    if (latency > 0) {
        // A busy wait: sleeping would overshoot short latencies by far more than they last.
        const auto end = start_ + std::chrono::microseconds(latency);
        while (std::chrono::steady_clock::now() < end) {
        }
    }
}

bool Call::tracing() const
{
    return device_.owner().context().trace.enabled();
}

kv::IResult* Call::result(const char* error)
{
    // The camera did what it was told, but the program never hears so.
    if (!error && effect_ == FaultEffect::LostReply)
        error = "Simulated lost reply";
    // outcome_ is what the destructor writes to the trace, so a lost reply is traced as an error
    // even though the change was made.
    outcome_ = error ? "error" : "ok";
    // The result comes from the pool in the owning camera's context, and it is a success exactly
    // when no error text remains.
    return device_.owner().context().results.make(error == nullptr, error);
}

kv::IResult* Call::faultResult()
{
    // An Ignore fault answers success without the method having done anything; every other
    // skipping effect fails with the same text.
    return result(effect_ == FaultEffect::Ignore ? nullptr : SimulatedFailure);
}

// ---- sensors ---------------------------------------------------------------------------------

SimSensor::SimSensor(SimCamera& camera, int index, const SensorSpec& spec)
    : Device(camera, SensorObject, index,
             camera.traceName() + "/sensor" + QByteArray::number(index)),
      spec_(spec)
{
}

void SimSensor::reserved0() { traceReserved("reserved0"); }
void SimSensor::reserved6() { traceReserved("reserved6"); }
void SimSensor::reserved7() { traceReserved("reserved7"); }
void SimSensor::reserved12() { traceReserved("reserved12"); }

void SimSensor::getInfo(kv::SensorInfo* info)
{
    Call call(*this, "getInfo");
    // Ignore leaves the caller's record untouched; Fail clears it to zeros.
    if (!info || call.effect() == FaultEffect::Ignore)
        return;
    if (call.effect() == FaultEffect::Fail) {
        *info = kv::SensorInfo{};
        return;
    }
    *info = spec_.info;
    // Overscan adds the covered columns and rows to the frame.
    if (spec_.hasOverscanPixels && spec_.settings[kv::Overscan] != 0) {
        info->pixelsX = spec_.overscanPixelsX;
        info->pixelsY = spec_.overscanPixelsY;
    }
}

std::uint32_t SimSensor::getEGain(int unit, int selector)
{
    Call call(*this, "getEGain", {unit, selector});
    // Only unit 0 has eGains. Another unit, an unknown selector or any fault gives 0.
    if (call.effect() != FaultEffect::None || unit != 0)
        return 0;
    const auto it = spec_.eGain.find(selector);
    return it == spec_.eGain.end() ? 0 : it->second;
}

void SimSensor::getCalibration(kv::SensorCalibration* calibration)
{
    Call call(*this, "getCalibration");
    if (!calibration || call.effect() == FaultEffect::Ignore)
        return;
    *calibration = call.effect() == FaultEffect::Fail ? kv::SensorCalibration{} : spec_.calibration;
}

kv::SensorSettings* SimSensor::getSettings(kv::SensorSettings* record)
{
    Call call(*this, "getSettings");
    // The record is cleared first, so every fault, Ignore included, hands back zeros; the same
    // pointer is returned.
    kv::SensorSettings& settings = *record;
    settings = kv::SensorSettings{};
    if (call.effect() != FaultEffect::None)
        return record;
    settings.rbiPreflashDuration = spec_.settings[kv::RbiPreflashDuration];
    settings.rbiPreflashFlushes = spec_.settings[kv::RbiPreflashFlushes];
    // The two byte-wide fields hold the low byte of their setting.
    settings.overscan = static_cast<std::uint8_t>(spec_.settings[kv::Overscan]);
    // Example: a Defog setting of 0x1234 reads back as 0x34.
    settings.defog = static_cast<std::uint8_t>(spec_.settings[kv::Defog]);
    return record;
}

std::int32_t SimSensor::getSetting(int id)
{
    Call call(*this, "getSetting", {id});
    // An invalid id or any fault returns 0, the same as a setting of 0.
    if (call.effect() != FaultEffect::None || !validId(id))
        return 0;
    return spec_.settings[static_cast<std::size_t>(id)];
}

kv::IResult* SimSensor::queryInfo()
{
    Call call(*this, "queryInfo");
    if (call.skips())
        return call.faultResult();
    return call.result(nullptr);
}

kv::IResult* SimSensor::querySetting(int id)
{
    Call call(*this, "querySetting", {id});
    if (call.skips())
        return call.faultResult();
    return call.result(validId(id) ? nullptr : "No such setting");
}

kv::IResult* SimSensor::queryEGain(int unit, int selector)
{
    Call call(*this, "queryEGain", {unit, selector});
    if (call.skips())
        return call.faultResult();
    // This is the same test getEGain makes: unit 0 and a selector present in the eGain table.
    const bool known = unit == 0 && spec_.eGain.count(selector) > 0;
    return call.result(known ? nullptr : "No eGain for this selector");
}

kv::IResult* SimSensor::queryCalibration()
{
    Call call(*this, "queryCalibration");
    if (call.skips())
        return call.faultResult();
    return call.result(nullptr);
}

kv::IResult* SimSensor::setSetting(int id, int value)
{
    Call call(*this, "setSetting", {id, value});
    if (call.skips())
        return call.faultResult();
    // An invalid id changes nothing. A valid one is kept, and later getSetting, getSettings and,
    // for Overscan, getInfo calls see the new value.
    if (!validId(id))
        return call.result("No such setting");
    spec_.settings[static_cast<std::size_t>(id)] = value;
    return call.result(nullptr);
}

// ---- filter wheels and adaptive optics -------------------------------------------------------

SimWheel::SimWheel(SimCamera& camera, const WheelSpec& spec)
    : Device(camera, WheelObject, 0, camera.traceName() + "/fw"), spec_(spec)
{
}

void SimWheel::reserved0() { traceReserved("reserved0"); }
void SimWheel::reserved1() { traceReserved("reserved1"); }
void SimWheel::reserved2() { traceReserved("reserved2"); }
void SimWheel::reserved3() { traceReserved("reserved3"); }

int SimWheel::getModel()
{
    Call call(*this, "getModel");
    // Any fault, Ignore included, reports model 0.
    return call.effect() == FaultEffect::None ? spec_.model : 0;
}

void SimExtendedWheel::reserved0() { traceReserved("reserved0"); }
void SimExtendedWheel::reserved1() { traceReserved("reserved1"); }
void SimExtendedWheel::reserved2() { traceReserved("reserved2"); }
void SimExtendedWheel::reserved3() { traceReserved("reserved3"); }
void SimExtendedWheel::reserved4() { traceReserved("reserved4"); }
void SimExtendedWheel::reserved5() { traceReserved("reserved5"); }
void SimExtendedWheel::reserved6() { traceReserved("reserved6"); }
void SimExtendedWheel::reserved8() { traceReserved("reserved8"); }
void SimExtendedWheel::reserved9() { traceReserved("reserved9"); }

unsigned int SimExtendedWheel::getWheelCount()
{
    Call call(*this, "getWheelCount");
    // The count is the number of name slots, empty ones included.
    return call.effect() == FaultEffect::None ? static_cast<unsigned>(spec_.names.size()) : 0;
}

const char* SimExtendedWheel::getWheelName(unsigned int index)
{
    Call call(*this, "getWheelName", {index});
    // A slot may hold no name; that slot and any index past the end both give null.
    if (call.effect() != FaultEffect::None || index >= spec_.names.size() || !spec_.names[index])
        return nullptr;
    return spec_.names[index]->constData();
}

SimAdaptiveOptics::SimAdaptiveOptics(SimCamera& camera, const UnitSpec& spec)
    : Device(camera, AoObject, 0, camera.traceName() + "/ao"), spec_(spec)
{
}

void SimAdaptiveOptics::reserved0() { traceReserved("reserved0"); }
void SimAdaptiveOptics::reserved1() { traceReserved("reserved1"); }
void SimAdaptiveOptics::reserved2() { traceReserved("reserved2"); }
void SimAdaptiveOptics::reserved3() { traceReserved("reserved3"); }
void SimAdaptiveOptics::reserved4() { traceReserved("reserved4"); }
void SimAdaptiveOptics::reserved5() { traceReserved("reserved5"); }

int SimAdaptiveOptics::getModel()
{
    Call call(*this, "getModel");
    return call.effect() == FaultEffect::None ? spec_.model : 0;
}

// ---- cameras ---------------------------------------------------------------------------------

SimCamera::SimCamera(GatewayContext& context, const CameraSpec& spec)
    : Device(*this, CameraObject, 0, objectName(spec.serial, "")),
      context_(context),
      spec_(spec),
      faults_(spec.faults),
      network_(spec.network),
      flash_(Flash::sizeForModel(spec.model),
             {spec.busyReads, spec.programBusyReads, spec.silentRefusals, spec.flashWraps,
              spec.factoryLength, spec.factoryHoles})
{
    // Empty sensor slots stay as null entries, so each sensor keeps its scenario index and
    // getSensor answers null for a gap. The flash above took the spec's fields in Behaviour's
    // order: busyReads as eraseBusyReads, then programBusyReads, silentRefusals, flashWraps as
    // wrapPastEnd, factoryLength and factoryHoles.
    for (std::size_t i = 0; i < spec_.sensors.size(); ++i) {
        if (spec_.sensors[i])
            sensors_.push_back(std::make_unique<SimSensor>(*this, static_cast<int>(i), *spec_.sensors[i]));
        else
            sensors_.push_back(nullptr);
    }
    if (spec_.filterWheel) {
        // The spec's extended flag chooses the wheel class; both kinds are held through wheel_.
        if (spec_.filterWheel->extended)
            wheel_ = std::make_unique<SimExtendedWheel>(*this, *spec_.filterWheel);
        else
            wheel_ = std::make_unique<SimWheel>(*this, *spec_.filterWheel);
    }
    if (spec_.adaptiveOptics)
        ao_ = std::make_unique<SimAdaptiveOptics>(*this, *spec_.adaptiveOptics);
}

SimCamera::~SimCamera() = default;

void SimCamera::disconnect(int reconnectAfterMs, int reconnectAfterCalls)
{
    disconnected_ = true;
    // A negative value means no reconnection by that measure; with both negative the camera stays
    // gone for good.
    reconnects_ = reconnectAfterMs >= 0 || reconnectAfterCalls >= 0;
    // When a call count is given it decides alone, because answering() looks at the time only
    // while the count is negative.
    callsUntilReconnect_ = reconnectAfterCalls;
    if (reconnectAfterMs >= 0)
        reconnectAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(reconnectAfterMs);
}

bool SimCamera::answering()
{
    if (!disconnected_)
        return true;
    if (!reconnects_)
        return false;
    // Example with reconnectAfterCalls 2: the next two calls fail while the count falls to 0, and
    // the third reconnects and is answered.
    if (callsUntilReconnect_ > 0) {
        --callsUntilReconnect_;
        return false;
    }
    // Only a time limit is left: calls fail until reconnectAt_ has passed.
    if (callsUntilReconnect_ < 0 && std::chrono::steady_clock::now() < reconnectAt_)
        return false;
    // Reconnecting is a power cycle: the flash stops being busy and the last status and read data
    // are cleared, while contents and protection stay.
    disconnected_ = false;
    flash_.powerCycle();
    lastStatus_ = 0;
    std::memset(lastRead_, 0, sizeof lastRead_);
    return true;
}

bool SimCamera::attachFlashImage(QString* error)
{
    // With no image file the flash stays in memory and attaching succeeds.
    return spec_.flashImage.isEmpty() || flash_.attachImage(spec_.flashImage, error);
}

void SimCamera::reserved0() { traceReserved("reserved0"); }
void SimCamera::reserved3() { traceReserved("reserved3"); }
void SimCamera::reserved5() { traceReserved("reserved5"); }
void SimCamera::reserved6() { traceReserved("reserved6"); }
void SimCamera::reserved10() { traceReserved("reserved10"); }
void SimCamera::reserved12() { traceReserved("reserved12"); }
void SimCamera::reserved16() { traceReserved("reserved16"); }

bool SimCamera::isAvailable()
{
    Call call(*this, "isAvailable");
    // An unavailable camera and any fault both read as not available.
    return call.effect() == FaultEffect::None && spec_.available;
}

kv::IResult* SimCamera::queryInfo()
{
    Call call(*this, "queryInfo");
    if (call.skips())
        return call.faultResult();
    return call.result(nullptr);
}

kv::IResult* SimCamera::queryStatus()
{
    Call call(*this, "queryStatus");
    if (call.skips())
        return call.faultResult();
    return call.result(nullptr);
}

kv::IResult* SimCamera::setNetworkConfig(const kv::NetworkConfig* config)
{
    Call call(*this, "setNetworkConfig");
    // Arguments are traced before the fault check, so a faulted call still shows what it was
    // given.
    if (config && call.tracing()) {
        // Mode, SSID, passphrase length and Hex flag: the passphrase itself never reaches the trace.
        const int ssidBytes = static_cast<int>(std::min<std::uint32_t>(config->ssidLength, sizeof config->ssid));
        // The SSID is quoted with at most the array's length, so a larger ssidLength cannot read
        // past ssid; the check below then refuses it.
        call.setArguments(QByteArray::number(config->mode) + ','
                          + Trace::quoted(QByteArray(config->ssid, ssidBytes)) + ','
                          + QByteArray::number(config->passphraseLength) + ','
                          + QByteArray::number(config->isHex));
    }
    if (call.skips())
        return call.faultResult();
    // Checked in this order: a missing config, an SSID length over its array, a passphrase length
    // over its array. The stored config changes only when all three pass.
    if (!config)
        return call.result("No network configuration given");
    if (config->ssidLength > sizeof config->ssid)
        return call.result("SSID too long");
    if (config->passphraseLength > sizeof config->passphrase)
        return call.result("Passphrase too long");
    // Stored whole, passphrase included, and handed back as it is by getNetworkConfig.
    network_ = *config;
    return call.result(nullptr);
}

void SimCamera::getCameraInfo(kv::CameraInfo* info)
{
    Call call(*this, "getCameraInfo");
    if (!info || call.effect() == FaultEffect::Ignore)
        return;
    *info = kv::CameraInfo{};
    // The record is cleared before the Fail check, so Fail gives zeros and only Ignore leaves it
    // as it was.
    if (call.effect() == FaultEffect::Fail)
        return;
    info->firmwareRevision = spec_.firmwareRevision;
    info->wifiRevision = spec_.wifiRevision;
    // sensorCount keeps only its low byte.
    info->sensorCount = static_cast<std::uint8_t>(spec_.sensorCount);
}

void SimCamera::getSerialNumber(char* buffer, int* length)
{
    // The traced argument is the buffer length the caller offered, or 0 when it gave none.
    Call call(*this, "getSerialNumber", {length ? *length : 0});
    // Fail copies an empty text, which leaves just the zero byte; Ignore leaves the buffer as it
    // was.
    if (call.effect() != FaultEffect::Ignore)
        copyText(call.effect() == FaultEffect::Fail ? QByteArray() : spec_.serial, buffer, length);
}

void SimCamera::getConnectionDetails(char* buffer, int* length)
{
    Call call(*this, "getConnectionDetails", {length ? *length : 0});
    if (call.effect() != FaultEffect::Ignore)
        copyText(call.effect() == FaultEffect::Fail ? QByteArray() : spec_.connection, buffer, length);
}

bool SimCamera::hasCapability(int capability)
{
    Call call(*this, "hasCapability", {capability});
    // A capability is present when it appears anywhere in the spec's list; any fault hides it.
    return call.effect() == FaultEffect::None
        && std::find(spec_.capabilities.begin(), spec_.capabilities.end(), capability)
               != spec_.capabilities.end();
}

void SimCamera::getNetworkConfig(kv::NetworkConfig* config)
{
    Call call(*this, "getNetworkConfig");
    if (!config || call.effect() == FaultEffect::Ignore)
        return;
    *config = call.effect() == FaultEffect::Fail ? kv::NetworkConfig{} : network_;
}

kv::ISensor* SimCamera::getSensor(unsigned int index)
{
    Call call(*this, "getSensor", {index});
    // Null for any fault, an index past the list or an empty sensor slot.
    if (call.effect() != FaultEffect::None || index >= sensors_.size() || !sensors_[index])
        return nullptr;
    return sensors_[index]->face();
}

kv::IAdaptiveOptics* SimCamera::getAdaptiveOptics()
{
    Call call(*this, "getAdaptiveOptics");
    return call.effect() == FaultEffect::None && ao_ ? ao_->face() : nullptr;
}

kv::IFW* SimCamera::getFilterWheel()
{
    Call call(*this, "getFilterWheel");
    return call.effect() == FaultEffect::None && wheel_ ? wheel_->face() : nullptr;
}

void SimCamera::connectionReserved0()
{
    traceReserved("reserved0");
}

void SimCamera::setActive(bool active)
{
    Call call(*this, "setActive", {active ? 1 : 0});
    // Any fault, Ignore included, keeps the previous state.
    if (call.effect() == FaultEffect::None)
        active_ = active;
}

void SimCamera::factoryReserved(int position)
{
    static const char* const names[] = {
        "reserved0", "reserved1", "reserved2", "reserved3", "reserved4", "reserved5",
        "reserved6", "reserved7", "reserved8", "reserved9", "reserved10", "reserved11",
        "reserved12", "reserved13", "reserved14", "reserved15", "reserved16", "reserved17",
        "reserved18", "reserved19", "reserved20", "reserved21", "reserved22", "reserved23",
        "reserved24", "reserved25"};
    // position indexes the 26 names, reserved0 to reserved25.
    traceReserved(names[position]);
}

std::int32_t SimCamera::getCameraModel()
{
    Call call(*this, "getCameraModel");
    return call.effect() == FaultEffect::None ? spec_.model : 0;
}

kv::IResult* SimCamera::readFlashStatus()
{
    Call call(*this, "readFlashStatus");
    if (call.skips())
        return call.faultResult();
    // Each read uses up one busy read, and its value is kept for getFlashStatus.
    lastStatus_ = flash_.readStatus();
    // A Corrupt fault flips the busy bit of the kept value, so 0x01 becomes 0x00 and a busy part
    // reads as idle.
    if (call.effect() == FaultEffect::Corrupt)
        lastStatus_ ^= Flash::StatusBusy;
    return call.result(nullptr);
}

kv::IResult* SimCamera::flashCommand(int command, int argument)
{
    Call call(*this, "flashCommand", {command, argument});
    if (call.skips())
        return call.faultResult();
    // Only a status write, whose argument is the protection value, and a sector erase, whose
    // argument is the sector, are known. The flash's error text becomes the result's text.
    switch (command) {
    case kv::Factory::FlashCommandWriteStatus:
        return call.result(flash_.writeStatus(argument));
    case kv::Factory::FlashCommandEraseSector:
        return call.result(flash_.eraseSector(argument));
    default:
        return call.result("Unknown flash command");
    }
}

int SimCamera::getFlashStatus()
{
    Call call(*this, "getFlashStatus");
    switch (call.effect()) {
    case FaultEffect::None: return lastStatus_;
    // Corrupt flips the busy bit again on the way out, so a Corrupt here on top of one at
    // readFlashStatus gives back the true value.
    case FaultEffect::Corrupt: return lastStatus_ ^ Flash::StatusBusy;
    default: return 0;
    }
}

kv::IResult* SimCamera::readFlash(std::uint8_t length, std::uint32_t address)
{
    Call call(*this, "readFlash", {length, address});
    if (call.skips())
        return call.faultResult();
    // Too long a read is refused before the flash is touched.
    if (length > kv::Factory::FlashMaxRead)
        return call.result("Read longer than 104 bytes");
    // Zeroed so that the bytes past length reach lastRead_ as zeros, not as what an earlier read
    // left.
    std::uint8_t data[kv::Factory::FlashMaxRead] = {};
    // A failed read leaves lastRead_ as the previous read left it. Wrapping past the end, when the
    // behaviour asks for it, happens inside Flash::read.
    if (const char* error = flash_.read(address, length, data))
        return call.result(error);
    std::memcpy(lastRead_, data, sizeof lastRead_);
    // Corrupt flips the lowest bit of the first byte, and only when there is a first byte.
    if (call.effect() == FaultEffect::Corrupt && length > 0)
        lastRead_[0] ^= 0x01;
    return call.result(nullptr);
}

kv::IResult* SimCamera::writeFlash(std::uint32_t address, const std::uint8_t* data, std::uint8_t length)
{
    Call call(*this, "writeFlash", {address, length});
    if (call.skips())
        return call.faultResult();
    if (length > kv::Factory::FlashMaxWrite)
        return call.result("Write longer than 64 bytes");
    // Programming only clears bits, and the flash refuses a null data pointer with a nonzero
    // length.
    return call.result(flash_.program(address, data, length));
}

void SimCamera::getFlashReadData(std::uint8_t* buffer)
{
    Call call(*this, "getFlashReadData");
    if (!buffer || call.effect() == FaultEffect::Ignore)
        return;
    // Fail zeros the whole buffer, while Ignore leaves it untouched.
    if (call.effect() == FaultEffect::Fail) {
        std::memset(buffer, 0, sizeof lastRead_);
        return;
    }
    std::memcpy(buffer, lastRead_, sizeof lastRead_);
    // A Corrupt here on top of one at readFlash restores the first byte's bit.
    if (call.effect() == FaultEffect::Corrupt)
        buffer[0] ^= 0x01;
}

// ---- gateway ---------------------------------------------------------------------------------

SimGateway::SimGateway(const QString& tracePath) : context_(tracePath) { }

SimGateway::~SimGateway() = default;

bool SimGateway::build(const Scenario& scenario, ScenarioProblem* problem)
{
    // Cameras are built into this local list and reach the gateway only when all succeed, so a
    // failed build leaves the gateway's lists as they were.
    std::vector<std::unique_ptr<SimCamera>> cameras;
    // Image files in use, by their canonical path (links resolved), and the key that named each:
    // two cameras writing one file would each overwrite what the other programmed.
    std::map<QString, QString> images;
    auto identity = [](const QString& path) {
        // A file that does not exist yet has no canonical path and is compared by the path as
        // written.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? path : canonical;
    };
    for (const CameraSpec& spec : scenario.cameras) {
        if (!spec.flashImage.isEmpty()) {
            // The check comes before the camera is made, so a second camera never opens an image
            // that is already taken.
            const auto other = images.find(identity(spec.flashImage));
            if (other != images.end()) {
                *problem = {spec.flashImageKey,
                            QStringLiteral("the same image file as %1").arg(other->second)};
                return false;
            }
        }
        std::unique_ptr<SimCamera> camera;
        // The class follows which of the two parts the spec asks for: both, one or neither.
        if (spec.connectionManager && spec.factory)
            camera = std::make_unique<CameraWith<ConnectionPart, FactoryPart>>(context_, spec);
        else if (spec.connectionManager)
            camera = std::make_unique<CameraWith<ConnectionPart>>(context_, spec);
        else if (spec.factory)
            camera = std::make_unique<CameraWith<FactoryPart>>(context_, spec);
        else
            camera = std::make_unique<CameraWith<>>(context_, spec);
        QString error;
        if (!camera->attachFlashImage(&error)) {
            *problem = {spec.flashImageKey, error};
            return false;
        }
        // Recorded only after attaching, by which time a created file exists and has its canonical
        // path.
        if (!spec.flashImage.isEmpty())
            images.emplace(identity(spec.flashImage), spec.flashImageKey);
        cameras.push_back(std::move(camera));
    }
    auto entries = [&](const std::vector<int>& list) {
        std::vector<SimCamera*> result;
        // A negative index leaves an empty slot, which getUsbCamera and getNetworkCamera answer
        // with null.
        for (int index : list)
            result.push_back(index < 0 ? nullptr : cameras[static_cast<std::size_t>(index)].get());
        return result;
    };
    usb_ = entries(scenario.usb);
    network_ = entries(scenario.network);
    // usb_ and network_ point into the cameras that cameras_ now owns; moving the list of
    // unique_ptrs leaves those cameras where they are.
    cameras_ = std::move(cameras);
    return true;
}

void SimGateway::trace(const char* operation, const QByteArray& arguments)
{
    context_.trace.write("gateway", operation, arguments);
}

void SimGateway::reserved0() { trace("reserved0"); }
void SimGateway::reserved1() { trace("reserved1"); }
void SimGateway::reserved2() { trace("reserved2"); }
void SimGateway::reserved7() { trace("reserved7"); }
void SimGateway::reserved9() { trace("reserved9"); }

void SimGateway::queryUsbCameras()
{
    trace("queryUsbCameras");
    // The count becomes the whole USB list, empty slots included, and getUsbCamera hands out only
    // indices below it.
    usbVisible_ = usb_.size();
}

unsigned int SimGateway::getUsbCameraCount()
{
    trace("getUsbCameraCount");
    return static_cast<unsigned>(usbVisible_);
}

kv::ICamera* SimGateway::getUsbCamera(unsigned int index)
{
    // The index is formatted only when tracing.
    if (context_.trace.enabled())
        trace("getUsbCamera", QByteArray::number(index));
    return index < usbVisible_ && usb_[index] ? usb_[index]->face() : nullptr;
}

void SimGateway::queryNetworkCameras()
{
    trace("queryNetworkCameras");
    // As for USB: getNetworkCamera hands out only indices below the count fixed here.
    networkVisible_ = network_.size();
}

unsigned int SimGateway::getNetworkCameraCount()
{
    trace("getNetworkCameraCount");
    return static_cast<unsigned>(networkVisible_);
}

kv::ICamera* SimGateway::getNetworkCamera(unsigned int index)
{
    if (context_.trace.enabled())
        trace("getNetworkCamera", QByteArray::number(index));
    return index < networkVisible_ && network_[index] ? network_[index]->face() : nullptr;
}

void SimGateway::setLogLevel(int scope, int level)
{
    // The scope only reaches the trace; the level is kept whatever the scope.
    if (context_.trace.enabled())
        trace("setLogLevel", Trace::numbers({scope, level}));
    logLevel_ = level;
}
