// SPDX-License-Identifier: GPL-3.0-or-later
// A reference camera SDK library built with a Microsoft-ABI compiler (Clang for
// x86_64-pc-windows-msvc, linked by lld-link), freestanding: no C or C++ run-time, so its
// objects are made by placement new when the gateway is created, and its few Windows calls go
// straight to kernel32. Its objects are plain C++ classes derived from kv.h's interfaces: their
// tables of operations, the by-value record and the run-time type records in front of the tables
// are exactly what Microsoft's compiler makes, which is what the program must read.
//
// It holds two cameras: "REF-USB-1" on USB (model 4, one sensor, an extended filter wheel, the
// connection-manager and factory interfaces, an 8 MiB flash) and "REF-NET-2" on the network
// (model 1, two sensors, a plain filter wheel, the factory interface only, a 2 MiB flash).
// With KVREF_FLASH_DIR set, each flash is read from <dir>\<serial>.flash when the gateway is
// created and written back when it is deleted, so that one run of the program sees what the run
// before it programmed.
//
// Besides the two exports it exports referenceOddity(n): objects whose records must make a
// lookup fail (an interface twice over, a private one, a virtual one, and forged records).

#include "sdk/kv.h"

// ---- what a freestanding Microsoft-ABI module must supply itself -----------------------------

extern "C" {
// The Microsoft toolchain refers to _fltused from any module using floating point, and the tables
// of abstract classes refer to _purecall; with no C run-time the module defines both itself.
int _fltused = 0;
int __cdecl _purecall() { return 0; }

// The compiler may emit calls to memset and memcpy for zeroing and copying records, so the module
// supplies byte-by-byte versions; the code also uses them directly for flash contents.
void* memset(void* destination, int value, size_t length)
{
    auto* bytes = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(value);
    return destination;
}

void* memcpy(void* destination, const void* source, size_t length)
{
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    for (size_t i = 0; i < length; ++i)
        to[i] = from[i];
    return destination;
}

// The few kernel32 functions used, as the import library names them.
__declspec(dllimport) unsigned long __stdcall GetEnvironmentVariableW(const wchar_t*, wchar_t*,
                                                                      unsigned long);
// Declared by hand with dllimport and stdcall since no Windows header is included; calls go
// through the module's import table.
__declspec(dllimport) void* __stdcall CreateFileW(const wchar_t*, unsigned long, unsigned long,
                                                  void*, unsigned long, unsigned long, void*);
__declspec(dllimport) int __stdcall ReadFile(void*, void*, unsigned long, unsigned long*, void*);
__declspec(dllimport) int __stdcall WriteFile(void*, const void*, unsigned long, unsigned long*,
                                              void*);
__declspec(dllimport) int __stdcall CloseHandle(void*);
}

// The type records point at type_info's table; nothing here calls through it.
extern "C" const void* const type_info_vftable[1] = {nullptr};
#pragma comment(linker, "/alternatename:??_7type_info@@6B@=type_info_vftable")

// Placement new, declared here because no standard header is included; every object in the module
// is built this way into static storage.
inline void* operator new(size_t, void* place) noexcept
{
    return place;
}

namespace {

constexpr unsigned kMiB = 1024 * 1024;
// Erase unit: sector n covers n times 64 KiB up to the next sector, so the 8 MiB flash has 128
// sectors and the 2 MiB flash 32.
constexpr unsigned kSectorSize = 64 * 1024;

void copyText(char* buffer, int* length, const char* text)
{
    if (!length)
        return;
    int size = 0;
    while (text[size])
        ++size;
    if (buffer && *length > 0) {
        const int n = size < *length - 1 ? size : *length - 1;
        memcpy(buffer, text, static_cast<size_t>(n));
        buffer[n] = 0;
    }
    *length = size;
}

// ---- results ---------------------------------------------------------------------------------

class Result final : public kv::IResult {
public:
    const char* getErrorText() override { return text_; }
    void reserved1() override { }
    void reserved2() override { }
    // Success means the error text is empty; any error text gives status 1.
    int getStatus() override { return text_[0] ? 1 : kv::ResultSuccess; }
    // Release only marks the slot free; the object stays in static storage for the next result.
    void release() override { inUse_ = false; }

    // Claims the slot for a new result; a slot not yet released refuses, so result() moves on to
    // the next. A null error is stored as no error.
    bool take(const char* error)
    {
        if (inUse_)
            return false;
        inUse_ = true;
        text_ = error ? error : "";
        return true;
    }

private:
    const char* text_ = "";
    bool inUse_ = false;
};

// Results come from a fixed pool of 64 built in getGateway, so nothing is allocated per call.
constexpr int kResultCount = 64;
alignas(Result) unsigned char resultStorage[kResultCount][sizeof(Result)];
Result* results[kResultCount];

// Hands out the first free slot in pool order, so a program that releases each result before the
// next call keeps reusing the first slot.
kv::IResult* result(const char* error)
{
    for (Result* candidate : results) {
        if (candidate->take(error))
            return candidate;
    }
    // More results held than any program holds at once: hand out the last again.
    return results[kResultCount - 1];
}

// ---- flash -----------------------------------------------------------------------------------

class Flash {
public:
    // Must come before any other member: it binds the flash to its static bytes and resets it to
    // protected and not busy, discarding anything written before.
    void start(unsigned char* bytes, unsigned size)
    {
        bytes_ = bytes;
        size_ = size;
        // A new part: the factory image (synchronisation word at +4) in the lower half, the
        // upper half erased.
        memset(bytes_, 0xFF, size_);
        const unsigned char sync[] = {0xAA, 0x99, 0x55, 0x66};
        memcpy(bytes_ + 4, sync, sizeof sync);
        // Seed and step are constants, so the image depends only on position: byte i holds the top
        // 8 bits of the state after i minus 7 steps, byte 8 after one step.
        unsigned x = 0x4B565A31u;
        for (unsigned i = 8; i < size_ / 2; ++i) {
            x = x * 1664525u + 1013904223u;
            bytes_[i] = static_cast<unsigned char>(x >> 24);
        }
        protection_ = kv::Factory::FlashStatusProtected;
        busyReads_ = 0;
    }
    unsigned char* bytes() const { return bytes_; }
    unsigned size() const { return size_; }
    int& protection() { return protection_; }

    // Reports the protection bits plus the busy bit while busy reads remain, and each call counts
    // one off: after an erase sets two, the first two reads show busy and the third does not.
    int readStatus()
    {
        const int status = protection_ | (busyReads_ > 0 ? kv::Factory::FlashStatusBusy : 0);
        if (busyReads_ > 0)
            --busyReads_;
        return status;
    }
    // Only the two protection values are accepted; unprotect stores 0 and protect stores the
    // protected status bit, which erase and program then test.
    const char* writeStatus(int value)
    {
        if (value != kv::Factory::FlashUnprotect && value != kv::Factory::FlashProtect)
            return "Unsupported flash protection value";
        protection_ = value == kv::Factory::FlashUnprotect ? 0 : kv::Factory::FlashStatusProtected;
        return nullptr;
    }
    // The range is checked before protection, so an unknown sector is reported even on a protected
    // part; a successful erase fills 64 KiB with 0xFF and makes the next two status reads busy,
    // during which erase and program are refused.
    const char* erase(int sector)
    {
        if (sector < 0 || static_cast<unsigned>(sector) >= size_ / kSectorSize)
            return "No such flash sector";
        if (const char* refusal = refused())
            return refusal;
        memset(bytes_ + static_cast<unsigned>(sector) * kSectorSize, 0xFF, kSectorSize);
        busyReads_ = 2;
        return nullptr;
    }
    const char* program(unsigned address, const unsigned char* data, unsigned length)
    {
        // Written as length greater than size minus address so address plus length cannot
        // overflow: with 8 MiB, an address 10 bytes from the end and length 64 is refused.
        if (address >= size_ || length > size_ - address)
            return "Flash address out of range";
        // A zero length passes with null data and writes nothing.
        if (length > 0 && !data)
            return "No data to write";
        if (const char* refusal = refused())
            return refusal;
        for (unsigned i = 0; i < length; ++i)
            bytes_[address + i] &= data[i];   // programming only clears bits
        return nullptr;
    }
    // Reads skip the protection and busy checks; out must hold length bytes.
    const char* read(unsigned address, unsigned length, unsigned char* out) const
    {
        if (address >= size_ || length > size_ - address)
            return "Flash address out of range";
        memcpy(out, bytes_ + address, length);
        return nullptr;
    }

private:
    // Protection is tested before busy, so a part protected again during an erase's busy reads
    // reports protection.
    const char* refused() const
    {
        if (protection_)
            return "Flash is write protected";
        if (busyReads_ > 0)
            return "Flash is busy";
        return nullptr;
    }

    unsigned char* bytes_ = nullptr;
    unsigned size_ = 0;
    int protection_ = kv::Factory::FlashStatusProtected;
    // Status reads left before the part stops reporting busy; only erase sets it.
    int busyReads_ = 0;
};

// ---- sensors and peripherals -----------------------------------------------------------------

class Sensor final : public kv::ISensor {
public:
    // Settings are indexed by the kv setting ids; all start at 0 and a few get defaults, two of
    // them offset by the sensor index so each sensor's record differs.
    explicit Sensor(unsigned index) : index_(index)
    {
        for (int& value : settings_)
            value = 0;
        settings_[kv::Overscan] = 1;
        settings_[kv::RbiPreflashDuration] = 2750 + 100 * static_cast<int>(index);
        settings_[kv::RbiPreflashFlushes] = 5 + static_cast<int>(index);
        settings_[kv::Defog] = 0;
        settings_[kv::StatusLeds] = 1;
        settings_[kv::FilterWheelShutter] = 0;
    }

    void reserved0() override { }
    void getInfo(kv::SensorInfo* info) override
    {
        if (!info)
            return;
        // Zeroed first, so fields not set below, and any padding, hold 0 rather than the caller's
        // bytes.
        memset(info, 0, sizeof *info);
        info->id = 7000 + index_;
        info->model = 17 + static_cast<int>(index_);
        info->pixelsX = 4096 - 1024 * index_;
        info->pixelsY = 3072 - 512 * index_;
        info->readoutModes = 3;
        info->filterType = 1;
        info->frameType = 2;
        info->pixelSizeX = 3.75f;
        info->pixelSizeY = 3.75f;
        info->coolerMin = -40;
        info->coolerMax = 30;
        info->maxBinX = 4;
        info->maxBinY = 4;
        info->hasRbi = 1;
        info->flag = 0;
    }
    // The float's bit pattern goes back in a 32-bit integer; both arguments are ignored.
    std::uint32_t getEGain(int, int) override
    {
        const float gain = 0.625f;
        std::uint32_t bits;
        memcpy(&bits, &gain, sizeof bits);
        return bits;
    }
    void getCalibration(kv::SensorCalibration* calibration) override
    {
        if (!calibration)
            return;
        memset(calibration, 0, sizeof *calibration);
        calibration->substrateMv = 12500;
        calibration->channels = 2;
        calibration->gains[0] = 1024;
        calibration->gains[1] = 1031;
        calibration->offsets[0] = -12;
        calibration->offsets[1] = 9;
        calibration->eGain = 0.625f;
    }
    // Fills the caller's record and hands back its address, the by-value form the program expects;
    // record must not be null.
    kv::SensorSettings* getSettings(kv::SensorSettings* record) override
    {
        memset(record, 0, sizeof *record);
        record->rbiPreflashDuration = settings_[kv::RbiPreflashDuration];
        record->rbiPreflashFlushes = settings_[kv::RbiPreflashFlushes];
        record->overscan = static_cast<std::uint8_t>(settings_[kv::Overscan]);
        record->defog = static_cast<std::uint8_t>(settings_[kv::Defog]);
        return record;
    }
    std::int32_t getSetting(int id) override
    {
        // An id outside the table reads as 0 instead of failing.
        return id >= 0 && id < kv::SensorSettingCount ? settings_[id] : 0;
    }
    void reserved6() override { }
    void reserved7() override { }
    kv::IResult* queryInfo() override { return result(nullptr); }
    kv::IResult* querySetting(int id) override
    {
        return result(id >= 0 && id < kv::SensorSettingCount ? nullptr : "No such setting");
    }
    kv::IResult* queryEGain(int, int) override { return result(nullptr); }
    kv::IResult* queryCalibration() override { return result(nullptr); }
    void reserved12() override { }
    // Only the id is checked, not the value, so setSetting(Defog, 1) is then seen by both
    // getSetting and getSettings.
    kv::IResult* setSetting(int id, int value) override
    {
        if (id < 0 || id >= kv::SensorSettingCount)
            return result("No such setting");
        settings_[id] = value;
        return result(nullptr);
    }

private:
    unsigned index_;
    int settings_[kv::SensorSettingCount];
};

// kv::IFW alone, so a lookup of kv::IFWExtended on it must fail.
class PlainWheel final : public kv::IFW {
public:
    void reserved0() override { }
    void reserved1() override { }
    void reserved2() override { }
    void reserved3() override { }
    int getModel() override { return 2; }
};

// kv::IFW comes first and kv::IFWExtended second, so the extended part sits behind the first table
// pointer and a lookup between the two must move the pointer.
class ExtendedWheel final : public kv::IFW, public kv::IFWExtended {
public:
    void reserved0() override { }
    void reserved1() override { }
    void reserved2() override { }
    void reserved3() override { }
    int getModel() override { return 5; }
    void reserved4() override { }
    void reserved5() override { }
    void reserved6() override { }
    unsigned int getWheelCount() override { return 2; }
    void reserved8() override { }
    void reserved9() override { }
    const char* getWheelName(unsigned int index) override
    {
        // Names exist for indices 0 and 1; any other index gives null.
        return index == 0 ? "Narrowband" : index == 1 ? "LRGB"
                                                      : nullptr;
    }
};

// ---- cameras ---------------------------------------------------------------------------------

class Camera : public kv::ICamera, public kv::Factory::IFactoryCamera {
public:
    // Builds one Sensor per index into the camera's own storage, which holds two, so sensorCount
    // must not exceed 2; network configuration and the read buffer start zeroed.
    Camera(const char* serial, const char* connection, int model, unsigned sensorCount,
           kv::IFW* wheel, Flash* flash)
        : serial_(serial), connection_(connection), model_(model), sensorCount_(sensorCount), wheel_(wheel), flash_(flash)
    {
        for (unsigned i = 0; i < sensorCount_; ++i)
            sensors_[i] = new (sensorStorage_[i]) Sensor(i);
        memset(&network_, 0, sizeof network_);
        memset(lastRead_, 0, sizeof lastRead_);
    }

    // kv::ICamera
    void reserved0() override { }
    bool isAvailable() override { return true; }
    kv::IResult* queryInfo() override { return result(nullptr); }
    void reserved3() override { }
    kv::IResult* queryStatus() override { return result(nullptr); }
    void reserved5() override { }
    void reserved6() override { }
    kv::IResult* setNetworkConfig(const kv::NetworkConfig* config) override
    {
        if (!config)
            return result("No configuration");
        network_ = *config;
        return result(nullptr);
    }
    void getCameraInfo(kv::CameraInfo* info) override
    {
        if (!info)
            return;
        memset(info, 0, sizeof *info);
        // 0x0203 plus the model: 0x0207 for the USB camera (model 4), 0x0204 for the network
        // camera (model 1).
        info->firmwareRevision = 0x0203 + static_cast<unsigned>(model_);
        info->wifiRevision = 0x0101;
        info->sensorCount = static_cast<std::uint8_t>(sensorCount_);
    }
    void getSerialNumber(char* buffer, int* length) override { copyText(buffer, length, serial_); }
    void reserved10() override { }
    void getConnectionDetails(char* buffer, int* length) override
    {
        copyText(buffer, length, connection_);
    }
    void reserved12() override { }
    bool hasCapability(int capability) override
    {
        // Fan speed control is offered by both cameras, networking only by model 1, the network
        // camera.
        return capability == kv::FanSpeedControl
            || (capability == kv::Networking && model_ == 1);
    }
    void getNetworkConfig(kv::NetworkConfig* config) override
    {
        if (config)
            *config = network_;
    }
    kv::ISensor* getSensor(unsigned int index) override
    {
        return index < sensorCount_ ? sensors_[index] : nullptr;
    }
    void reserved16() override { }
    kv::IAdaptiveOptics* getAdaptiveOptics() override { return nullptr; }
    kv::IFW* getFilterWheel() override { return wheel_; }

    // kv::Factory::IFactoryCamera
    void reserved1() override { }
    void reserved2() override { }
    void reserved4() override { }
    void reserved7() override { }
    std::int32_t getCameraModel() override { return model_; }
    void reserved9() override { }
    void reserved11() override { }
    void reserved13() override { }
    void reserved14() override { }
    void reserved15() override { }
    void reserved17() override { }
    void reserved18() override { }
    void reserved19() override { }
    void reserved20() override { }
    // The status is read here into lastStatus_ and only returned by getFlashStatus, so each
    // readFlashStatus counts one busy read off the flash while getFlashStatus alone leaves it.
    kv::IResult* readFlashStatus() override
    {
        lastStatus_ = flash_->readStatus();
        return result(nullptr);
    }
    kv::IResult* flashCommand(int command, int argument) override
    {
        // Only the write-status and erase-sector commands exist; the argument is the protection
        // value or the sector number.
        switch (command) {
        case kv::Factory::FlashCommandWriteStatus: return result(flash_->writeStatus(argument));
        case kv::Factory::FlashCommandEraseSector: return result(flash_->erase(argument));
        default: return result("Unknown flash command");
        }
    }
    int getFlashStatus() override { return lastStatus_; }
    void reserved24() override { }
    void reserved25() override { }
    kv::IResult* readFlash(std::uint8_t length, std::uint32_t address) override
    {
        // Reads go through a zeroed local buffer, so a failed read leaves lastRead_ as it was and
        // bytes past length read back 0: after readFlash(8, address) bytes 8 onward of lastRead_
        // are 0.
        if (length > kv::Factory::FlashMaxRead)
            return result("Read longer than 104 bytes");
        unsigned char data[kv::Factory::FlashMaxRead] = {};
        if (const char* error = flash_->read(address, length, data))
            return result(error);
        memcpy(lastRead_, data, sizeof lastRead_);
        return result(nullptr);
    }
    kv::IResult* writeFlash(std::uint32_t address, const std::uint8_t* data,
                            std::uint8_t length) override
    {
        // The length limit is checked first; range, data and protection checks then fall to the
        // flash.
        if (length > kv::Factory::FlashMaxWrite)
            return result("Write longer than 64 bytes");
        return result(flash_->program(address, data, length));
    }
    void getFlashReadData(std::uint8_t* buffer) override
    {
        // Copies all of lastRead_, so the caller's buffer must hold FlashMaxRead bytes.
        if (buffer)
            memcpy(buffer, lastRead_, sizeof lastRead_);
    }

    const char* serial() const { return serial_; }
    Flash* flash() const { return flash_; }

private:
    const char* serial_;
    const char* connection_;
    int model_;
    unsigned sensorCount_;
    kv::IFW* wheel_;
    Flash* flash_;
    // Room for two sensors, built in place by the constructor.
    alignas(Sensor) unsigned char sensorStorage_[2][sizeof(Sensor)];
    Sensor* sensors_[2] = {};
    kv::NetworkConfig network_;
    // Status from the last readFlashStatus, 0 until the first.
    int lastStatus_ = 0;
    // Bytes of the last successful readFlash, zero past its length.
    unsigned char lastRead_[kv::Factory::FlashMaxRead];
};

// The USB camera offers the connection manager too, as its last interface, so that it sits at a
// displacement of its own.
class UsbCamera final : public Camera, public kv::V2::IConnectionManager {
public:
    using Camera::Camera;
    void reserved0() override { }
    void setActive(bool active) override { active_ = active; }

private:
    bool active_ = false;
};

// kv::IGateway first and kv::IDebugControl second, so the debug control sits behind the first
// table pointer and the way back to the gateway must move the pointer.
class Gateway final : public kv::IGateway, public kv::IDebugControl {
public:
    Gateway(Camera* usb, Camera* network) : usb_(usb), network_(network) { }

    void reserved0() override { }
    void reserved1() override { }
    void reserved2() override { }
    // Both lists are empty until queried; each query makes its one camera visible, giving a count
    // of 1.
    void queryUsbCameras() override { usbVisible_ = 1; }
    unsigned int getUsbCameraCount() override { return usbVisible_; }
    kv::ICamera* getUsbCamera(unsigned int index) override
    {
        return index < usbVisible_ ? usb_ : nullptr;
    }
    void queryNetworkCameras() override { networkVisible_ = 1; }
    void reserved7() override { }
    unsigned int getNetworkCameraCount() override { return networkVisible_; }
    void reserved9() override { }
    kv::ICamera* getNetworkCamera(unsigned int index) override
    {
        return index < networkVisible_ ? network_ : nullptr;
    }
    // The first argument is ignored; only the level is kept, for referenceOddity(6) to read back.
    void setLogLevel(int, int level) override { logLevel_ = level; }

    int logLevel() const { return logLevel_; }

private:
    Camera* usb_;
    Camera* network_;
    unsigned usbVisible_ = 0;
    unsigned networkVisible_ = 0;
    int logLevel_ = 0;
};

// ---- objects whose records a lookup must turn down ------------------------------------------

class WheelA : public kv::IFW {
public:
    void reserved0() override { }
    void reserved1() override { }
    void reserved2() override { }
    void reserved3() override { }
    int getModel() override { return 11; }
};
// WheelA and WheelB are separate classes each deriving from kv::IFW, so a class deriving from both
// holds two kv::IFW parts, with models 11 and 12.
class WheelB : public kv::IFW {
public:
    void reserved0() override { }
    void reserved1() override { }
    void reserved2() override { }
    void reserved3() override { }
    int getModel() override { return 12; }
};
// kv::IFW twice over.
class TwoWheels final : public WheelA, public WheelB, public kv::IFWExtended {
public:
    void reserved0() override { }
    void reserved1() override { }
    void reserved2() override { }
    void reserved3() override { }
    void reserved4() override { }
    void reserved5() override { }
    void reserved6() override { }
    // Still callable through the kv::IFWExtended pointer the oddity export hands out, which the
    // test checks before the lookup.
    unsigned int getWheelCount() override { return 2; }
    void reserved8() override { }
    void reserved9() override { }
    const char* getWheelName(unsigned int) override { return "twice"; }
};
// kv::IFW as a private base.
class HiddenWheel final : public kv::IFWExtended, private WheelA {
public:
    void reserved0() override { }
    void reserved1() override { }
    void reserved2() override { }
    void reserved3() override { }
    void reserved4() override { }
    void reserved5() override { }
    void reserved6() override { }
    unsigned int getWheelCount() override { return 1; }
    void reserved8() override { }
    void reserved9() override { }
    const char* getWheelName(unsigned int) override { return "hidden"; }
};
// kv::IFW as a virtual base.
class VirtualWheel final : public kv::IFWExtended, public virtual WheelA {
public:
    void reserved0() override { }
    void reserved1() override { }
    void reserved2() override { }
    void reserved3() override { }
    void reserved4() override { }
    void reserved5() override { }
    void reserved6() override { }
    unsigned int getWheelCount() override { return 1; }
    void reserved8() override { }
    void reserved9() override { }
    const char* getWheelName(unsigned int) override { return "virtual"; }
};

// An object with the USB camera's table but a forged copy of its locator in front of it.
struct Forged {
    // The only field is the table pointer, which forge sets to slot 1 of a forged table so that
    // slot 0, just in front, holds the forged locator.
    const void* const* table;
};
constexpr int kForgedSlots = 40;
// Each table has the locator's slot and 40 operation slots, of which forge fills the first 29.
const void* forgedTables[3][1 + kForgedSlots];
// 24 bytes: six 32-bit fields, the size of a 64-bit type locator record.
unsigned char forgedLocators[3][24];
Forged forged[3];

// ---- the module's state ----------------------------------------------------------------------

alignas(16) unsigned char usbFlashBytes[8 * kMiB];
alignas(16) unsigned char networkFlashBytes[2 * kMiB];
Flash flashes[2];
alignas(ExtendedWheel) unsigned char extendedWheelStorage[sizeof(ExtendedWheel)];
alignas(PlainWheel) unsigned char plainWheelStorage[sizeof(PlainWheel)];
// Every object lives in a static byte array sized and aligned for its class and is built by
// placement new; nothing is freed.
alignas(UsbCamera) unsigned char usbStorage[sizeof(UsbCamera)];
alignas(Camera) unsigned char networkStorage[sizeof(Camera)];
alignas(Gateway) unsigned char gatewayStorage[sizeof(Gateway)];
alignas(TwoWheels) unsigned char twoWheelsStorage[sizeof(TwoWheels)];
alignas(HiddenWheel) unsigned char hiddenStorage[sizeof(HiddenWheel)];
alignas(VirtualWheel) unsigned char virtualStorage[sizeof(VirtualWheel)];
// Non-null while a gateway exists: getGateway returns it again instead of rebuilding, and
// deleteGateway acts only on it.
Gateway* gateway = nullptr;
Camera* cameras[2] = {};

// <KVREF_FLASH_DIR>\<serial>.flash, or false when the variable is not set.
bool flashPath(const char* serial, wchar_t* path, unsigned long capacity)
{
    // GetEnvironmentVariableW gives 0 when unset, the length without terminator when it fits, or
    // the size needed when it does not; demanding 32 spare characters rejects the last case and
    // leaves room for backslash, serial and ".flash": "REF-USB-1" needs 1 + 9 + 6 + 1 = 17.
    const unsigned long length = GetEnvironmentVariableW(L"KVREF_FLASH_DIR", path, capacity);
    if (length == 0 || length + 32 >= capacity)
        return false;
    unsigned long at = length;
    path[at++] = L'\\';
    for (const char* c = serial; *c; ++c)
        path[at++] = static_cast<wchar_t>(*c);
    for (const wchar_t* c = L".flash"; *c; ++c)
        path[at++] = *c;
    path[at] = 0;
    return true;
}

// Win32 access and creation values, declared here as no Windows header is included.
constexpr unsigned long GenericRead = 0x80000000ul;
constexpr unsigned long GenericWrite = 0x40000000ul;
constexpr unsigned long CreateAlways = 2;
constexpr unsigned long OpenExisting = 3;
// The handle value CreateFileW returns on failure.
void* const InvalidHandle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

// The flash contents followed by one byte of the status register.
void loadFlash(Camera* camera)
{
    wchar_t path[512];
    if (!flashPath(camera->serial(), path, 512))
        return;
    // Opened only if the file already exists; otherwise the flash keeps the image start gave it.
    void* file = CreateFileW(path, GenericRead, 1, nullptr, OpenExisting, 0x80, nullptr);
    if (file == InvalidHandle)
        return;
    Flash* flash = camera->flash();
    unsigned long got = 0;
    unsigned char status = 0;
    // The status byte is taken only when the file held the full flash size and one byte more.
    if (ReadFile(file, flash->bytes(), flash->size(), &got, nullptr) && got == flash->size()
        && ReadFile(file, &status, 1, &got, nullptr) && got == 1)
        flash->protection() = status;
    CloseHandle(file);
}

void storeFlash(Camera* camera)
{
    wchar_t path[512];
    if (!flashPath(camera->serial(), path, 512))
        return;
    // CreateAlways replaces any earlier file, so it holds exactly the flash bytes and then the
    // status byte, the layout loadFlash reads.
    void* file = CreateFileW(path, GenericWrite, 0, nullptr, CreateAlways, 0x80, nullptr);
    if (file == InvalidHandle)
        return;
    Flash* flash = camera->flash();
    unsigned long written = 0;
    const unsigned char status = static_cast<unsigned char>(flash->protection());
    WriteFile(file, flash->bytes(), flash->size(), &written, nullptr);
    WriteFile(file, &status, 1, &written, nullptr);
    CloseHandle(file);
}

// Copies the locator found in front of the source's table into forgedLocators[which] and changes
// one field. Field 5 is the locator's offset from the image base; adding self, the copy's distance
// from the original, keeps the base derived from the copy equal to the module's: copy minus (field
// 5 plus self) equals original minus field 5.
void forge(int which, kv::Factory::IFactoryCamera* source)
{
    const void* const* table = *reinterpret_cast<const void* const* const*>(source);
    memcpy(forgedLocators[which], table[-1], sizeof forgedLocators[which]);
    int fields[6];
    memcpy(fields, forgedLocators[which], sizeof fields);
    const int self = static_cast<int>(reinterpret_cast<const unsigned char*>(forgedLocators[which])
                                      - reinterpret_cast<const unsigned char*>(table[-1]));
    fields[5] += self;   // a copy that names itself, so that only the change below is wrong
    switch (which) {
    case 0: fields[0] = 0; break;            // signature
    // Moves the derived image base 64 bytes below the module's.
    case 1: fields[5] += 64; break;          // the image base it gives is not the module's
    case 2: fields[4] = 0x7FFFFF00; break;   // class hierarchy far outside the module
    }
    memcpy(forgedLocators[which], fields, sizeof fields);
    forgedTables[which][0] = forgedLocators[which];
    // The forged table copies the first 29 operation pointers of the real one.
    for (int i = 0; i < kForgedSlots - 11; ++i)
        forgedTables[which][1 + i] = table[i];
    forged[which].table = &forgedTables[which][1];
}

}   // namespace

// Builds the module state on the first call and returns the same gateway until deleteGateway.
// Order matters: results before anything returns one, flashes started before loadFlash overwrites
// them, cameras before the gateway that lists them.
extern "C" __declspec(dllexport) kv::IGateway* getGateway()
{
    if (gateway)
        return gateway;
    for (int i = 0; i < kResultCount; ++i)
        results[i] = new (resultStorage[i]) Result();
    flashes[0].start(usbFlashBytes, sizeof usbFlashBytes);
    flashes[1].start(networkFlashBytes, sizeof networkFlashBytes);
    auto* extended = new (extendedWheelStorage) ExtendedWheel();
    auto* plain = new (plainWheelStorage) PlainWheel();
    // The USB camera gets the extended wheel as its kv::IFW part, the pointer getFilterWheel hands
    // out.
    cameras[0] = new (usbStorage) UsbCamera("REF-USB-1", "USB 3.0 port 2", 4, 1,
                                            static_cast<kv::IFW*>(extended), &flashes[0]);
    cameras[1] = new (networkStorage) Camera("REF-NET-2", "192.0.2.42", 1, 2, plain, &flashes[1]);
    // Runs after start, so a stored file replaces the fresh image and status; with no file the
    // fresh image stays.
    for (Camera* camera : cameras)
        loadFlash(camera);
    gateway = new (gatewayStorage) Gateway(cameras[0], cameras[1]);
    return gateway;
}

extern "C" __declspec(dllexport) void deleteGateway(kv::IGateway* handle)
{
    // Any handle but the current gateway is ignored. Both flashes are stored and the pointer
    // cleared, so the next getGateway rebuilds every object in its storage and reloads the
    // flashes; no destructor runs.
    if (!gateway || handle != gateway)
        return;
    for (Camera* camera : cameras)
        storeFlash(camera);
    gateway = nullptr;
}

// 0: an object with kv::IFW twice over; 1: kv::IFW private; 2: kv::IFW virtual (each handed out
// as its kv::IFWExtended); 3 to 5: the USB camera's factory interface with a forged locator
// (signature, image base, class hierarchy outside the module); 6: the debug level the gateway
// was last given.
extern "C" __declspec(dllexport) void* referenceOddity(int which)
{
    // Returns null before getGateway, since cases 3 to 6 use the gateway or its cameras.
    if (!gateway)
        return nullptr;
    switch (which) {
    // Each call builds the object afresh in the same storage and hands out its kv::IFWExtended
    // part.
    case 0: return static_cast<kv::IFWExtended*>(new (twoWheelsStorage) TwoWheels());
    case 1: return static_cast<kv::IFWExtended*>(new (hiddenStorage) HiddenWheel());
    case 2: return static_cast<kv::IFWExtended*>(new (virtualStorage) VirtualWheel());
    case 3:
    case 4:
    case 5:
        // Each call forges again from the USB camera's factory interface, rewriting that case's
        // locator and table.
        forge(which - 3, static_cast<kv::Factory::IFactoryCamera*>(cameras[0]));
        return &forged[which - 3];
    case 6: return reinterpret_cast<void*>(static_cast<intptr_t>(gateway->logLevel()));
    default: return nullptr;
    }
}
