// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// bitgen: makes FPGA configuration files in the layout of real .bit files, for the firmware
// tests and for the sample files a newcomer rehearses an update with.
//
// Layout of a file:
//   00 09, the 9-byte preamble 0F F0 0F F0 0F F0 0F F0 00, then 00 01;
//   tagged fields 'a' (design name), 'b' (part), 'c' (date), 'd' (time), each a tag byte, a
//   2-byte big-endian length and the text with its terminating zero;
//   field 'e': the tag, a 4-byte big-endian length and the configuration data.
// Configuration data: 32 bytes of FF, the bus-width pattern 00 00 00 BB 11 22 00 44, eight bytes
// of FF, the synchronisation word AA 99 55 66 and then the configuration words. Files of older
// parts carry no 32-bit synchronisation word: there the 32 FF bytes are followed by the 16-bit
// word AA 99 and the configuration words. The configuration words never contain the
// synchronisation word, so the one after the bus-width pattern is the only one in the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bitgen {

// How the design name (field 'a') carries its settings.
enum class HeaderStyle {
    Current,    // "top;UserID=0X<value>;Version=2019.1;SW_CRC=<8 hex digits>"
    Legacy,     // "design.ncd;UserID=0x<value>"
    NoUserId,   // "top;Version=2019.1;SW_CRC=<8 hex digits>"
};

struct Bitstream {
    std::string designName = "top;UserID=0XFFFFFFFF;Version=2019.1;SW_CRC=6A1C03F5";
    std::string partName = "7a35tcsg324";
    std::string date = "2019/08/12";
    std::string time = "10:42:07";
    // Bytes of configuration words after the synchronisation word (or after the 16-bit word of
    // a file without it).
    std::size_t configurationBytes = 4096;
    bool syncWord = true;
    // Seed of the pseudo-random configuration words: the same seed gives the same file.
    std::uint32_t seed = 1;
};

// The largest model code a UserID value can carry; 0xFFFF reads as model 0.
constexpr int MaxModelCode = 0xFFFE;

// The eight hexadecimal digits of a UserID value that carries the given model code (0 to
// MaxModelCode): FFFFFFFF for model 0, otherwise FFFF followed by the code in four digits.
// Empty for a code out of range.
std::string userIdValue(int modelCode);

// A design name in the given style carrying the model code (ignored for NoUserId). Empty for a
// code out of range.
std::string designName(HeaderStyle style, int modelCode, std::uint32_t seed = 1);

// Number of bytes before the configuration data (the preamble and fields 'a' to 'd' and the
// tag and length of 'e').
std::size_t headerLength(const Bitstream& bitstream);

// Index of the synchronisation word in the file.
std::size_t syncWordIndex(const Bitstream& bitstream);

// Bytes of configuration words that make the whole file exactly `fileSize` bytes long, or 0 when
// the file cannot be that small.
std::size_t configurationBytesForFileSize(const Bitstream& bitstream, std::size_t fileSize);

// The whole file; empty when a text field is too long for its 2-byte length.
std::vector<std::uint8_t> generate(const Bitstream& bitstream);

}   // namespace bitgen
