// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated SDK objects: the gateway, cameras (with their connection-manager and factory
// interfaces when the scenario gives them), sensors, filter wheels, adaptive-optics units and
// result objects. The gateway owns everything it hands out; deleteGateway frees it all, results
// that the program never released included.

#include "faults.h"
#include "flash.h"
#include "scenario.h"
#include "sdkface.h"
#include "simkv.h"
#include "trace.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

class ResultPool;

class SimResult final : public kv::IResult {
public:
    SimResult(ResultPool& pool, bool success, QByteArray text);

    const char* getErrorText() override;
    void reserved1() override { }
    void reserved2() override { }
    int getStatus() override;
    void release() override;

    kv::IResult* face() { return face_.as<kv::IResult>(); }

private:
    sdkface::Face<kv::IResult> face_{*this};
    ResultPool& pool_;
    bool success_;
    QByteArray text_;
};

// Every result object not yet released, so that the gateway can free them all.
class ResultPool {
public:
    static constexpr int FailureStatus = 1;

    kv::IResult* make(bool success, const char* text);
    void release(SimResult* result);
    std::size_t liveCount() const { return live_.size(); }

private:
    std::unordered_map<const SimResult*, std::unique_ptr<SimResult>> live_;
};

// What the gateway shares with all its objects.
struct GatewayContext {
    explicit GatewayContext(const QString& tracePath) : trace(tracePath) { }
    ResultPool results;
    Trace trace;
};

class SimCamera;

// Common part of every object that belongs to a camera: its name in the trace and its place for
// fault matching.
class Device {
public:
    Device(SimCamera& camera, ObjectKind kind, int index, QByteArray traceName);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    SimCamera& owner() const { return camera_; }
    ObjectKind kind() const { return kind_; }
    int index() const { return index_; }
    const QByteArray& traceName() const { return traceName_; }

protected:
    void traceReserved(const char* name);

private:
    SimCamera& camera_;
    ObjectKind kind_;
    int index_;
    QByteArray traceName_;
};

// One SDK call on a camera's object: matches the faults, builds the result, writes the trace line
// and, when it ends, waits out the camera's latency.
class Call {
public:
    Call(Device& device, const char* operation, std::initializer_list<long long> arguments = {});
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    FaultEffect effect() const { return effect_; }
    // A fail or ignore fault: the operation must change nothing and return faultResult().
    bool skips() const { return effect_ == FaultEffect::Fail || effect_ == FaultEffect::Ignore; }
    bool tracing() const;
    // Replaces the traced arguments (only worth building when tracing()).
    void setArguments(QByteArray arguments) { arguments_ = std::move(arguments); }

    // A result object: success when error is null.
    kv::IResult* result(const char* error);
    // The result of a fail or ignore fault.
    kv::IResult* faultResult();

private:
    Device& device_;
    const char* operation_;
    QByteArray arguments_;
    const char* outcome_ = nullptr;
    FaultEffect effect_ = FaultEffect::None;
    std::chrono::steady_clock::time_point start_;
    bool crash_ = false;   // the process ends once the call is done and traced
};

class SimSensor final : public kv::ISensor, public Device {
public:
    SimSensor(SimCamera& camera, int index, const SensorSpec& spec);

    void reserved0() override;
    void getInfo(kv::SensorInfo* info) override;
    std::uint32_t getEGain(int unit, int selector) override;
    void getCalibration(kv::SensorCalibration* calibration) override;
    kv::SensorSettings* getSettings(kv::SensorSettings* record) override;
    std::int32_t getSetting(int id) override;
    void reserved6() override;
    void reserved7() override;
    kv::IResult* queryInfo() override;
    kv::IResult* querySetting(int id) override;
    kv::IResult* queryEGain(int unit, int selector) override;
    kv::IResult* queryCalibration() override;
    void reserved12() override;
    kv::IResult* setSetting(int id, int value) override;

    kv::ISensor* face() { return face_.as<kv::ISensor>(); }

private:
    static bool validId(int id) { return id >= 0 && id < kv::SensorSettingCount; }

    sdkface::Face<kv::ISensor> face_{*this};
    SensorSpec spec_;
};

class SimWheel : public kv::IFW, public Device {
public:
    SimWheel(SimCamera& camera, const WheelSpec& spec);

    void reserved0() override;
    void reserved1() override;
    void reserved2() override;
    void reserved3() override;
    int getModel() override;

    virtual kv::IFW* face() { return face_.as<kv::IFW>(); }

protected:
    WheelSpec spec_;

private:
    sdkface::Face<kv::IFW> face_{*this};
};

// A filter wheel that also reports the names of its wheels.
class SimExtendedWheel final : public SimWheel, public kv::IFWExtended {
public:
    using SimWheel::SimWheel;

    void reserved0() override;
    void reserved1() override;
    void reserved2() override;
    void reserved3() override;
    void reserved4() override;
    void reserved5() override;
    void reserved6() override;
    unsigned int getWheelCount() override;
    void reserved8() override;
    void reserved9() override;
    const char* getWheelName(unsigned int index) override;

    kv::IFW* face() override { return face_.as<kv::IFW>(); }

private:
    sdkface::Face<kv::IFW, kv::IFWExtended> face_{*this};
};

class SimAdaptiveOptics final : public kv::IAdaptiveOptics, public Device {
public:
    SimAdaptiveOptics(SimCamera& camera, const UnitSpec& spec);

    void reserved0() override;
    void reserved1() override;
    void reserved2() override;
    void reserved3() override;
    void reserved4() override;
    void reserved5() override;
    int getModel() override;

    kv::IAdaptiveOptics* face() { return face_.as<kv::IAdaptiveOptics>(); }

private:
    UnitSpec spec_;
    sdkface::Face<kv::IAdaptiveOptics> face_{*this};
};

// A camera: the ICamera interface and all state, including what the connection-manager and
// factory interfaces (added by CameraWith below) act on.
class SimCamera : public kv::ICamera, public Device {
public:
    SimCamera(GatewayContext& context, const CameraSpec& spec);
    ~SimCamera() override;

    // Backs the flash with the scenario's image file, if it names one.
    bool attachFlashImage(QString* error);

    GatewayContext& context() const { return context_; }
    FaultSet& faults() { return faults_; }

    // The camera stops answering until reconnectAfterMs have passed, or until
    // reconnectAfterCalls further calls have failed (for good when both are negative).
    void disconnect(int reconnectAfterMs, int reconnectAfterCalls = -1);
    // False while the camera is disconnected; once its time is up it answers again, as after a
    // power cycle: the flash keeps its contents and its protection, everything else starts anew.
    bool answering();
    long long latencyUs() const { return spec_.latencyUs; }

    // The camera as the program holds it: its face offers the interfaces of the scenario.
    virtual kv::ICamera* face() = 0;

    void reserved0() override;
    bool isAvailable() override;
    kv::IResult* queryInfo() override;
    void reserved3() override;
    kv::IResult* queryStatus() override;
    void reserved5() override;
    void reserved6() override;
    kv::IResult* setNetworkConfig(const kv::NetworkConfig* config) override;
    void getCameraInfo(kv::CameraInfo* info) override;
    void getSerialNumber(char* buffer, int* length) override;
    void reserved10() override;
    void getConnectionDetails(char* buffer, int* length) override;
    void reserved12() override;
    bool hasCapability(int capability) override;
    void getNetworkConfig(kv::NetworkConfig* config) override;
    kv::ISensor* getSensor(unsigned int index) override;
    void reserved16() override;
    kv::IAdaptiveOptics* getAdaptiveOptics() override;
    kv::IFW* getFilterWheel() override;

    // kv::V2::IConnectionManager
    void connectionReserved0();
    void setActive(bool active);

    // kv::Factory::IFactoryCamera
    void factoryReserved(int position);
    std::int32_t getCameraModel();
    kv::IResult* readFlashStatus();
    kv::IResult* flashCommand(int command, int argument);
    int getFlashStatus();
    kv::IResult* readFlash(std::uint8_t length, std::uint32_t address);
    kv::IResult* writeFlash(std::uint32_t address, const std::uint8_t* data, std::uint8_t length);
    void getFlashReadData(std::uint8_t* buffer);

private:
    GatewayContext& context_;
    CameraSpec spec_;
    FaultSet faults_;
    kv::NetworkConfig network_{};
    bool active_ = false;
    Flash flash_;
    int lastStatus_ = 0;
    std::uint8_t lastRead_[kv::Factory::FlashMaxRead] = {};
    std::vector<std::unique_ptr<SimSensor>> sensors_;
    std::unique_ptr<SimWheel> wheel_;
    std::unique_ptr<SimAdaptiveOptics> ao_;
    bool disconnected_ = false;
    bool reconnects_ = false;
    std::chrono::steady_clock::time_point reconnectAt_;
    int callsUntilReconnect_ = -1;   // counted down by the calls that fail meanwhile; -1: by time
};

class ConnectionPart : public kv::V2::IConnectionManager {
public:
    using Interface = kv::V2::IConnectionManager;
    explicit ConnectionPart(SimCamera& camera) : camera_(camera) { }
    void reserved0() override { camera_.connectionReserved0(); }
    void setActive(bool active) override { camera_.setActive(active); }

protected:
    ~ConnectionPart() = default;

private:
    SimCamera& camera_;
};

class FactoryPart : public kv::Factory::IFactoryCamera {
public:
    using Interface = kv::Factory::IFactoryCamera;
    explicit FactoryPart(SimCamera& camera) : camera_(camera) { }
    void reserved0() override { camera_.factoryReserved(0); }
    void reserved1() override { camera_.factoryReserved(1); }
    void reserved2() override { camera_.factoryReserved(2); }
    void reserved3() override { camera_.factoryReserved(3); }
    void reserved4() override { camera_.factoryReserved(4); }
    void reserved5() override { camera_.factoryReserved(5); }
    void reserved6() override { camera_.factoryReserved(6); }
    void reserved7() override { camera_.factoryReserved(7); }
    std::int32_t getCameraModel() override { return camera_.getCameraModel(); }
    void reserved9() override { camera_.factoryReserved(9); }
    void reserved10() override { camera_.factoryReserved(10); }
    void reserved11() override { camera_.factoryReserved(11); }
    void reserved12() override { camera_.factoryReserved(12); }
    void reserved13() override { camera_.factoryReserved(13); }
    void reserved14() override { camera_.factoryReserved(14); }
    void reserved15() override { camera_.factoryReserved(15); }
    void reserved16() override { camera_.factoryReserved(16); }
    void reserved17() override { camera_.factoryReserved(17); }
    void reserved18() override { camera_.factoryReserved(18); }
    void reserved19() override { camera_.factoryReserved(19); }
    void reserved20() override { camera_.factoryReserved(20); }
    kv::IResult* readFlashStatus() override { return camera_.readFlashStatus(); }
    kv::IResult* flashCommand(int command, int argument) override
    {
        return camera_.flashCommand(command, argument);
    }
    int getFlashStatus() override { return camera_.getFlashStatus(); }
    void reserved24() override { camera_.factoryReserved(24); }
    void reserved25() override { camera_.factoryReserved(25); }
    kv::IResult* readFlash(std::uint8_t length, std::uint32_t address) override
    {
        return camera_.readFlash(length, address);
    }
    kv::IResult* writeFlash(std::uint32_t address, const std::uint8_t* data,
                            std::uint8_t length) override
    {
        return camera_.writeFlash(address, data, length);
    }
    void getFlashReadData(std::uint8_t* buffer) override { camera_.getFlashReadData(buffer); }

protected:
    ~FactoryPart() = default;

private:
    SimCamera& camera_;
};

// A camera object that offers exactly the interfaces the scenario gives it, so that the
// program's search for an interface it lacks yields null as with the real library.
template <class... Parts>
class CameraWith final : public SimCamera, public Parts... {
public:
    CameraWith(GatewayContext& context, const CameraSpec& spec)
        : SimCamera(context, spec), Parts(static_cast<SimCamera&>(*this))...
    {
    }

    kv::ICamera* face() override { return face_.template as<kv::ICamera>(); }

private:
    sdkface::Face<kv::ICamera, typename Parts::Interface...> face_{*this};
};

class SimGateway final : public kv::IGateway, public kv::IDebugControl {
public:
    explicit SimGateway(const QString& tracePath);
    ~SimGateway();
    SimGateway(const SimGateway&) = delete;
    SimGateway& operator=(const SimGateway&) = delete;

    // Builds the scenario's cameras; on a problem (an unusable flash image) keeps none.
    bool build(const Scenario& scenario, ScenarioProblem* problem);

    GatewayContext& context() { return context_; }

    void reserved0() override;
    void reserved1() override;
    void reserved2() override;
    void queryUsbCameras() override;
    unsigned int getUsbCameraCount() override;
    kv::ICamera* getUsbCamera(unsigned int index) override;
    void queryNetworkCameras() override;
    void reserved7() override;
    unsigned int getNetworkCameraCount() override;
    void reserved9() override;
    kv::ICamera* getNetworkCamera(unsigned int index) override;

    void setLogLevel(int scope, int level) override;

    kv::IGateway* face() { return face_.as<kv::IGateway>(); }

private:
    sdkface::Face<kv::IGateway, kv::IDebugControl> face_{*this};
    void trace(const char* operation, const QByteArray& arguments = QByteArray());

    GatewayContext context_;
    std::vector<std::unique_ptr<SimCamera>> cameras_;
    std::vector<SimCamera*> usb_;
    std::vector<SimCamera*> network_;
    std::size_t usbVisible_ = 0;
    std::size_t networkVisible_ = 0;
    int logLevel_ = 0;
};
