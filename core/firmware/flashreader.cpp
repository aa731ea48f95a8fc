// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/flashreader.h"

#include "firmware/firmwarefile.h"
#include "sdk/sdk.h"

#include <algorithm>
#include <cstring>

namespace firmware {

namespace {
constexpr int MaxRead = kv::Factory::FlashMaxRead;
using Buffer = std::array<std::uint8_t, kv::Factory::FlashMaxRead>;
}   // namespace

void FlashReader::setCamera(kv::Factory::IFactoryCamera* camera)
{
    camera_ = camera;
    heldKnown_ = false;
}

bool FlashReader::heldEquals(const std::uint8_t* bytes, int count) const
{
    return std::memcmp(held_.data(), bytes, static_cast<std::size_t>(count)) == 0;
}

QString FlashReader::raw(std::uint32_t address, int count, std::uint8_t* buffer)
{
    Buffer before;
    std::memcpy(before.data(), buffer, before.size());
    const QString failure =
        resultText(camera_->readFlash(static_cast<std::uint8_t>(count), address));
    if (!failure.isEmpty()) {
        // A read that failed may have changed the buffer or not.
        heldKnown_ = false;
        return failure;
    }
    camera_->getFlashReadData(buffer);
    // A copy that did not happen leaves the destination as it was filled: the SDK's buffer is
    // then not known.
    heldKnown_ = std::memcmp(before.data(), buffer, static_cast<std::size_t>(count)) != 0;
    std::memcpy(held_.data(), buffer, held_.size());
    return QString();
}

bool FlashReader::bufferUnlike(const std::uint8_t* unlike, int count)
{
    if (heldKnown_ && !heldEquals(unlike, count))
        return true;
    for (std::size_t tried = 0; tried < SpacerAddresses.size(); ++tried) {
        const std::size_t index = (spacer_ + tried) % SpacerAddresses.size();
        // Filled with the very bytes it must not deliver, so that a copy that does not happen
        // cannot pass for a spacer.
        Buffer buffer{};
        std::memcpy(buffer.data(), unlike, static_cast<std::size_t>(count));
        if (!raw(SpacerAddresses[index], count, buffer.data()).isEmpty())
            continue;
        if (heldKnown_ && !heldEquals(unlike, count)) {
            spacer_ = index;
            return true;
        }
    }
    heldKnown_ = false;
    return false;
}

FlashReader::Piece FlashReader::check(std::uint32_t address, const std::uint8_t* expected,
                                      int count)
{
    failedAt_ = address;
    if (!camera_ || count <= 0 || count > MaxRead)
        return Piece::Failed;
    // Before the read the SDK's buffer must hold something the expected bytes are not: a read
    // that does not take place then delivers that, and cannot agree.
    if (!bufferUnlike(expected, count))
        return Piece::Failed;
    // Filled with the complement, so that a copy that delivers nothing cannot agree either.
    Buffer buffer{};
    for (int i = 0; i < count; ++i)
        buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(~expected[i]);
    if (!raw(address, count, buffer.data()).isEmpty())
        return Piece::Failed;
    return std::memcmp(buffer.data(), expected, static_cast<std::size_t>(count)) == 0
             ? Piece::Same
             : Piece::Different;
}

QString FlashReader::settle(std::uint32_t address, int count, std::uint8_t* out)
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        Buffer buffer{};
        if (heldKnown_) {
            for (int i = 0; i < count; ++i)
                buffer[static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(~held_[static_cast<std::size_t>(i)]);
        }
        const QString failure = raw(address, count, buffer.data());
        if (!failure.isEmpty())
            return failure;
        std::memcpy(out, buffer.data(), static_cast<std::size_t>(count));
        switch (check(address, out, count)) {
        case Piece::Same: return QString();
        case Piece::Failed:
            return QStringLiteral("the read could not be told apart from the one before it");
        case Piece::Different: break;
        }
    }
    return QStringLiteral("the flash read differently each time");
}

QString FlashReader::read(std::uint32_t address, std::int64_t length, std::uint8_t* out,
                          const std::function<bool(std::int64_t)>& progress)
{
    stopped_ = false;
    if (!camera_)
        return QStringLiteral("no flash access");
    // Interleaved: the first read of a piece, then the second read of the piece before it, so
    // that the buffer holds another piece (the next one) before every second read.
    std::int64_t pending = -1;   // offset of the piece read once and not yet read again
    int pendingCount = 0;
    const auto confirm = [&]() -> QString {
        const std::uint32_t at = address + static_cast<std::uint32_t>(pending);
        std::uint8_t* bytes = out + pending;
        const Piece piece = check(at, bytes, pendingCount);
        failedAt_ = at;
        if (piece == Piece::Same)
            return QString();
        if (piece == Piece::Failed)
            return QStringLiteral("the read could not be told apart from the one before it");
        return settle(at, pendingCount, bytes);
    };
    for (std::int64_t done = 0; done < length;) {
        const int count = static_cast<int>(std::min<std::int64_t>(MaxRead, length - done));
        const std::uint32_t at = address + static_cast<std::uint32_t>(done);
        Buffer buffer{};
        if (heldKnown_) {
            for (int i = 0; i < count; ++i)
                buffer[static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(~held_[static_cast<std::size_t>(i)]);
        }
        failedAt_ = at;
        const QString failure = raw(at, count, buffer.data());
        if (!failure.isEmpty())
            return failure;
        std::memcpy(out + done, buffer.data(), static_cast<std::size_t>(count));
        if (pending >= 0) {
            const QString problem = confirm();
            if (!problem.isEmpty())
                return problem;
        }
        pending = done;
        pendingCount = count;
        done += count;
        if (progress && !progress(done)) {
            stopped_ = true;
            return QStringLiteral("Interrupted.");
        }
    }
    if (pending >= 0)
        return confirm();
    return QString();
}

FlashReader::Comparison FlashReader::compare(std::uint32_t address, const std::uint8_t* expected,
                                             std::int64_t length,
                                             const std::function<bool(std::int64_t)>& progress)
{
    stopped_ = false;
    Comparison result;
    for (std::int64_t done = 0; done < length;) {
        const int count = static_cast<int>(std::min<std::int64_t>(MaxRead, length - done));
        const std::uint32_t at = address + static_cast<std::uint32_t>(done);
        const std::uint8_t* want = expected + done;
        const Piece piece = check(at, want, count);
        if (piece == Piece::Failed) {
            result.address = at;
            result.failure = QStringLiteral("the read could not be told apart from the one "
                                            "before it");
            return result;
        }
        if (piece == Piece::Different) {
            // Only what the flash holds by the read discipline counts as a difference: a read
            // that did not take place also reads otherwise.
            Buffer found{};
            const QString failure = read(at, count, found.data());
            if (!failure.isEmpty()) {
                result.address = failedAt_;
                result.failure = failure;
                return result;
            }
            for (int i = 0; i < count; ++i) {
                if (found[static_cast<std::size_t>(i)] != want[i]) {
                    result.result = Piece::Different;
                    result.address = at + static_cast<std::uint32_t>(i);
                    result.expected = want[i];
                    result.found = found[static_cast<std::size_t>(i)];
                    return result;
                }
            }
        }
        done += count;
        if (progress && !progress(done)) {
            stopped_ = true;
            result.address = at;
            result.failure = QStringLiteral("Interrupted.");
            return result;
        }
    }
    result.result = Piece::Same;
    return result;
}

QString modelUnreadableText()
{
    return QStringLiteral("The camera's model could not be read reliably.");
}

QString flashLargerText(std::int32_t model)
{
    return QStringLiteral("The camera's model could not be read reliably (the flash is larger "
                          "than model %1 has).")
        .arg(model);
}

QString flashStartUnreadableText()
{
    return QStringLiteral("The camera's flash could not be read at address 0x00000000.");
}

FlashSize checkFlashSize(FlashReader& reader, std::int32_t imageSize)
{
    Buffer start{};
    if (!reader.read(0, MaxRead, start.data()).isEmpty())
        return FlashSize::StartUnreadable;
    // A read past the end of a part fails, or wraps to its start. Only a read that delivers
    // other bytes shows more flash; a failure is asked again, so that one lost call does not
    // pass for the end of the part.
    const auto end = static_cast<std::uint32_t>(2 * static_cast<std::int64_t>(imageSize));
    for (int attempt = 0; attempt < FlashReader::Attempts; ++attempt) {
        Buffer past{};
        if (!reader.read(end, MaxRead, past.data()).isEmpty())
            continue;
        return past == start ? FlashSize::Agrees : FlashSize::Larger;
    }
    return FlashSize::Agrees;
}

std::optional<std::int32_t> readCameraModel(kv::Factory::IFactoryCamera* camera)
{
    if (!camera)
        return std::nullopt;
    const std::int32_t first = camera->getCameraModel();
    for (int read = 1; read < ModelReads; ++read) {
        if (camera->getCameraModel() != first)
            return std::nullopt;
    }
    return first;
}

std::optional<std::int32_t> trustedCameraModel(kv::Factory::IFactoryCamera* camera,
                                               FlashReader& reader, QString* problem)
{
    const std::optional<std::int32_t> model = readCameraModel(camera);
    if (!model) {
        if (problem)
            *problem = modelUnreadableText();
        return std::nullopt;
    }
    switch (checkFlashSize(reader, flashGeometryForModel(*model).imageSize)) {
    case FlashSize::Agrees: return model;
    case FlashSize::Larger:
        if (problem)
            *problem = flashLargerText(*model);
        break;
    case FlashSize::StartUnreadable:
        if (problem)
            *problem = flashStartUnreadableText();
        break;
    }
    return std::nullopt;
}

}   // namespace firmware
