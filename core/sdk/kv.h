// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera SDK's binary interface: two plain C exports and a family of abstract interfaces in
// namespace kv. The library reaches every operation by its 0-based place in the interface's table
// of virtual operations, so each operation below sits at that place; places the program does not
// use are held by reservedN() operations so that every later one lines up. None of the interfaces
// has a virtual destructor, which would take a place of its own: objects are handed out by the
// SDK and released only by deleteGateway.
//
// The library is built with Microsoft's x64 C++ compiler, and the program meets its objects at
// the level of bytes, so that a program built by any compiler speaks to it:
// - Each object starts with the address of its table of operations; each operation is a plain
//   function taking the object's address first and the arguments after it. GCC, Clang and
//   Microsoft's compiler all call an interface like those below in exactly this way.
// - A record returned by value is, in Microsoft's layout, filled in at an address passed after
//   the object's, and that address is returned. ISensor::getSettings is declared as that very
//   function, so that every compiler makes the same call (GCC on its own would pass the address
//   first).
// - Other interfaces of one object are found by interfaceCast below, which reads the Microsoft
//   run-time type records the library puts before each table (typerecords.h), by the decorated
//   name each interface carries. A compiler's own dynamic_cast reads its own compiler's records
//   and must never be applied to an SDK object. An object that does not offer the interface
//   yields null.
//
// The records are exchanged by address; every field sits at a fixed little-endian offset,
// checked at compile time at the end of this file.

#include <cstddef>
#include <cstdint>

namespace kv {

class IResult {
public:
    static constexpr const char* decoratedName = ".?AVIResult@kv@@";

    virtual const char* getErrorText() = 0;   // 0
    virtual void reserved1() = 0;             // 1
    virtual void reserved2() = 0;             // 2
    virtual int getStatus() = 0;              // 3: 2 means success
    virtual void release() = 0;               // 4

protected:
    ~IResult() = default;
};

// Result status that means success.
constexpr int ResultSuccess = 2;

struct CameraInfo {
    std::uint8_t reserved0[8];
    std::uint32_t firmwareRevision;   // 8
    std::uint32_t wifiRevision;       // 12
    std::uint8_t sensorCount;         // 16
    std::uint8_t reserved17[3];
};

struct SensorInfo {
    std::uint32_t id;             // 0
    std::int32_t model;           // 4
    std::uint32_t pixelsX;        // 8
    std::uint32_t pixelsY;        // 12
    std::uint32_t readoutModes;   // 16
    std::int32_t filterType;      // 20
    std::int32_t frameType;       // 24
    float pixelSizeX;             // 28, micrometres
    float pixelSizeY;             // 32
    std::int32_t coolerMin;       // 36, degrees Celsius
    std::int32_t coolerMax;       // 40
    std::uint32_t maxBinX;        // 44
    std::uint32_t maxBinY;        // 48
    std::uint8_t reserved52[8];
    std::uint8_t hasRbi;   // 60
    std::uint8_t flag;     // 61
    std::uint8_t reserved62[2];
};

struct SensorCalibration {
    std::uint32_t substrateMv;   // 0
    std::uint32_t channels;      // 4
    std::uint32_t gains[4];      // 8
    std::int32_t offsets[4];     // 24
    float eGain;                 // 40, electrons per ADU
};

struct SensorSettings {
    std::int32_t rbiPreflashDuration;   // 0, milliseconds
    std::int32_t rbiPreflashFlushes;    // 4
    std::uint8_t reserved8[4];
    std::uint8_t overscan;   // 12
    std::uint8_t defog;      // 13
    std::uint8_t reserved14[22];
};

struct NetworkConfig {
    std::uint32_t ssidLength;         // 0
    std::uint32_t passphraseLength;   // 4
    std::int32_t mode;                // 8, NetworkMode
    char ssid[32];                    // 12, UTF-8, no terminating zero when full
    char passphrase[64];              // 44, UTF-8, no terminating zero when full
    std::uint8_t reserved;            // 108
    std::uint8_t isHex;               // 109
    std::uint8_t reserved110[2];
};

enum SensorSettingId : int {
    Overscan = 0,
    RbiPreflashDuration = 1,
    RbiPreflashFlushes = 2,
    Defog = 3,
    FanSpeed = 4,
    StatusLeds = 10,
    FilterWheelShutter = 12,
};

// Ids 0 to SensorSettingCount - 1 exist on every sensor.
constexpr int SensorSettingCount = 16;

enum CameraCapability : int {
    FanSpeedControl = 0,
    Networking = 7,
};

enum NetworkMode : int {
    AdHoc = 0,
    Open = 1,
    WEP = 2,
    WPA = 3,
    WPA2 = 4,
};

class ISensor {
public:
    static constexpr const char* decoratedName = ".?AVISensor@kv@@";

    virtual void reserved0() = 0;                                      // 0
    virtual void getInfo(SensorInfo* info) = 0;                        // 1
    virtual std::uint32_t getEGain(int unit, int selector) = 0;        // 2: IEEE-754 single bits
    virtual void getCalibration(SensorCalibration* calibration) = 0;   // 3
    // 4: fills in the record and returns its address (the by-value operation, made explicit)
    virtual SensorSettings* getSettings(SensorSettings* settings) = 0;
    virtual std::int32_t getSetting(int id) = 0;               // 5
    virtual void reserved6() = 0;                              // 6
    virtual void reserved7() = 0;                              // 7
    virtual IResult* queryInfo() = 0;                          // 8
    virtual IResult* querySetting(int id) = 0;                 // 9
    virtual IResult* queryEGain(int unit, int selector) = 0;   // 10
    virtual IResult* queryCalibration() = 0;                   // 11
    virtual void reserved12() = 0;                             // 12
    virtual IResult* setSetting(int id, int value) = 0;        // 13

protected:
    ~ISensor() = default;
};

class IFW {
public:
    static constexpr const char* decoratedName = ".?AVIFW@kv@@";

    virtual void reserved0() = 0;   // 0
    virtual void reserved1() = 0;   // 1
    virtual void reserved2() = 0;   // 2
    virtual void reserved3() = 0;   // 3
    virtual int getModel() = 0;     // 4: 255 means no wheel attached

protected:
    ~IFW() = default;
};

class IFWExtended {
public:
    static constexpr const char* decoratedName = ".?AVIFWExtended@kv@@";

    virtual void reserved0() = 0;                               // 0
    virtual void reserved1() = 0;                               // 1
    virtual void reserved2() = 0;                               // 2
    virtual void reserved3() = 0;                               // 3
    virtual void reserved4() = 0;                               // 4
    virtual void reserved5() = 0;                               // 5
    virtual void reserved6() = 0;                               // 6
    virtual unsigned int getWheelCount() = 0;                   // 7
    virtual void reserved8() = 0;                               // 8
    virtual void reserved9() = 0;                               // 9
    virtual const char* getWheelName(unsigned int index) = 0;   // 10: null means an empty name

protected:
    ~IFWExtended() = default;
};

class IAdaptiveOptics {
public:
    static constexpr const char* decoratedName = ".?AVIAdaptiveOptics@kv@@";

    virtual void reserved0() = 0;   // 0
    virtual void reserved1() = 0;   // 1
    virtual void reserved2() = 0;   // 2
    virtual void reserved3() = 0;   // 3
    virtual void reserved4() = 0;   // 4
    virtual void reserved5() = 0;   // 5
    virtual int getModel() = 0;     // 6: 255 means no unit attached

protected:
    ~IAdaptiveOptics() = default;
};

class ICamera {
public:
    static constexpr const char* decoratedName = ".?AVICamera@kv@@";

    virtual void reserved0() = 0;                                         // 0
    virtual bool isAvailable() = 0;                                       // 1
    virtual IResult* queryInfo() = 0;                                     // 2
    virtual void reserved3() = 0;                                         // 3
    virtual IResult* queryStatus() = 0;                                   // 4
    virtual void reserved5() = 0;                                         // 5
    virtual void reserved6() = 0;                                         // 6
    virtual IResult* setNetworkConfig(const NetworkConfig* config) = 0;   // 7
    virtual void getCameraInfo(CameraInfo* info) = 0;                     // 8
    virtual void getSerialNumber(char* buffer, int* length) = 0;          // 9
    virtual void reserved10() = 0;                                        // 10
    virtual void getConnectionDetails(char* buffer, int* length) = 0;     // 11
    virtual void reserved12() = 0;                                        // 12
    virtual bool hasCapability(int capability) = 0;                       // 13
    virtual void getNetworkConfig(NetworkConfig* config) = 0;             // 14
    virtual ISensor* getSensor(unsigned int index) = 0;                   // 15
    virtual void reserved16() = 0;                                        // 16
    virtual IAdaptiveOptics* getAdaptiveOptics() = 0;                     // 17
    virtual IFW* getFilterWheel() = 0;                                    // 18

protected:
    ~ICamera() = default;
};

class IGateway {
public:
    static constexpr const char* decoratedName = ".?AVIGateway@kv@@";

    virtual void reserved0() = 0;                                // 0
    virtual void reserved1() = 0;                                // 1
    virtual void reserved2() = 0;                                // 2
    virtual void queryUsbCameras() = 0;                          // 3
    virtual unsigned int getUsbCameraCount() = 0;                // 4
    virtual ICamera* getUsbCamera(unsigned int index) = 0;       // 5
    virtual void queryNetworkCameras() = 0;                      // 6
    virtual void reserved7() = 0;                                // 7
    virtual unsigned int getNetworkCameraCount() = 0;            // 8
    virtual void reserved9() = 0;                                // 9
    virtual ICamera* getNetworkCamera(unsigned int index) = 0;   // 10

protected:
    ~IGateway() = default;
};

class IDebugControl {
public:
    static constexpr const char* decoratedName = ".?AVIDebugControl@kv@@";

    virtual void setLogLevel(int scope, int level) = 0;   // 0

protected:
    ~IDebugControl() = default;
};

namespace V2 {
class IConnectionManager {
public:
    static constexpr const char* decoratedName = ".?AVIConnectionManager@V2@kv@@";

    virtual void reserved0() = 0;              // 0
    virtual void setActive(bool active) = 0;   // 1

protected:
    ~IConnectionManager() = default;
};
}   // namespace V2

namespace Factory {
class IFactoryCamera {
public:
    static constexpr const char* decoratedName = ".?AVIFactoryCamera@Factory@kv@@";

    virtual void reserved0() = 0;                                                 // 0
    virtual void reserved1() = 0;                                                 // 1
    virtual void reserved2() = 0;                                                 // 2
    virtual void reserved3() = 0;                                                 // 3
    virtual void reserved4() = 0;                                                 // 4
    virtual void reserved5() = 0;                                                 // 5
    virtual void reserved6() = 0;                                                 // 6
    virtual void reserved7() = 0;                                                 // 7
    virtual std::int32_t getCameraModel() = 0;                                    // 8
    virtual void reserved9() = 0;                                                 // 9
    virtual void reserved10() = 0;                                                // 10
    virtual void reserved11() = 0;                                                // 11
    virtual void reserved12() = 0;                                                // 12
    virtual void reserved13() = 0;                                                // 13
    virtual void reserved14() = 0;                                                // 14
    virtual void reserved15() = 0;                                                // 15
    virtual void reserved16() = 0;                                                // 16
    virtual void reserved17() = 0;                                                // 17
    virtual void reserved18() = 0;                                                // 18
    virtual void reserved19() = 0;                                                // 19
    virtual void reserved20() = 0;                                                // 20
    virtual IResult* readFlashStatus() = 0;                                       // 21
    virtual IResult* flashCommand(int command, int argument) = 0;                 // 22: 1 protection, 2 erase
    virtual int getFlashStatus() = 0;                                             // 23: bit 0 busy
    virtual void reserved24() = 0;                                                // 24
    virtual void reserved25() = 0;                                                // 25
    virtual IResult* readFlash(std::uint8_t length, std::uint32_t address) = 0;   // 26
    virtual IResult* writeFlash(std::uint32_t address, const std::uint8_t* data,
                                std::uint8_t length) = 0;      // 27
    virtual void getFlashReadData(std::uint8_t* buffer) = 0;   // 28: 104 bytes

protected:
    ~IFactoryCamera() = default;
};

// Flash commands of flashCommand and the protection register values.
constexpr int FlashCommandWriteStatus = 1;
constexpr int FlashCommandEraseSector = 2;
constexpr int FlashUnprotect = 0xF0;
constexpr int FlashProtect = 0x0F;
constexpr int FlashStatusProtected = 0x1C;
constexpr int FlashStatusBusy = 0x01;
constexpr int FlashMaxWrite = 64;
constexpr int FlashMaxRead = 104;
}   // namespace Factory

namespace detail {
// The interface of object's complete object whose type has this decorated name, or null.
void* findInterface(void* object, const char* decoratedName);
}   // namespace detail

// Another interface T of the SDK object behind object (any of its interfaces), or null when the
// object does not offer T, or its type records are not what the library's compiler makes.
template <class T, class Interface>
T* interfaceCast(Interface* object)
{
    return static_cast<T*>(detail::findInterface(object, T::decoratedName));
}

// The two exports, plain C functions.
using GetGatewayFunction = IGateway* (*)();
using DeleteGatewayFunction = void (*)(IGateway*);

// Record layouts: a change here breaks the binary interface with the real library.
static_assert(sizeof(CameraInfo) == 20, "CameraInfo is 20 bytes");
static_assert(offsetof(CameraInfo, firmwareRevision) == 8, "CameraInfo layout");
static_assert(offsetof(CameraInfo, wifiRevision) == 12, "CameraInfo layout");
static_assert(offsetof(CameraInfo, sensorCount) == 16, "CameraInfo layout");

static_assert(sizeof(SensorInfo) == 64, "SensorInfo is 64 bytes");
static_assert(offsetof(SensorInfo, model) == 4, "SensorInfo layout");
static_assert(offsetof(SensorInfo, pixelsX) == 8, "SensorInfo layout");
static_assert(offsetof(SensorInfo, pixelsY) == 12, "SensorInfo layout");
static_assert(offsetof(SensorInfo, readoutModes) == 16, "SensorInfo layout");
static_assert(offsetof(SensorInfo, filterType) == 20, "SensorInfo layout");
static_assert(offsetof(SensorInfo, frameType) == 24, "SensorInfo layout");
static_assert(offsetof(SensorInfo, pixelSizeX) == 28, "SensorInfo layout");
static_assert(offsetof(SensorInfo, pixelSizeY) == 32, "SensorInfo layout");
static_assert(offsetof(SensorInfo, coolerMin) == 36, "SensorInfo layout");
static_assert(offsetof(SensorInfo, coolerMax) == 40, "SensorInfo layout");
static_assert(offsetof(SensorInfo, maxBinX) == 44, "SensorInfo layout");
static_assert(offsetof(SensorInfo, maxBinY) == 48, "SensorInfo layout");
static_assert(offsetof(SensorInfo, hasRbi) == 60, "SensorInfo layout");
static_assert(offsetof(SensorInfo, flag) == 61, "SensorInfo layout");

static_assert(sizeof(SensorCalibration) == 44, "SensorCalibration is 44 bytes");
static_assert(offsetof(SensorCalibration, channels) == 4, "SensorCalibration layout");
static_assert(offsetof(SensorCalibration, gains) == 8, "SensorCalibration layout");
static_assert(offsetof(SensorCalibration, offsets) == 24, "SensorCalibration layout");
static_assert(offsetof(SensorCalibration, eGain) == 40, "SensorCalibration layout");

static_assert(sizeof(SensorSettings) == 36, "SensorSettings is 36 bytes");
static_assert(offsetof(SensorSettings, rbiPreflashFlushes) == 4, "SensorSettings layout");
static_assert(offsetof(SensorSettings, overscan) == 12, "SensorSettings layout");
static_assert(offsetof(SensorSettings, defog) == 13, "SensorSettings layout");

static_assert(sizeof(NetworkConfig) == 112, "NetworkConfig is 112 bytes");
static_assert(offsetof(NetworkConfig, passphraseLength) == 4, "NetworkConfig layout");
static_assert(offsetof(NetworkConfig, mode) == 8, "NetworkConfig layout");
static_assert(offsetof(NetworkConfig, ssid) == 12, "NetworkConfig layout");
static_assert(offsetof(NetworkConfig, passphrase) == 44, "NetworkConfig layout");
static_assert(offsetof(NetworkConfig, reserved) == 108, "NetworkConfig layout");
static_assert(offsetof(NetworkConfig, isHex) == 109, "NetworkConfig layout");

}   // namespace kv
