// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A camera's NOR flash: 2 × R bytes in 64 KiB sectors (R, the update region, is 4 MiB for model
// codes 3 to 8 and 1 MiB otherwise). Erased bytes read 0xFF and programming can only clear bits,
// as on the real parts. The status register starts write protected; a sector erase (and, when
// asked for, a program) leaves the part busy for a number of status reads.
//
// In memory, a sector takes memory only once something is written to it: until then it reads as
// a new part does, from one copy of the factory contents shared by every camera. With an image
// file, the flash is the file: every read, erase and program goes to it at once, so that changes
// survive the process, and nothing is mapped, so that a file shortened or replaced behind the
// simulator's back makes the access fail instead of ending the program. The status register
// then lives in a second file beside the image, so that the protection survives a power cycle.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

class Flash {
public:
    static constexpr std::uint32_t SectorSize = 64 * 1024;
    static constexpr int StatusBusy = 0x01;
    static constexpr int StatusProtected = 0x1C;

    struct Behaviour {
        int eraseBusyReads = 2;     // status reads that report busy after a sector erase
        int programBusyReads = 0;   // ... after a program of at least one byte
        // Erase and program while protected or busy, and a status write while busy, report
        // success and change nothing, as real parts ignore such commands. Otherwise they are
        // refused with an error (the status write while busy then takes effect).
        bool silentRefusals = false;
        // A read past the end of the part wraps to its start (address modulo the size), as
        // parts that ignore the upper address bits do. Otherwise it fails.
        bool wrapPastEnd = false;
        // The shape of the factory image in the lower half: its first factoryLength bytes hold
        // the factory firmware, the rest of the half is erased; so are the holes (start, length)
        // inside it. A new part's factory image fills the half.
        std::uint32_t factoryLength = UINT32_MAX;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> factoryHoles;
    };

    // Size of the whole flash of a camera with this model code.
    static std::uint32_t sizeForModel(int model);
    // Contents of a new flash: the factory firmware in the lower half (shaped as `behaviour`
    // says), the upper half erased.
    static QByteArray newImage(std::uint32_t size);
    static QByteArray newImage(std::uint32_t size, const Behaviour& behaviour);
    // The file that keeps the status register of the flash in this image file.
    static QString statusPathFor(const QString& imagePath);

    Flash(std::uint32_t size, const Behaviour& behaviour);
    ~Flash();
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;

    // Backs the flash with an image file, creating it with new contents when missing, and takes
    // the status register from the file beside it. On failure returns false with the reason in
    // error.
    bool attachImage(const QString& path, QString* error);

    std::uint32_t size() const { return size_; }
    std::uint32_t sectorCount() const { return size() / SectorSize; }
    bool isProtected() const { return protection_ != 0; }
    bool isBusy() const { return busyReadsLeft_ > 0; }

    // Power taken away and given back: whatever the part was busy with is over; contents and
    // protection stay.
    void powerCycle() { busyReadsLeft_ = 0; }

    // One read of the status register; each read uses up one of the busy reads.
    int readStatus();

    // The operations return nullptr on success, otherwise the error text.
    const char* writeStatus(int value);
    const char* eraseSector(int sector);
    const char* program(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
    const char* read(std::uint32_t address, std::uint32_t length, std::uint8_t* out);

private:
    // Why an erase or program cannot be carried out now (protected or busy), or null.
    const char* stateRefusal() const;
    void copyOut(std::uint32_t address, std::uint32_t length, std::uint8_t* out) const;
    // Whether the factory image holds firmware (not erased) at this address of the lower half.
    bool factoryHolds(std::uint32_t address) const;
    std::uint8_t* writableSector(std::uint32_t sector);
    const char* readImage(std::uint32_t address, std::uint32_t length, std::uint8_t* out);
    const char* writeImage(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
    void storeStatus();

    std::uint32_t size_;
    Behaviour behaviour_;
    // In memory: one buffer per sector once it has been written, null while it is as new.
    std::vector<std::unique_ptr<std::uint8_t[]>> sectors_;
    std::unique_ptr<QFile> image_;
    QString statusPath_;
    int protection_ = StatusProtected;
    int busyReadsLeft_ = 0;
};
