// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FlashReader: the one way anything reads a camera's flash (the update's read-back and erase
// checks, verify, backup, the twin, the region's head, the flash size check). Owned by value by
// whoever reads; it talks to the camera only through kv::Factory::IFactoryCamera.
//
// The SDK reads in two calls: readFlash fills a buffer inside the SDK, getFlashReadData copies it
// out. A read the camera acknowledges without carrying it out leaves the buffer as it was, and
// getFlashReadData then delivers the previous read's bytes as if they were the piece asked for.
// The reader therefore keeps track of what the SDK's buffer holds, and holds every read to one
// rule: a read counts only when, before it, the buffer held something other than the bytes it
// is to deliver. Where those bytes are known (a read-back, an erase check), the buffer is first
// made to hold something else when it does not already: a "spacer" read of another piece of the
// flash that delivers other bytes. Where they are not known (a backup, a twin, a region's head),
// every piece is read twice, the second time after the buffer was made to hold another piece,
// and both reads must agree: overlapping reads that agree after the buffer held something else
// are the only evidence a read took place, and they also catch a read that delivered damaged
// bytes once. The pieces are read in an interleaved order (the first read of a piece, then the
// check of the piece before it), so that alike neighbours are the only pieces that cost a spacer.
// Widget-free.

#include "sdk/kv.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace firmware {

class FlashReader {
public:
    enum class Piece { Same,
                       Different,
                       Failed };

    explicit FlashReader(kv::Factory::IFactoryCamera* camera = nullptr) : camera_(camera) { }
    void setCamera(kv::Factory::IFactoryCamera* camera);

    // Reads `count` bytes (1 to FlashMaxRead) at `address` and compares every one of them with
    // `expected`. Same only when the read took place: before it the SDK's buffer held something
    // other than `expected`, and the destination was filled with the complement of `expected`.
    Piece check(std::uint32_t address, const std::uint8_t* expected, int count);

    // Reads `length` bytes of unknown contents from `address` into `out`, every piece read twice
    // as above. Returns an empty text on success; otherwise why not (the SDK's text, or that the
    // reads never agreed), with the piece's address in failedAddress(). `progress` (bytes done)
    // is called after every piece and stops the read when it returns false (stopped() is then
    // true).
    QString read(std::uint32_t address, std::int64_t length, std::uint8_t* out,
                 const std::function<bool(std::int64_t)>& progress = {});

    // Compares `length` bytes from `address` with `expected`. A piece that does not compare is
    // read again as read() reads, so that a difference is only reported as the flash holds it.
    struct Comparison {
        Piece result = Piece::Failed;
        std::uint32_t address = 0;   // the first difference, or the piece whose read failed
        std::uint8_t expected = 0;
        std::uint8_t found = 0;
        QString failure;   // when Failed
    };
    Comparison compare(std::uint32_t address, const std::uint8_t* expected, std::int64_t length,
                       const std::function<bool(std::int64_t)>& progress = {});

    std::uint32_t failedAddress() const { return failedAt_; }
    bool stopped() const { return stopped_; }

    // The addresses of the pieces that may serve as spacers, in the factory half (which every
    // geometry has); the one that served last is tried first.
    static constexpr std::array<std::uint32_t, 6> SpacerAddresses = {
        0x0, 0x68, 0x8000, 0x10000, 0x40000, 0xC0000};
    // How often a piece of unknown contents is read again when its two reads disagree.
    static constexpr int Attempts = 3;

private:
    // readFlash and getFlashReadData into `buffer` (FlashMaxRead bytes, prefilled by the caller),
    // keeping track of the SDK's buffer. The SDK's text on failure.
    QString raw(std::uint32_t address, int count, std::uint8_t* buffer);
    // Makes the SDK's buffer hold something whose first `count` bytes are not `unlike`.
    bool bufferUnlike(const std::uint8_t* unlike, int count);
    bool heldEquals(const std::uint8_t* bytes, int count) const;
    // One piece of unknown contents, read until two reads agree.
    QString settle(std::uint32_t address, int count, std::uint8_t* out);

    kv::Factory::IFactoryCamera* camera_ = nullptr;
    std::array<std::uint8_t, kv::Factory::FlashMaxRead> held_{};   // the SDK's buffer, when known
    bool heldKnown_ = false;
    std::size_t spacer_ = 0;   // index of the spacer that served last
    std::uint32_t failedAt_ = 0;
    bool stopped_ = false;
};

// The flash size check: the model code implies a flash of 2 × S bytes (S = imageSize). A read
// at 2 × S that fails, or that delivers what address 0 holds (a part whose addresses wrap),
// agrees with it; one that delivers anything else shows a flash larger than the model has.
enum class FlashSize { Agrees,
                       Larger,
                       StartUnreadable };
FlashSize checkFlashSize(FlashReader& reader, std::int32_t imageSize);

// The camera's model code, read ModelReads times; no value unless every read gave the same code.
// The call has no result to tell a failure by: a failed read delivers 0.
constexpr int ModelReads = 3;
std::optional<std::int32_t> readCameraModel(kv::Factory::IFactoryCamera* camera);

// The camera's model code and flash as the update trusts them: three agreeing reads of the
// model code and a flash whose size agrees with it. No value, with the refusal's sentence in
// *problem (ending in "." but without saying what was not done), otherwise.
std::optional<std::int32_t> trustedCameraModel(kv::Factory::IFactoryCamera* camera,
                                               FlashReader& reader, QString* problem);

// The refusal's sentences.
QString modelUnreadableText();
QString flashLargerText(std::int32_t model);
QString flashStartUnreadableText();

}   // namespace firmware
