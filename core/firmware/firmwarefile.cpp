// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/firmwarefile.h"

#include "buildconfig.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace firmware {

namespace {

// The region size doubles as the region's start address in regionLayout, because the update region
// is the upper half of the flash: a 1 MiB region starts at 0x100000.
constexpr std::int32_t SmallRegionSize = 0x100000;   // 1 MiB
constexpr std::int32_t SmallSectorCount = 32;
constexpr std::int32_t LargeRegionSize = 0x400000;   // 4 MiB
constexpr std::int32_t LargeSectorCount = 128;

// The first semicolon must lie in bytes 0 to LastSemicolonByte, and before LastWindowStart.
constexpr int LastSemicolonByte = 128;
// With the first semicolon at byte s, windows start at s + 1 up to byte 127, so the last window
// reaches byte 145; a semicolon at byte 127 or later leaves no window at all.
constexpr int LastWindowStart = 127;
// A key found deeper in a window is passed over here; the next window starts one byte later, so
// the same key shows there at an offset one lower, as long as that window still starts by byte
// 127.
constexpr int LatestUserIdOffset = 2;

constexpr char UserIdKey[] = "UserID=";
// sizeof counts the terminating null, so the key searched for is the seven characters without it.
constexpr int UserIdKeyLength = sizeof(UserIdKey) - 1;

using Window = std::array<char, HeaderWindowSize>;

// Bytes past the end read as zero, so a short file is scanned as if padded and nothing past `size`
// is read.
std::uint8_t byteAt(const std::uint8_t* data, std::size_t size, std::size_t index)
{
    return index < size ? data[index] : 0;
}

Window windowAt(const std::uint8_t* data, std::size_t size, int start)
{
    Window window{};
    for (int i = 0; i < HeaderWindowSize; ++i)
        window[i] = static_cast<char>(byteAt(data, size, static_cast<std::size_t>(start + i)));
    return window;
}

}   // namespace

FlashGeometry flashGeometryForModel(std::int32_t cameraModelCode)
{
    // Model codes 3 to 8 get the large geometry; every other code, 0 and negative codes included,
    // gets the small one.
    if (cameraModelCode >= 3 && cameraModelCode <= 8)
        return {LargeRegionSize, LargeSectorCount};
    return {SmallRegionSize, SmallSectorCount};
}

RegionLayout regionLayout(FlashGeometry geometry, const std::uint8_t* image, std::int32_t length)
{
    RegionLayout layout;
    // For a large model the region starts at 0x400000, the synchronisation word goes to 0x400004
    // and the data to 0x400008.
    layout.regionStart = static_cast<std::uint32_t>(geometry.imageSize);
    layout.regionSize = geometry.imageSize;
    layout.syncWordAddress = layout.regionStart + 4;
    layout.dataAddress = layout.regionStart + 8;
    // Without an image, or with no synchronisation word in it, dataOffset stays -1 and dataLength
    // stays 0.
    const std::int32_t afterSync = image ? configurationStart(image, length) : -1;
    if (afterSync >= 0) {
        layout.dataOffset = afterSync;
        // The data runs to the end of the file: a 1000-byte file whose word ends at index 120
        // gives 880 bytes.
        layout.dataLength = length - afterSync;
    }
    return layout;
}

std::optional<UserIdWindow> findUserIdWindow(const std::uint8_t* data, std::size_t size)
{
    int semicolon = -1;
    // Byte 128 is included; past a short file's end byteAt yields zero, which never matches ';'.
    for (int i = 0; i <= LastSemicolonByte; ++i) {
        if (byteAt(data, size, static_cast<std::size_t>(i)) == ';') {
            semicolon = i;
            break;
        }
    }
    if (semicolon < 0 || semicolon >= LastWindowStart)
        return std::nullopt;

    // Example: a semicolon at byte 10 and "UserID=" at byte 12 give a first window at 11 with the
    // key at offset 1, so {11, 1} is returned.
    for (int start = semicolon + 1; start <= LastWindowStart; ++start) {
        const Window window = windowAt(data, size, start);
        // Every byte of the window counts, zero bytes included.
        const auto found = std::search(window.begin(), window.end(), UserIdKey,
                                       UserIdKey + UserIdKeyLength);
        if (found == window.end())
            continue;
        const int offset = static_cast<int>(found - window.begin());
        if (offset <= LatestUserIdOffset)
            return UserIdWindow{start, offset};
    }
    return std::nullopt;
}

std::int32_t modelCodeOfWindow(const std::uint8_t* data, std::size_t size, UserIdWindow found)
{
    const Window window = windowAt(data, size, found.windowStart);
    const int p = found.offset;
    // The model code sits in the low digits of the UserID value: characters 13 to 16 after the
    // "U" ("UserID=0xFFFF0004" ends in 0004), or 15 to 18 when the third character after the
    // equals sign is a zero.
    const int first = window[static_cast<std::size_t>(p + 9)] == '0' ? p + 15 : p + 13;
    // The latest start is p + 15 with p = 2, which is 17; it leaves only 2 characters in the
    // 19-byte window.
    const int count = std::min(4, HeaderWindowSize - first);

    // The fifth byte stays zero and terminates the string; strtol stops at the first
    // non-hexadecimal character and yields 0 when there are no digits.
    char digits[5] = {};
    std::memcpy(digits, window.data() + first, static_cast<std::size_t>(std::max(count, 0)));
    const long value = std::strtol(digits, nullptr, 16);
    return value == 0xFFFF ? 0 : static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> fileModelCode(const std::uint8_t* data, std::size_t size)
{
    const std::optional<UserIdWindow> window = findUserIdWindow(data, size);
    if (!window)
        return std::nullopt;
    return modelCodeOfWindow(data, size, *window);
}

FirmwareText brandText(std::int32_t fileModelCode)
{
    const QStringList address{QStringLiteral(VOZAVI_FIRMWARE_URL)};
    // Model codes 0 and 4 each have their own refusal; every other code gets the text saying the
    // model could not be identified.
    switch (fileModelCode) {
    case 0:
        return {QT_TRANSLATE_NOOP("FirmwareController",
                                  "This firmware file is for Quorl branded cameras only. Please go "
                                  "to %1 and get the correct firmware version for your camera."),
                address};
    case 4:
        return {QT_TRANSLATE_NOOP("FirmwareController",
                                  "This firmware file is for Glimmerix branded cameras only. Please "
                                  "go to %1 and get the correct firmware version for your camera."),
                address};
    default:
        return {QT_TRANSLATE_NOOP("FirmwareController",
                                  "We were unable to identify the camera model for this firmware "
                                  "file. Please verify you've got the right firmware file for your "
                                  "camera from %1 before proceeding."),
                address};
    }
}

QString brandMessage(std::int32_t fileModelCode)
{
    return brandText(fileModelCode).english();
}

std::int32_t indexAfterSyncWord(const std::uint8_t* data, std::int32_t length)
{
    // Fewer than four bytes cannot hold the word.
    if (!data || length < static_cast<std::int32_t>(sizeof(SyncWord)))
        return -1;
    const std::uint8_t* end = data + length;
    const std::uint8_t* found = std::search(data, end, std::begin(SyncWord), std::end(SyncWord));
    if (found == end)
        return -1;
    // A word found at index 16 gives 20, the index of the first byte after it.
    return static_cast<std::int32_t>(found - data) + static_cast<std::int32_t>(sizeof(SyncWord));
}

namespace {

constexpr std::uint8_t BitPreamble[] = {0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00};

// Reads big-endian numbers from the front of a byte range; every read fails once the range is
// used up, and so do all after it.
class BigEndianReader {
public:
    BigEndianReader(const std::uint8_t* data, std::size_t length) : data(data), length(length) { }

    bool read(int bytes, std::uint32_t& value)
    {
        // position never passes length, so the subtraction cannot wrap; once ok is false, every
        // later read and skip fails.
        if (!ok || length - position < static_cast<std::size_t>(bytes))
            return ok = false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | data[position++];
        return true;
    }
    bool skip(std::size_t bytes)
    {
        if (!ok || length - position < bytes)
            return ok = false;
        position += bytes;
        return true;
    }
    std::size_t at() const { return position; }

private:
    const std::uint8_t* data;
    std::size_t length;
    std::size_t position = 0;
    bool ok = true;
};

}   // namespace

std::optional<BitFileLayout> parseBitFileLayout(const std::uint8_t* data, std::size_t length)
{
    if (!data)
        return std::nullopt;
    BigEndianReader reader(data, length);
    std::uint32_t value = 0;
    if (!reader.read(2, value) || value != sizeof BitPreamble)
        return std::nullopt;
    if (length - reader.at() < sizeof BitPreamble
        || std::memcmp(data + reader.at(), BitPreamble, sizeof BitPreamble) != 0)
        return std::nullopt;
    // This skip cannot fail, because the check above already found the nine preamble bytes
    // present.
    reader.skip(sizeof BitPreamble);
    if (!reader.read(2, value) || value != 1)
        return std::nullopt;
    for (const char tag : {'a', 'b', 'c', 'd'}) {
        if (!reader.read(1, value) || value != static_cast<std::uint8_t>(tag))
            return std::nullopt;
        // Each field's two-byte length is read and that many bytes are skipped; a length running
        // past the end fails the parse.
        if (!reader.read(2, value) || !reader.skip(value))
            return std::nullopt;
    }
    if (!reader.read(1, value) || value != static_cast<std::uint8_t>('e'))
        return std::nullopt;
    if (!reader.read(4, value))
        return std::nullopt;
    // dataStart is the position just after the four-byte length. The declared length is not
    // compared with the file's size here; fileImage does that.
    return BitFileLayout{static_cast<std::int64_t>(reader.at()), value};
}

std::int32_t configurationStart(const std::uint8_t* data, std::int32_t length)
{
    if (!data || length <= 0)
        return -1;
    const std::optional<BitFileLayout> layout =
        parseBitFileLayout(data, static_cast<std::size_t>(length));
    if (!layout)
        return indexAfterSyncWord(data, length);
    // The search is clipped to the bytes the file holds. With dataStart 100, a declared 5000 bytes
    // and a 3000-byte file, only 2900 bytes are searched.
    const std::int64_t end = std::min<std::int64_t>(
        length, layout->dataStart + static_cast<std::int64_t>(layout->declaredDataLength));
    const auto start = static_cast<std::int32_t>(layout->dataStart);
    const std::int32_t found =
        indexAfterSyncWord(data + start, static_cast<std::int32_t>(end - start));
    // found is relative to data + start, so start is added back to give an index into the whole
    // file.
    return found < 0 ? -1 : start + found;
}

RegionState regionStateOfHead(const std::uint8_t* head)
{
    static constexpr std::uint8_t Erased[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr std::uint8_t Cleared[4] = {0x00, 0x00, 0x00, 0x00};
    // Unless the first four bytes are erased, the head is Unknown, whatever bytes 4 to 7 hold.
    if (std::memcmp(head, Erased, sizeof Erased) != 0)
        return RegionState::Unknown;
    const std::uint8_t* word = head + sizeof Erased;
    if (std::memcmp(word, Erased, sizeof Erased) == 0)
        return RegionState::Empty;
    if (std::memcmp(word, SyncWord, sizeof SyncWord) == 0)
        return RegionState::Bootable;
    if (std::memcmp(word, Cleared, sizeof Cleared) == 0)
        return RegionState::Invalidated;
    return RegionState::Unknown;
}

QString headText(const std::uint8_t* head)
{
    QStringList bytes;
    for (int i = 0; i < RegionHeadSize; ++i)
        bytes.append(QString::number(head[i], 16).toUpper().rightJustified(2, QLatin1Char('0')));
    return bytes.join(QLatin1Char(' '));
}

}   // namespace firmware
