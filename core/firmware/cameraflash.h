// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CameraFlash: the operations an update makes on a camera's flash, each one checked rather than
// assumed: the status register, the write protection (changed by a status write and proven only
// by a status read), the wait while the part is busy, a sector erase and the check that it took
// effect, a write, a read-back of known bytes and the read of the update region's head. It knows
// nothing of the update's order or its messages: the FirmwareController that owns it decides
// what to do with each answer. Every read goes through one FlashReader.
//
// The bounded waits take their time from `clock` and serve the window through `serveWindow`
// between their polls, both set by the owner, so that tests run them on a clock of their own.

#include "firmware/flashreader.h"
#include "sdk/kv.h"

#include <cstdint>
#include <functional>

namespace firmware {

class CameraFlash {
public:
    // A sector of the flash: the unit of an erase.
    static constexpr std::uint32_t SectorSize = 64 * 1024;
    // A sector erase takes well under a few seconds on the cameras' flash parts; a flash that is
    // still busy after this long will not finish. In units of 100 ns on clock.
    static constexpr std::int64_t EraseBusyTimeout = 100'000'000;   // 10 s

    enum class ReadBack { Same,
                          Different,
                          Failed };
    enum class Busy { Idle,
                      StatusUnreadable,
                      TimedOut };

    void setCamera(kv::Factory::IFactoryCamera* camera);
    kv::Factory::IFactoryCamera* camera() const { return camera_; }
    FlashReader& reader() { return reader_; }

    // The status register; false when it could not be read.
    bool readStatus(int& status);
    // Writes the status register (the protection bits); the reply only, not its effect.
    bool writeStatus(int value);
    // Writes `value` to the status register until a status read shows `expectedStatus` (the busy
    // bit aside), within `timeout`; false when it never does.
    bool setProtection(int value, int expectedStatus, std::int64_t timeout);
    // Polls the status until the part is no longer busy, for at most EraseBusyTimeout.
    Busy waitWhileBusy();
    // Sends the erase of one sector; the reply only, not its effect.
    bool eraseSector(int sector);
    // True when the first and the last piece of the sector read erased.
    bool sectorErased(int sector);
    // Writes `length` bytes (at most FlashMaxWrite) at `address`; the reply only.
    bool write(std::uint32_t address, const std::uint8_t* data, std::uint8_t length);
    // Reads `count` bytes (at most FlashMaxRead) at `address` and compares every one of them
    // with `expected`.
    ReadBack readBack(std::uint32_t address, const std::uint8_t* expected, std::int32_t count);
    // The first RegionHeadSize bytes of the update region at `regionStart`; false when the read
    // failed.
    bool readRegionHead(std::uint32_t regionStart, std::uint8_t* head);

    // The owner's monotonic clock in units of 100 ns, and how it serves the window at a time
    // of that clock.
    std::function<std::int64_t()> clock;
    std::function<void(std::int64_t now)> serveWindow;

private:
    kv::Factory::IFactoryCamera* camera_ = nullptr;
    FlashReader reader_;
};

}   // namespace firmware
