// SPDX-License-Identifier: GPL-3.0-or-later
#include "bitgen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bitgen {

namespace {

// Builds the bytes of a file in the .bit layout described in bitgen.h. generate assembles the
// configuration data first, then removes any synchronisation word that the words would form, and
// only then puts the preamble and tagged fields in front of it. headerLength, syncWordIndex and
// configurationBytesForFileSize work out the same offsets by arithmetic, without building
// anything, so they must change together with the append order in generate. userIdValue and
// designName produce texts for field 'a'.
constexpr std::uint8_t Preamble[] = {0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00};
constexpr std::uint8_t BusWidthPattern[] = {0x00, 0x00, 0x00, 0xBB, 0x11, 0x22, 0x00, 0x44};
constexpr std::uint8_t SyncWord[] = {0xAA, 0x99, 0x55, 0x66};
constexpr std::uint8_t ShortSyncWord[] = {0xAA, 0x99};
constexpr std::size_t DummyBytes = 32;
constexpr std::size_t PaddingBytes = 8;
constexpr std::size_t MaxFieldText = 0xFFFE;   // the 2-byte length counts the terminating zero

// The first configuration words of a real stream: no-ops, a few register writes and a CRC
// reset, before the frame data that the pseudo-random words stand for.
constexpr std::uint8_t FirstPackets[] = {
    0x20, 0x00, 0x00, 0x00,                           // no-op
    0x30, 0x02, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00,   // write the watchdog timer
    0x30, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,   // write the warm boot start address
    0x30, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00,   // command: null
    0x20, 0x00, 0x00, 0x00,                           // no-op
    0x30, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x07,   // command: reset CRC
    0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,   // no-ops
};

template <std::size_t N>
void append(std::vector<std::uint8_t>& out, const std::uint8_t (&bytes)[N])
{
    out.insert(out.end(), bytes, bytes + N);
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    // Writes the low `bytes` bytes, most significant first: value 4096 with bytes 4 gives 00 00 10
    // 00, and any higher bits are dropped.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendField(std::vector<std::uint8_t>& out, char tag, const std::string& text)
{
    out.push_back(static_cast<std::uint8_t>(tag));
    // The length counts the terminating zero, so "10:42:07" is written as 'd', 00 09, its eight
    // characters and 00; generate keeps texts short enough for this to fit.
    appendBigEndian(out, static_cast<std::uint32_t>(text.size() + 1), 2);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

std::string hex8(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// Breaks every synchronisation word from `from` on, so that the configuration words never
// contain one (a one in the last byte turns 66 into 67).
void breakSyncWords(std::vector<std::uint8_t>& data, std::size_t from)
{
    std::uint8_t* const end = data.data() + data.size();
    std::uint8_t* at = data.data() + from;
    while (end - at >= 4) {
        // Only positions with three bytes after them are searched, so the memcmp never reads past
        // the end; stepping one past each hit keeps overlapping candidates in the search.
        at = static_cast<std::uint8_t*>(std::memchr(at, SyncWord[0], static_cast<std::size_t>(end - at - 3)));
        if (!at)
            return;
        if (std::memcmp(at, SyncWord, sizeof SyncWord) == 0)
            at[3] |= 0x01;
        ++at;
    }
}

}   // namespace

std::string userIdValue(int modelCode)
{
    if (modelCode < 0 || modelCode > MaxModelCode)
        return {};
    if (modelCode == 0)
        return "FFFFFFFF";
    char text[9];
    std::snprintf(text, sizeof text, "FFFF%04X", static_cast<unsigned>(modelCode));
    return text;
}

std::string designName(HeaderStyle style, int modelCode, std::uint32_t seed)
{
    // The product wraps modulo 2^32, so the same seed always gives the same eight digits.
    const std::string crc = hex8(seed * 2654435761u);
    switch (style) {
    case HeaderStyle::Current: {
        const std::string value = userIdValue(modelCode);
        return value.empty() ? std::string()
                             : "top;UserID=0X" + value + ";Version=2019.1;SW_CRC=" + crc;
    }
    case HeaderStyle::Legacy: {
        const std::string value = userIdValue(modelCode);
        return value.empty() ? std::string() : "design.ncd;UserID=0x" + value;
    }
    case HeaderStyle::NoUserId:
        return "top;Version=2019.1;SW_CRC=" + crc;
    }
    return {};
}

std::size_t headerLength(const Bitstream& bitstream)
{
    // Three bytes of tag and length per field, plus each text and its zero. With the defaults of
    // Bitstream this is 12 + 53 + 12 + 11 + 9 = 97, and the header is 2 + 9 + 2 + 97 + 1 + 4 = 115
    // bytes.
    const std::size_t fields = 4 * 3 + bitstream.designName.size() + 1
                             + bitstream.partName.size() + 1 + bitstream.date.size() + 1 + bitstream.time.size() + 1;
    return 2 + sizeof Preamble + 2 + fields + 1 + 4;
}

std::size_t syncWordIndex(const Bitstream& bitstream)
{
    // With the defaults this is 115 + 32 + 8 + 8 = 163; it holds only when syncWord is set.
    return headerLength(bitstream) + DummyBytes + sizeof BusWidthPattern + PaddingBytes;
}

std::size_t configurationBytesForFileSize(const Bitstream& bitstream, std::size_t fileSize)
{
    const std::size_t before = bitstream.syncWord ? syncWordIndex(bitstream) + sizeof SyncWord
                                                  : headerLength(bitstream) + DummyBytes
                                                        + sizeof ShortSyncWord;
    // With the defaults the words start at 167 (149 without the 32-bit word), so a file size of
    // 4263 gives 4096; a size at or below that start gives 0.
    return fileSize > before ? fileSize - before : 0;
}

std::vector<std::uint8_t> generate(const Bitstream& bitstream)
{
    // Checked before anything is built, because appendField's 2-byte length would wrap for a
    // longer text.
    for (const std::string* text :
         {&bitstream.designName, &bitstream.partName, &bitstream.date, &bitstream.time}) {
        if (text->size() > MaxFieldText)
            return {};
    }

    std::vector<std::uint8_t> configuration;
    configuration.insert(configuration.end(), DummyBytes, 0xFF);
    if (bitstream.syncWord) {
        append(configuration, BusWidthPattern);
        configuration.insert(configuration.end(), PaddingBytes, 0xFF);
        append(configuration, SyncWord);
    } else {
        append(configuration, ShortSyncWord);
    }
    const std::size_t wordsStart = configuration.size();

    const std::size_t packetBytes = std::min(bitstream.configurationBytes, sizeof FirstPackets);
    configuration.insert(configuration.end(), FirstPackets, FirstPackets + packetBytes);
    // The resize must come before `out` is taken, because it may reallocate, and the loop writes
    // through the pointer into bytes that already exist.
    configuration.resize(wordsStart + bitstream.configurationBytes);
    // A xorshift sequence: fast, and the same on every platform.
    std::uint32_t state = bitstream.seed * 2654435761u + 0x9E3779B9u;
    // A zero state would stay zero under the shifts and give all-zero words.
    if (state == 0)
        state = 1;
    std::uint8_t* out = configuration.data() + wordsStart + packetBytes;
    // Each state becomes one big-endian word; a remainder under four bytes takes only the word's
    // top bytes.
    for (std::size_t left = bitstream.configurationBytes - packetBytes; left > 0;) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::uint32_t word = state;
        const std::size_t count = std::min<std::size_t>(4, left);
        for (std::size_t i = 0; i < count; ++i)
            *out++ = static_cast<std::uint8_t>(word >> (24 - 8 * i));
        left -= count;
    }
    // From the last bytes before the words on, so that no word completes a synchronisation word
    // (or, after the 16-bit word, makes one of it).
    breakSyncWords(configuration, wordsStart >= 3 ? wordsStart - 3 : 0);

    std::vector<std::uint8_t> file;
    file.reserve(headerLength(bitstream) + configuration.size());
    appendBigEndian(file, sizeof Preamble, 2);
    append(file, Preamble);
    appendBigEndian(file, 1, 2);
    appendField(file, 'a', bitstream.designName);
    appendField(file, 'b', bitstream.partName);
    appendField(file, 'c', bitstream.date);
    appendField(file, 'd', bitstream.time);
    file.push_back('e');
    appendBigEndian(file, static_cast<std::uint32_t>(configuration.size()), 4);
    file.insert(file.end(), configuration.begin(), configuration.end());
    return file;
}

}   // namespace bitgen
