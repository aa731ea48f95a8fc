// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/cameraflash.h"

#include "firmware/firmwarefile.h"
#include "sdk/sdk.h"

#include <vector>

namespace firmware {

namespace {

bool succeeded(kv::IResult* result)
{
    return resultText(result).isEmpty();
}

}   // namespace

void CameraFlash::setCamera(kv::Factory::IFactoryCamera* camera)
{
    camera_ = camera;
    reader_.setCamera(camera);
}

bool CameraFlash::readStatus(int& status)
{
    if (!succeeded(camera_->readFlashStatus()))
        return false;
    status = camera_->getFlashStatus();
    return true;
}

bool CameraFlash::writeStatus(int value)
{
    return succeeded(camera_->flashCommand(kv::Factory::FlashCommandWriteStatus, value));
}

bool CameraFlash::eraseSector(int sector)
{
    return succeeded(camera_->flashCommand(kv::Factory::FlashCommandEraseSector, sector));
}

bool CameraFlash::write(std::uint32_t address, const std::uint8_t* data, std::uint8_t length)
{
    return succeeded(camera_->writeFlash(address, data, length));
}

CameraFlash::ReadBack CameraFlash::readBack(std::uint32_t address, const std::uint8_t* expected,
                                            std::int32_t count)
{
    switch (reader_.check(address, expected, count)) {
    case FlashReader::Piece::Same: return ReadBack::Same;
    case FlashReader::Piece::Different: return ReadBack::Different;
    case FlashReader::Piece::Failed: break;
    }
    return ReadBack::Failed;
}

bool CameraFlash::readRegionHead(std::uint32_t regionStart, std::uint8_t* head)
{
    // Read as every piece of unknown contents is: twice, the buffer holding something else
    // before the second read, so that a read that did not take place cannot pass for a head.
    return reader_.read(regionStart, RegionHeadSize, head).isEmpty();
}

bool CameraFlash::sectorErased(int sector)
{
    // The first and the last piece of the sector: an erase that did not happen leaves the old
    // contents in both, and the region's head (the first piece of its first sector) most of all.
    static const std::vector<std::uint8_t> erased(kv::Factory::FlashMaxRead, 0xFF);
    const std::uint32_t start = static_cast<std::uint32_t>(sector) * SectorSize;
    const std::uint32_t last = start + SectorSize - kv::Factory::FlashMaxRead;
    return readBack(start, erased.data(), kv::Factory::FlashMaxRead) == ReadBack::Same
        && readBack(last, erased.data(), kv::Factory::FlashMaxRead) == ReadBack::Same;
}

bool CameraFlash::setProtection(int value, int expectedStatus, std::int64_t timeout)
{
    // Whatever the command reports, only the status register proves that the protection changed:
    // a command that reports success without effect must not pass for a locked flash. The busy
    // bit is not part of the protection: a flash still busy with an erase that cannot finish
    // shows its protection bits all the same.
    //
    // A real part ignores a status write while it is busy (after an erase or a write that a
    // failure or a cancel cut short), so a write sent while the status showed busy is sent again
    // once the part is idle; the time limit counts from the last write, and the busy wait has the
    // erase's limit.
    writeStatus(value);
    std::int64_t start = clock();
    std::int64_t busySince = -1;
    for (;;) {
        const std::int64_t now = clock();
        if (now - start >= timeout)
            return false;
        serveWindow(now);
        int status = 0;
        if (!readStatus(status))
            continue;
        if ((status & ~kv::Factory::FlashStatusBusy) == expectedStatus)
            return true;
        if (status & kv::Factory::FlashStatusBusy) {
            if (busySince < 0)
                busySince = now;
            if (now - busySince >= EraseBusyTimeout)
                return false;
            start = now;
            continue;
        }
        if (busySince >= 0) {
            busySince = -1;
            writeStatus(value);
            start = clock();
        }
    }
}

CameraFlash::Busy CameraFlash::waitWhileBusy()
{
    const std::int64_t start = clock();
    for (;;) {
        int status = 0;
        if (!readStatus(status))
            return Busy::StatusUnreadable;
        if (!(status & kv::Factory::FlashStatusBusy))
            return Busy::Idle;
        const std::int64_t now = clock();
        if (now - start >= EraseBusyTimeout)
            return Busy::TimedOut;
        serveWindow(now);
    }
}

}   // namespace firmware
