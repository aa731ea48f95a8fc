// SPDX-License-Identifier: GPL-3.0-or-later
#include "flash.h"

#include "files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {
constexpr std::uint32_t MiB = 1024 * 1024;
// The largest lower half any geometry from sizeForModel has, and so the length of the shared
// factory contents; newImage clamps what it copies to it.
constexpr std::uint32_t LargestLowerHalf = 4 * MiB;
// The only two values writeStatus accepts: the first clears the protection to 0, the second sets
// it to StatusProtected.
constexpr int Unprotect = 0xF0;
constexpr int Protect = 0x0F;
// A status file holds one number; anything longer is not one.
constexpr qint64 StatusFileMaxBytes = 64;

// The factory firmware every new part holds at the start of its lower half: a valid image
// (synchronisation word at +4) whose body is a fixed pseudo-random sequence. The sequence does not
// depend on the size of the half, so one copy serves every geometry.
const std::uint8_t* factoryContents()
{
    // Built once, on the first call, and kept for the life of the process; every Flash reads from
    // this one buffer, so nothing may change it.
    static const std::vector<std::uint8_t> contents = [] {
        // Bytes 0 to 3 stay 0xFF, the synchronisation word fills bytes 4 to 7, and the sequence
        // fills everything from byte 8 on.
        std::vector<std::uint8_t> bytes(LargestLowerHalf, 0xFF);
        const std::uint8_t sync[] = {0xAA, 0x99, 0x55, 0x66};
        std::memcpy(bytes.data() + 4, sync, sizeof sync);
        std::uint32_t x = 0x4B565A31u;
        for (std::uint32_t i = 8; i < LargestLowerHalf; ++i) {
            // Each step advances the 32-bit state with wrapping unsigned arithmetic and keeps its
            // top byte, so the sequence comes out the same on every run.
            x = x * 1664525u + 1013904223u;
            bytes[i] = static_cast<std::uint8_t>(x >> 24);
        }
        return bytes;
    }();
    return contents.data();
}

// One erased sector, shared and never written to, which eraseSector writes over a sector of an
// image file.
const std::uint8_t* erasedSector()
{
    static const std::vector<std::uint8_t> erased(Flash::SectorSize, 0xFF);
    return erased.data();
}

// Error texts with static storage, so the const char* the operations hand back stays valid after
// they return.
const char* const ImageShortened = "The flash image file is shorter than the flash";
const char* const ImageUnreadable = "The flash image file cannot be read";
const char* const ImageUnwritable = "The flash image file cannot be written";

}   // namespace

// Model 5 gives a 4 MiB region and an 8 MiB flash of 128 sectors. Model 2 or 9 gives a 1 MiB
// region and a 2 MiB flash of 32 sectors.
std::uint32_t Flash::sizeForModel(int model)
{
    const std::uint32_t region = (model >= 3 && model <= 8) ? 4 * MiB : 1 * MiB;
    return 2 * region;
}

QByteArray Flash::newImage(std::uint32_t size)
{
    // A default Behaviour has a factoryLength of UINT32_MAX and no holes, so the firmware fills
    // the whole lower half.
    return newImage(size, Behaviour());
}

QByteArray Flash::newImage(std::uint32_t size, const Behaviour& behaviour)
{
    QByteArray image(static_cast<int>(size), '\xFF');
    // The half is capped at the length of the factory contents: a 2 MiB flash takes 1 MiB of them,
    // an 8 MiB flash all 4 MiB.
    const std::uint32_t half = std::min(size / 2, LargestLowerHalf);
    // A factoryLength shorter than the half leaves the rest at the 0xFF the image was filled with.
    std::memcpy(image.data(), factoryContents(), std::min(half, behaviour.factoryLength));
    for (const auto& hole : behaviour.factoryHoles) {
        // A hole starting at or past the half is skipped, which also keeps half - hole.first from
        // wrapping, and a hole running past the half is cut at it. With a 1 MiB half, the hole
        // (0xFF000, 0x4000) clears only the last 0x1000 bytes.
        if (hole.first < half)
            std::memset(image.data() + hole.first, 0xFF, std::min(hole.second, half - hole.first));
    }
    return image;
}

bool Flash::factoryHolds(std::uint32_t address) const
{
    // Everything at or past factoryLength reads as erased.
    if (address >= behaviour_.factoryLength)
        return false;
    for (const auto& hole : behaviour_.factoryHoles) {
        // Subtracting hole.first instead of adding hole.first + hole.second keeps a hole near the
        // top of the range from overflowing. For the hole (0x100, 0x10), address 0x10F is inside
        // (0xF < 0x10) and 0x110 is not.
        if (address >= hole.first && address - hole.first < hole.second)
            return false;
    }
    return true;
}

QString Flash::statusPathFor(const QString& imagePath)
{
    // For an image cam.img the register lives in cam.img.status.
    return imagePath + QStringLiteral(".status");
}

// Every sector starts null and reads as a new part. No memory is taken until writableSector, or an
// erase in the lower half, fills one in.
Flash::Flash(std::uint32_t size, const Behaviour& behaviour)
    : size_(size), behaviour_(behaviour), sectors_(size / SectorSize)
{
}

Flash::~Flash() = default;

bool Flash::attachImage(const QString& path, QString* error)
{
    auto file = std::make_unique<QFile>(path);
    const QFileInfo info(path);
    const QString statusPath = statusPathFor(path);
    int protection = StatusProtected;
    // Whether the file is missing decides both the branch below and, once attached, whether a
    // fresh status file is written.
    const bool created = !info.exists();
    if (!created) {
        if (!info.isFile()) {
            *error = QStringLiteral("%1 is not a regular file").arg(path);
            return false;
        }
        // An existing file must have exactly the flash's length; it is never grown or cut to fit.
        if (info.size() != static_cast<qint64>(size_)) {
            *error = QStringLiteral("the image file %1 is %2 bytes, expected %3")
                         .arg(path)
                         .arg(info.size())
                         .arg(size_);
            return false;
        }
        if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            *error = QStringLiteral("cannot open the image file %1: %2").arg(path, file->errorString());
            return false;
        }
        // The register as the last load left it; a part never told otherwise is protected.
        if (QFileInfo::exists(statusPath)) {
            QByteArray text;
            QString reason;
            // Going through readRegularFile means a FIFO or folder at the status path is reported
            // rather than waited on, and anything over 64 bytes is refused.
            if (!readRegularFile(statusPath, StatusFileMaxBytes, &text, &reason)) {
                *error = QStringLiteral("cannot read the status file %1: %2").arg(statusPath, reason);
                return false;
            }
            bool ok = false;
            // Trimming first drops surrounding blank space, including the newline storeStatus
            // writes. Base 0 then takes 0x as hexadecimal, a leading 0 as octal and anything else
            // as decimal, so both 28 and 0x1C give 0x1C.
            const int value = QString::fromLatin1(text).trimmed().toInt(&ok, 0);
            // Any value from 0 to 255 is accepted. isProtected counts any nonzero remainder as
            // protected, so a stored 0x01 loads as unprotected once its busy bit is cleared.
            if (!ok || value < 0 || value > 0xFF) {
                *error = QStringLiteral("the status file %1 holds no status register value "
                                        "(a number 0 to 255 such as 0x1C)")
                             .arg(statusPath);
                return false;
            }
            // A power cycle ends whatever the part was busy with.
            protection = value & ~StatusBusy;
        }
    } else {
        // The folder is made first, so that a path into a folder that does not exist yet can still
        // be created.
        if (!QDir().mkpath(info.absolutePath())) {
            *error = QStringLiteral("cannot create the folder of the image file %1").arg(path);
            return false;
        }
        if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            *error = QStringLiteral("cannot create the image file %1: %2").arg(path, file->errorString());
            return false;
        }
        // The file starts as newImage returns it, shaped by this flash's behaviour, so a new file
        // reads the same as the in-memory part would.
        const QByteArray contents = newImage(size_, behaviour_);
        if (file->write(contents) != contents.size()) {
            *error = QStringLiteral("cannot write the image file %1: %2").arg(path, file->errorString());
            // A partly written file is removed, so that the next load neither rejects it for its
            // size nor takes it for a part.
            file->remove();
            return false;
        }
    }
    // From here on the file is the flash: the in-memory sectors are dropped and their memory given
    // back. Every operation tests image_ before it would touch sectors_.
    image_ = std::move(file);
    sectors_.clear();
    sectors_.shrink_to_fit();
    statusPath_ = statusPath;
    protection_ = protection;
    if (created) {
        // A new part starts protected, whatever an earlier part left in the status file.
        QSaveFile status(statusPath_);
        // QSaveFile replaces the status file only on commit, so a failure leaves the old file
        // whole; 0x1C followed by a newline is the five bytes the check counts.
        if (!status.open(QIODevice::WriteOnly) || status.write("0x1C\n") != 5 || !status.commit()) {
            *error = QStringLiteral("cannot write the status file %1").arg(statusPath_);
            return false;
        }
    }
    return true;
}

int Flash::readStatus()
{
    // Example: after an erase with eraseBusyReads 2 on an unprotected part, three reads give 0x01,
    // 0x01 and 0x00; protection bits pass through unchanged.
    const int status = protection_ | (busyReadsLeft_ > 0 ? StatusBusy : 0);
    if (busyReadsLeft_ > 0)
        --busyReadsLeft_;
    return status;
}

void Flash::storeStatus()
{
    // An in-memory flash has no status path and keeps its register only for the life of the
    // process.
    if (statusPath_.isEmpty())
        return;
    QSaveFile file(statusPath_);
    char text[8];
    // This is the format attachImage parses back. The low byte is at most 0xFF, so the text is at
    // most five characters plus the terminating zero, which fits the 8-byte buffer.
    const int length = std::snprintf(text, sizeof text, "0x%02X\n", protection_ & 0xFF);
    if (!file.open(QIODevice::WriteOnly) || file.write(text, length) != length || !file.commit()) {
        // The part took the value all the same; only the next load will not know it.
        std::fprintf(stderr, "kvapi simulator: %s: cannot store the flash status: %s\n",
                     qUtf8Printable(statusPath_), qUtf8Printable(file.errorString()));
    }
}

const char* Flash::writeStatus(int value)
{
    // The value is checked before the busy state, so an unsupported value is reported even while
    // busy and even with silent refusals.
    if (value != Unprotect && value != Protect)
        return "Unsupported flash protection value";
    // Protection is not checked here, because this write is what lifts it. While busy without
    // silent refusals, the write goes through.
    if (isBusy() && behaviour_.silentRefusals)
        return nullptr;
    // Every accepted write is stored to the status file at once, even one that repeats the current
    // value.
    protection_ = value == Unprotect ? 0 : StatusProtected;
    storeStatus();
    return nullptr;
}

const char* Flash::stateRefusal() const
{
    // Protection is reported before busy when both hold.
    if (isProtected())
        return "Flash is write protected";
    if (isBusy())
        return "Flash is busy";
    return nullptr;
}

const char* Flash::eraseSector(int sector)
{
    // A negative or too large sector is an error even with silent refusals, because it is checked
    // before the state.
    if (sector < 0 || static_cast<std::uint32_t>(sector) >= sectorCount())
        return "No such flash sector";
    if (const char* refusal = stateRefusal())
        return behaviour_.silentRefusals ? nullptr : refusal;
    const auto index = static_cast<std::uint32_t>(sector);
    if (image_) {
        // Never extend a file that was shortened behind our back.
        if (image_->size() < static_cast<qint64>(size_))
            return ImageShortened;
        // The whole sector is overwritten with 0xFF from the shared erased sector; nothing is read
        // first.
        if (const char* failure = writeImage(index * SectorSize, erasedSector(), SectorSize))
            return failure;
    } else if (index * SectorSize < size_ / 2) {
        // In the lower half a null sector reads as factory contents, so an erased sector there
        // needs its own buffer of 0xFF.
        if (!sectors_[index])
            sectors_[index] = std::make_unique<std::uint8_t[]>(SectorSize);
        std::memset(sectors_[index].get(), 0xFF, SectorSize);
    } else {
        // The upper half of a new part is erased: an erased sector there reads as new again.
        sectors_[index].reset();
    }
    // Busy starts only after a successful erase; an image write failure returns before reaching
    // it.
    busyReadsLeft_ = behaviour_.eraseBusyReads;
    return nullptr;
}

const char* Flash::program(std::uint32_t address, const std::uint8_t* data, std::uint32_t length)
{
    // Written as a subtraction so that address + length cannot overflow; a length of zero at a
    // valid address passes.
    if (address >= size() || length > size() - address)
        return "Flash address out of range";
    // A zero length needs no data. It still passes through the checks above, protection and busy
    // included, and then succeeds with no change and no busy period.
    if (length > 0 && !data)
        return "No data to write";
    if (const char* refusal = stateRefusal())
        return behaviour_.silentRefusals ? nullptr : refusal;
    if (length == 0)
        return nullptr;
    // NOR programming only clears bits.
    if (image_) {
        std::vector<std::uint8_t> bytes(length);
        // Read, AND, write back: the file's current bytes are combined with the new ones, so a
        // program never sets a bit. For example, 0xF0 programmed with 0x3C becomes 0x30.
        if (const char* failure = readImage(address, length, bytes.data()))
            return failure;
        for (std::uint32_t i = 0; i < length; ++i)
            bytes[i] &= data[i];
        if (const char* failure = writeImage(address, bytes.data(), length))
            return failure;
    } else {
        // The range is cut at sector boundaries: address 0xFFF0 with 32 bytes programs 16 bytes at
        // the end of sector 0, then 16 at the start of sector 1.
        for (std::uint32_t done = 0; done < length;) {
            const std::uint32_t at = address + done;
            const std::uint32_t offset = at % SectorSize;
            const std::uint32_t n = std::min(length - done, SectorSize - offset);
            std::uint8_t* bytes = writableSector(at / SectorSize) + offset;
            for (std::uint32_t i = 0; i < n; ++i)
                bytes[i] &= data[done + i];
            done += n;
        }
    }
    busyReadsLeft_ = behaviour_.programBusyReads;
    return nullptr;
}

const char* Flash::read(std::uint32_t address, std::uint32_t length, std::uint8_t* out)
{
    // Wrapping applies only to a length no greater than the size, so a single split is enough. A
    // longer read falls through to the range check below and fails.
    if (behaviour_.wrapPastEnd && length <= size()) {
        // The upper address bits are ignored: byte by byte, modulo the size.
        address %= size();
        // Example with a 2 MiB (0x200000) part: address 0x1FFFF0 with 32 bytes reads 16 bytes at
        // the end, then 16 from address 0; address 0x200010 first becomes 0x10.
        if (length > size() - address) {
            const std::uint32_t first = size() - address;
            if (const char* failure = read(address, first, out))
                return failure;
            return read(0, length - first, out + first);
        }
    }
    if (address >= size() || length > size() - address)
        return "Flash address out of range";
    if (image_)
        return readImage(address, length, out);
    // In memory nothing can fail once the range has been checked.
    copyOut(address, length, out);
    return nullptr;
}

void Flash::copyOut(std::uint32_t address, std::uint32_t length, std::uint8_t* out) const
{
    // Walks the range one sector at a time, as program does, and picks a source for each piece:
    // the sector's own buffer first, then the factory contents, then erased bytes.
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t at = address + done;
        const std::uint32_t sector = at / SectorSize;
        const std::uint32_t offset = at % SectorSize;
        const std::uint32_t n = std::min(length - done, SectorSize - offset);
        if (sectors_[sector])
            std::memcpy(out + done, sectors_[sector].get() + offset, n);
        else if (at < size_ / 2 && factoryHolds(at) && factoryHolds(at + n - 1)
                 && behaviour_.factoryHoles.empty())
            std::memcpy(out + done, factoryContents() + at, n);
        else if (at < size_ / 2) {
            // This branch is reached when there are holes or factoryLength ends inside the piece.
            // Without holes, firmware at the first and last byte means firmware all through, since
            // factoryLength only cuts off a tail; here each byte is decided on its own.
            for (std::uint32_t i = 0; i < n; ++i)
                out[done + i] = factoryHolds(at + i) ? factoryContents()[at + i] : 0xFF;
        } else
            std::memset(out + done, 0xFF, n);
        done += n;
    }
}

std::uint8_t* Flash::writableSector(std::uint32_t sector)
{
    // A sector is first copied out as it reads now, factory contents or erased, so that program's
    // AND works on what a read would have shown.
    if (!sectors_[sector]) {
        auto bytes = std::make_unique<std::uint8_t[]>(SectorSize);
        copyOut(sector * SectorSize, SectorSize, bytes.get());
        sectors_[sector] = std::move(bytes);
    }
    return sectors_[sector].get();
}

// Positioned reads and writes: one system call each where the platform has them.
const char* Flash::readImage(std::uint32_t address, std::uint32_t length, std::uint8_t* out)
{
#if defined(Q_OS_UNIX)
    // pread takes the offset itself and leaves the file position alone. Getting fewer bytes than
    // asked is reported as a shortened file.
    const ssize_t got = ::pread(image_->handle(), out, length, static_cast<off_t>(address));
#else
    // Elsewhere it is a seek followed by a read; a failed seek counts as a read error.
    const qint64 got = image_->seek(address) ? image_->read(reinterpret_cast<char*>(out), length) : -1;
#endif
    if (got < 0)
        return ImageUnreadable;
    if (static_cast<std::uint32_t>(got) != length)
        return ImageShortened;
    return nullptr;
}

const char* Flash::writeImage(std::uint32_t address, const std::uint8_t* data, std::uint32_t length)
{
#if defined(Q_OS_UNIX)
    const ssize_t written = ::pwrite(image_->handle(), data, length, static_cast<off_t>(address));
#else
    const qint64 written = image_->seek(address)
                             ? image_->write(reinterpret_cast<const char*>(data), length)
                             : -1;
#endif
    // A short write fails the same way as an error; nothing retries the remainder.
    if (written < 0 || static_cast<std::uint32_t>(written) != length)
        return ImageUnwritable;
    return nullptr;
}
