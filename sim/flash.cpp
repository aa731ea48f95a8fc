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

Flash::Flash(std::uint32_t size, int busyReads) : data_(size, 0xFF), busyReads_(busyReads)
{
    const QByteArray image = newImage(size);
    std::memcpy(data_.data(), image.constData(), size);
}

Flash::~Flash() = default;

bool Flash::attachImage(const QString& path, QString* error)
{
    auto file = std::make_unique<QFile>(path);
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.size() != static_cast<qint64>(data_.size())) {
            *error = QStringLiteral("the image file %1 is %2 bytes, expected %3")
                         .arg(path)
                         .arg(info.size())
                         .arg(data_.size());
            return false;
        }
        if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            *error = QStringLiteral("cannot open the image file %1: %2").arg(path, file->errorString());
            return false;
        }
        const qint64 got = file->read(reinterpret_cast<char*>(data_.data()),
                                      static_cast<qint64>(data_.size()));
        if (got != static_cast<qint64>(data_.size())) {
            *error = QStringLiteral("cannot read the image file %1").arg(path);
            return false;
        }
    } else {
        if (!QDir().mkpath(info.absolutePath())
            || !file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            *error = QStringLiteral("cannot create the image file %1: %2").arg(path, file->errorString());
            return false;
        }
        const QByteArray image = newImage(size());
        if (file->write(image) != image.size()) {
            *error = QStringLiteral("cannot write the image file %1: %2").arg(path, file->errorString());
            file->remove();
            return false;
        }
        std::memcpy(data_.data(), image.constData(), data_.size());
    }
    image_ = std::move(file);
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
    std::fill_n(data_.begin() + address, SectorSize, std::uint8_t(0xFF));
    if (!store(address, SectorSize))
        return "Flash image could not be written";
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
        data_[address + i] &= data[i];
    if (!store(address, length))
        return "Flash image could not be written";
    return nullptr;
}

const char* Flash::read(std::uint32_t address, std::uint32_t length, std::uint8_t* out) const
{
    if (address >= size() || length > size() - address)
        return "Flash address out of range";
    std::memcpy(out, data_.data() + address, length);
    return nullptr;
}

bool Flash::store(std::uint32_t address, std::uint32_t length)
{
    if (!image_)
        return true;
    return image_->seek(address)
        && image_->write(reinterpret_cast<const char*>(data_.data() + address), length) == length;
}
