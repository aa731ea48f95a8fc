#include "flash.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {
constexpr std::uint32_t MiB = 1024 * 1024;
constexpr int Unprotect = 0xF0;
constexpr int Protect = 0x0F;
} // namespace

std::uint32_t Flash::sizeForModel(int model)
{
    const std::uint32_t region = (model >= 3 && model <= 8) ? 4 * MiB : 1 * MiB;
    return 2 * region;
}

QByteArray Flash::newImage(std::uint32_t size)
{
    QByteArray image(static_cast<int>(size), '\xFF');
    // The factory firmware in the lower half: a valid image (synchronisation word at +4) whose
    // body is a fixed pseudo-random sequence, the same for every camera and every run.
    const std::uint32_t half = size / 2;
    auto* bytes = reinterpret_cast<std::uint8_t*>(image.data());
    const std::uint8_t sync[] = {0xAA, 0x99, 0x55, 0x66};
    std::memcpy(bytes + 4, sync, sizeof sync);
    std::uint32_t x = 0x4B565A31u;
    for (std::uint32_t i = 8; i < half; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<std::uint8_t>(x >> 24);
    }
    return image;
}

Flash::Flash(std::uint32_t size, int busyReads) : size_(size), busyReads_(busyReads)
{
    const QByteArray image = newImage(size);
    memory_.assign(image.constData(), image.constData() + image.size());
    bytes_ = memory_.data();
}

Flash::~Flash() = default;

bool Flash::attachImage(const QString& path, QString* error)
{
    auto file = std::make_unique<QFile>(path);
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.size() != static_cast<qint64>(size_)) {
            *error = QStringLiteral("the image file %1 is %2 bytes, expected %3")
                         .arg(path)
                         .arg(info.size())
                         .arg(size_);
            return false;
        }
        if (!file->open(QIODevice::ReadWrite)) {
            *error = QStringLiteral("cannot open the image file %1: %2").arg(path, file->errorString());
            return false;
        }
    } else {
        if (!QDir().mkpath(info.absolutePath())) {
            *error = QStringLiteral("cannot create the folder of the image file %1").arg(path);
            return false;
        }
        if (!file->open(QIODevice::ReadWrite)) {
            *error = QStringLiteral("cannot create the image file %1: %2").arg(path, file->errorString());
            return false;
        }
        if (file->write(reinterpret_cast<const char*>(memory_.data()), size_) != size_ || !file->flush()) {
            *error = QStringLiteral("cannot write the image file %1: %2").arg(path, file->errorString());
            file->remove();
            return false;
        }
    }
    // A shared mapping: every change is the file's at once, without a write call per byte range.
    uchar* mapped = file->map(0, size_);
    if (!mapped) {
        *error = QStringLiteral("cannot map the image file %1: %2").arg(path, file->errorString());
        return false;
    }
    image_ = std::move(file);
    bytes_ = mapped;
    memory_.clear();
    memory_.shrink_to_fit();
    return true;
}

int Flash::readStatus()
{
    const int status = protection_ | (busyReadsLeft_ > 0 ? StatusBusy : 0);
    if (busyReadsLeft_ > 0)
        --busyReadsLeft_;
    return status;
}

const char* Flash::writeStatus(int value)
{
    if (value == Unprotect)
        protection_ = 0;
    else if (value == Protect)
        protection_ = StatusProtected;
    else
        return "Unsupported flash protection value";
    return nullptr;
}

const char* Flash::eraseSector(int sector)
{
    if (isProtected())
        return "Flash is write protected";
    if (isBusy())
        return "Flash is busy";
    if (sector < 0 || static_cast<std::uint32_t>(sector) >= sectorCount())
        return "No such flash sector";
    const std::uint32_t address = static_cast<std::uint32_t>(sector) * SectorSize;
    std::fill_n(bytes_ + address, SectorSize, std::uint8_t(0xFF));
    busyReadsLeft_ = busyReads_;
    return nullptr;
}

const char* Flash::program(std::uint32_t address, const std::uint8_t* data, std::uint32_t length)
{
    if (isProtected())
        return "Flash is write protected";
    if (isBusy())
        return "Flash is busy";
    if (address >= size() || length > size() - address)
        return "Flash address out of range";
    if (length == 0)
        return nullptr;
    if (!data)
        return "No data to write";
    // NOR programming only clears bits.
    for (std::uint32_t i = 0; i < length; ++i)
        bytes_[address + i] &= data[i];
    return nullptr;
}

const char* Flash::read(std::uint32_t address, std::uint32_t length, std::uint8_t* out) const
{
    if (address >= size() || length > size() - address)
        return "Flash address out of range";
    std::memcpy(out, bytes_ + address, length);
    return nullptr;
}
