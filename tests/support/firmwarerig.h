// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test fixture for firmware updates: a simulated camera with a flash image, a FirmwareController
// wired to it with its seams replaced, and a record of everything the controller reports. The
// run is driven as the camera panel drives it: wait cursor pushed before run(), popped on done.
//
// Time is the rig's own: `now` advances by clockStep at every look at the controller's clock, by
// the length of every sleep, and by callCost at every SDK call (the camera the controller talks
// to is a pass-through that charges it), so that tests can tell how long the window went without
// being served without waiting for anything.

#include "firmware/firmwarecontroller.h"
#include "sdkface.h"
#include "simsdk.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <cstdint>
#include <functional>

namespace firmwarerig {

struct Event {
    char kind;   // 'm' message, 'p' progress, 'd' done
    QString text;
    int value;
};

// The camera of a rig: a model code, faults, how many status reads an erase stays busy for, any
// further camera keys of the scenario, and the flash contents it starts with (empty: a new
// flash, factory image below and an erased update region).
struct CameraSetup {
    int model = 0;
    QJsonArray faults;
    int busyReads = 2;
    QJsonObject extraKeys;
    QByteArray flashImage;
};

// A firmware file from the project's generator: configuration data of the given size after the
// synchronisation word (or without one).
QByteArray bitFile(int model, int configurationBytes, bool sync = true);

// A firmware file like bitFile's whose configuration data holds runs of identical bytes, as
// real files hold padding: 400 zeros right after the synchronisation word, then every 16 KiB a
// run of 600 zeros or 600 FF bytes in turn. Pieces of such runs read back alike, so a read-back
// that compares a stale piece would agree with them.
QByteArray paddedBitFile(int model, int configurationBytes);

// A fault entry of a scenario; nth 0 and arg -1 leave those filters out.
QJsonObject fault(const char* op, int nth, const char* effect, int arg = -1);

// A pass-through to a camera's factory interface that charges every call to a clock. It is the
// camera's own interface too, as the SDK's camera objects are, so that the controller can ask
// whether a camera that stopped answering is still there.
class TimedCamera : public kv::Factory::IFactoryCamera, public kv::ICamera {
public:
    TimedCamera(kv::Factory::IFactoryCamera* camera, kv::ICamera* whole,
                std::function<void()> charge)
        : inner(camera), innerCamera(whole), chargeCall(std::move(charge))
    {
    }
    virtual ~TimedCamera() = default;

    void reserved0() override { }
    void reserved1() override { }
    void reserved2() override { }
    void reserved3() override { }
    void reserved4() override { }
    void reserved5() override { }
    void reserved6() override { }
    void reserved7() override { }
    std::int32_t getCameraModel() override { return chargeCall(), inner->getCameraModel(); }
    void reserved9() override { }
    void reserved10() override { }
    void reserved11() override { }
    void reserved12() override { }
    void reserved13() override { }
    void reserved14() override { }
    void reserved15() override { }
    void reserved16() override { }
    void reserved17() override { }
    void reserved18() override { }
    void reserved19() override { }
    void reserved20() override { }
    kv::IResult* readFlashStatus() override { return chargeCall(), inner->readFlashStatus(); }
    kv::IResult* flashCommand(int command, int argument) override
    {
        return chargeCall(), inner->flashCommand(command, argument);
    }
    int getFlashStatus() override { return chargeCall(), inner->getFlashStatus(); }
    void reserved24() override { }
    void reserved25() override { }
    kv::IResult* readFlash(std::uint8_t length, std::uint32_t address) override
    {
        return chargeCall(), inner->readFlash(length, address);
    }
    kv::IResult* writeFlash(std::uint32_t address, const std::uint8_t* data,
                            std::uint8_t length) override
    {
        return chargeCall(), inner->writeFlash(address, data, length);
    }
    void getFlashReadData(std::uint8_t* buffer) override
    {
        chargeCall();
        inner->getFlashReadData(buffer);
    }

    bool isAvailable() override { return chargeCall(), innerCamera->isAvailable(); }
    kv::IResult* queryInfo() override { return chargeCall(), innerCamera->queryInfo(); }
    kv::IResult* queryStatus() override { return chargeCall(), innerCamera->queryStatus(); }
    kv::IResult* setNetworkConfig(const kv::NetworkConfig* config) override
    {
        return chargeCall(), innerCamera->setNetworkConfig(config);
    }
    void getCameraInfo(kv::CameraInfo* info) override
    {
        chargeCall();
        innerCamera->getCameraInfo(info);
    }
    void getSerialNumber(char* buffer, int* length) override
    {
        chargeCall();
        innerCamera->getSerialNumber(buffer, length);
    }
    void getConnectionDetails(char* buffer, int* length) override
    {
        chargeCall();
        innerCamera->getConnectionDetails(buffer, length);
    }
    bool hasCapability(int capability) override
    {
        return chargeCall(), innerCamera->hasCapability(capability);
    }
    void getNetworkConfig(kv::NetworkConfig* config) override
    {
        chargeCall();
        innerCamera->getNetworkConfig(config);
    }
    kv::ISensor* getSensor(unsigned int index) override
    {
        return chargeCall(), innerCamera->getSensor(index);
    }
    kv::IAdaptiveOptics* getAdaptiveOptics() override
    {
        return chargeCall(), innerCamera->getAdaptiveOptics();
    }
    kv::IFW* getFilterWheel() override { return chargeCall(), innerCamera->getFilterWheel(); }

    // The pass-through as the controller holds it: with the SDK objects' own face.
    kv::Factory::IFactoryCamera* factory() { return face.as<kv::Factory::IFactoryCamera>(); }
    kv::ICamera* camera() { return face.as<kv::ICamera>(); }

private:
    sdkface::Face<kv::Factory::IFactoryCamera, kv::ICamera> face{*this};
    kv::Factory::IFactoryCamera* inner;
    kv::ICamera* innerCamera;
    std::function<void()> chargeCall;
};

// The template of the rigs' temporary folders: in the system's memory file system where there is
// one, since every rig writes a whole flash image and its status file (flushed to the disk at
// each protection change), and the sweeps make thousands of rigs; the usual temporary folder
// otherwise.
QString temporaryFolderTemplate();

class Rig {
public:
    explicit Rig(int model, const QJsonArray& faults = {}, int busyReads = 2);
    explicit Rig(const CameraSetup& setup);
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Writes the firmware file into the rig's folder and returns its path.
    QString writeFirmware(const QByteArray& bytes);
    // Runs the controller on the file, as the panel does; the trace starts afresh.
    void run(const QString& path);

    static bool showsWaitCursor();
    // True when only the outer cursor is left after the run; pops it.
    bool cursorsBalanced();

    QByteArray flash() const;
    // Inverts the byte at this flash address behind the simulator's back, as a cell that loses
    // its charge would: the simulated flash reads its image file at every access.
    void flipFlashByte(qint64 address);
    // The protection status as the camera reports it now; -1 when it cannot be read.
    int status();

    QStringList messages() const;
    QStringList linesStartingWith(const QString& prefix) const;
    QVector<int> doneValues() const;
    QVector<int> progressValues() const;

    QTemporaryDir dir{temporaryFolderTemplate()};
    QString imagePath;
    SimSdk sim;
    kv::Factory::IFactoryCamera* simCamera = nullptr;
    TimedCamera timedCamera;
    kv::Factory::IFactoryCamera* camera = nullptr;   // the timed camera, null without a camera
    FirmwareController controller;
    std::function<bool()> defaultQuestion;
    QByteArray flashBefore;
    QVector<Event> events;
    QVector<UpdateStep> steps;   // every step the controller reported, in order
    QVector<int> sleeps;
    std::int64_t now = 0;
    std::int64_t clockStep = 100'000;   // 10 ms per look at the clock
    std::int64_t callCost = 0;          // per SDK call
    int questions = 0;
    bool answer = true;
    bool waitCursorDuringQuestion = false;
    // Called with every message as it is emitted, before it is recorded.
    std::function<void(const QString&)> onMessage;
    // Called with every progress value as it is emitted, before it is recorded.
    std::function<void(int)> onProgress;
};

}   // namespace firmwarerig
