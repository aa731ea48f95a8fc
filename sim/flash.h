#pragma once
// A camera's NOR flash: 2 × R bytes in 64 KiB sectors (R, the update region, is 4 MiB for model
// codes 3 to 8 and 1 MiB otherwise). Erased bytes read 0xFF and programming can only clear bits,
// as on the real parts. The status register starts write protected; a sector erase leaves the
// part busy for a number of status reads. The contents live in memory or in an image file mapped
// into memory, so that every erase and program lands in the file at once and survives the
// process.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class Flash {
public:
    static constexpr std::uint32_t SectorSize = 64 * 1024;
    static constexpr int StatusBusy = 0x01;
    static constexpr int StatusProtected = 0x1C;

    // Size of the whole flash of a camera with this model code.
    static std::uint32_t sizeForModel(int model);
    // Contents of a new flash: the factory firmware in the lower half, the upper half erased.
    static QByteArray newImage(std::uint32_t size);

    Flash(std::uint32_t size, int busyReads);
    ~Flash();
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;

    // Backs the flash with an image file, creating it with new contents when missing. On failure
    // returns false with the reason in error.
    bool attachImage(const QString& path, QString* error);

    std::uint32_t size() const { return size_; }
    std::uint32_t sectorCount() const { return size() / SectorSize; }
    bool isProtected() const { return protection_ != 0; }
    bool isBusy() const { return busyReadsLeft_ > 0; }

    // One read of the status register; each read uses up one of the busy reads after an erase.
    int readStatus();

    // The operations return nullptr on success, otherwise the error text.
    const char* writeStatus(int value);
    const char* eraseSector(int sector);
    const char* program(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
    const char* read(std::uint32_t address, std::uint32_t length, std::uint8_t* out) const;

private:
    std::uint32_t size_;
    std::vector<std::uint8_t> memory_;
    std::unique_ptr<QFile> image_;
    std::uint8_t* bytes_ = nullptr;   // memory_ or the mapped image file
    int protection_ = StatusProtected;
    int busyReads_ = 2;
    int busyReadsLeft_ = 0;
};
