// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pure rules about firmware files and the camera's flash layout, shared by the firmware
// controller and its tests: the flash geometry per camera model, the header scan that finds the
// model code a firmware file is built for, the refusal texts per brand, and the search for the
// synchronisation word that starts the configuration data. Nothing here talks to a camera.

#include "firmware/firmwaretext.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace firmware {

// The synchronisation word that starts an FPGA's configuration data. The update writes it at the
// head of the update region last of all, so that an interrupted update leaves the region invalid
// and the camera keeps booting its factory image from the lower half.
constexpr std::uint8_t SyncWord[4] = {0xAA, 0x99, 0x55, 0x66};

// Size of the flash update region (the upper half of the flash) and the number of sectors of the
// whole flash.
struct FlashGeometry {
    std::int32_t imageSize = 0;
    std::int32_t sectorCount = 0;
};

// Geometry of a camera with the given model code: 4 MiB and 128 sectors for model codes 3 to 8,
// 1 MiB and 32 sectors for any other code.
FlashGeometry flashGeometryForModel(std::int32_t cameraModelCode);

// Where the header scan accepted "UserID=": the window of HeaderWindowSize bytes starting at
// byte windowStart of the file, and the offset of "UserID=" inside it (0, 1 or 2).
constexpr int HeaderWindowSize = 19;
struct UserIdWindow {
    int windowStart = 0;
    int offset = 0;
};

// The header scan: the first "UserID=" after the first semicolon of bytes 0 to 128 (byte 0
// counts; a semicolon at byte 127 or later does not), as seen through 19-byte windows that start
// one after another from just after the semicolon up to byte 127; the first window that holds it
// at offset 2 or less is taken. Bytes past `size` read as zero, as they do in the zero-filled
// image buffer. No value when the file has no header.
std::optional<UserIdWindow> findUserIdWindow(const std::uint8_t* data, std::size_t size);

// The model code carried by an accepted window: four characters (fewer when the window ends
// first) taken 13 characters after the "U", or 15 when the third character after the equals sign
// is "0", parsed as strtol does in base 16; 0xFFFF counts as 0.
std::int32_t modelCodeOfWindow(const std::uint8_t* data, std::size_t size, UserIdWindow window);

// findUserIdWindow and modelCodeOfWindow together; no value when the file has no header.
std::optional<std::int32_t> fileModelCode(const std::uint8_t* data, std::size_t size);

// The refusal shown when a file's model code differs from the camera's; it depends on the file's
// code only and names the firmware archive page. brandMessage is its English text.
FirmwareText brandText(std::int32_t fileModelCode);
QString brandMessage(std::int32_t fileModelCode);

// Index of the first byte after the first synchronisation word among the first `length` bytes,
// or -1 when they hold none.
std::int32_t indexAfterSyncWord(const std::uint8_t* data, std::int32_t length);

// Where the configuration data of a .bit file starts and how long its field 'e' says it is. A
// .bit file begins with the 2-byte length 9 and the preamble 0F F0 0F F0 0F F0 0F F0 00, then
// 00 01, the tagged fields 'a' to 'd' (a tag byte, a 2-byte big-endian length, the bytes) and
// the tag 'e' with a 4-byte big-endian length in front of the data.
struct BitFileLayout {
    std::int64_t dataStart = 0;
    std::uint32_t declaredDataLength = 0;
};

// The layout of the first `length` bytes read as a .bit file; no value when they do not parse
// as one up to the start of the data.
std::optional<BitFileLayout> parseBitFileLayout(const std::uint8_t* data, std::size_t length);

// Where an update puts a file in the flash, and so what a region holds after a successful one:
// the region starts at the geometry's imageSize (the upper half of the flash); its first four
// bytes are never written and stay erased; the synchronisation word stands at its start + 4; the
// configuration data (the file after its first synchronisation word, see configurationStart)
// follows from its start + 8. The update writes there, verify compares there, backup saves the
// region from its start.
struct RegionLayout {
    std::uint32_t regionStart = 0;
    std::int32_t regionSize = 0;
    std::uint32_t syncWordAddress = 0;
    std::uint32_t dataAddress = 0;
    std::int32_t dataOffset = -1;   // index in the file of the first byte of data; -1: none
    std::int32_t dataLength = 0;    // bytes of data, from dataOffset to the end of the file
};

// The layout an update of the first `length` bytes of `image` leaves in a flash of `geometry`.
// Without an image (or when it holds no synchronisation word) only the region's addresses are
// set, and dataOffset is -1.
RegionLayout regionLayout(FlashGeometry geometry, const std::uint8_t* image = nullptr,
                          std::int32_t length = 0);

// Index of the first byte of the configuration data the update programs: the byte after the
// first synchronisation word. In a file that parses as .bit the word is searched only inside the
// data of field 'e' (as far as the file holds it), so that four bytes of the header that happen
// to read AA 99 55 66 cannot start the upload inside the header; in any other file it is searched
// from byte 0. -1 when there is none.
std::int32_t configurationStart(const std::uint8_t* data, std::int32_t length);

// What the first bytes of an update region say about the image in it. The update writes the
// region's bytes 4 to 7 (the synchronisation word) last and clears them to zeros before it
// erases, and never writes bytes 0 to 3, so a region it has worked on has one of three heads.
enum class RegionState {
    Empty,         // FF FF FF FF FF FF FF FF: erased, or an update stopped during its erase or upload
    Bootable,      // FF FF FF FF AA 99 55 66: a complete, verified image
    Invalidated,   // FF FF FF FF 00 00 00 00: an update stopped after it cleared the old word
    Unknown,       // anything else: not an update region (such as the inside of a factory image)
};

// How many bytes of the region's head regionStateOfHead looks at.
constexpr int RegionHeadSize = 8;

// The state of a region whose first RegionHeadSize bytes are `head`.
RegionState regionStateOfHead(const std::uint8_t* head);

// The head as the owner sees it in a message: its RegionHeadSize bytes in upper-case
// hexadecimal, separated by spaces ("3C 5A 00 11 22 33 44 55").
QString headText(const std::uint8_t* head);

}   // namespace firmware
