// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/peversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iterator>
#include <optional>
#include <vector>

// Layout of the parts of a PE file the reader walks, all little-endian:
//
//   DOS header        "MZ" at 0; the offset of the PE header at 0x3C.
//   PE header         "PE\0\0", then the 20-byte COFF header (section count at +2, optional
//                     header size at +16), then the optional header: magic 0x10B (PE32) or
//                     0x20B (PE32+), the count of data directories at +92 / +108 and the data
//                     directories (address, size) from +96 / +112; the third is the resources.
//   Section table     after the optional header, 40 bytes a section: virtual address at +12,
//                     raw size at +16, raw file offset at +20.
//   Resources         three levels of directories (type, name, language). A directory is 16
//                     bytes (named-entry count at +12, id-entry count at +14) followed by 8-byte
//                     entries (name or id, then an offset from the start of the resources with
//                     the top bit set for a subdirectory). A leaf is 16 bytes: the address of the
//                     data (relative to the image) and its size.
//   Version block     16-bit length, 16-bit value length, 16-bit type, the UTF-16 key
//                     "VS_VERSION_INFO" with its terminating zero, padding to a 4-byte boundary,
//                     then the 52-byte fixed file information: signature 0xFEEF04BD, structure
//                     version, file version (most-significant word, then least-significant
//                     word), product version, flags, system, type and date.

namespace {

constexpr std::uint32_t kPeSignature = 0x00004550;   // "PE\0\0"
constexpr std::uint16_t kDosSignature = 0x5A4D;      // "MZ"
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kDirectoryHeaderSize = 16;
constexpr std::uint32_t kDirectoryEntrySize = 8;
constexpr std::uint32_t kLeafSize = 16;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;

constexpr std::uint32_t kVersionResourceType = 16;
// The system's version functions read the version resource with id 1; so does this reader.
constexpr std::uint32_t kVersionResourceId = 1;
constexpr std::uint32_t kLanguageNeutral = 0x000;
constexpr std::uint32_t kLanguageUsEnglish = 0x409;

constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::size_t kVersionKeyOffset = 6;
constexpr std::size_t kFixedInfoOffset = 40;   // 6 + 32 bytes of key, already 4-byte aligned
constexpr char16_t kVersionKey[] = u"VS_VERSION_INFO";

// Bounds-checked little-endian reads over the file's bytes. Offsets and lengths are 64-bit so
// that no sum of 32-bit fields can wrap.
class Bytes {
public:
    Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) { }

    bool holds(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= size_ && length <= size_ - offset;
    }
    // Callers check holds() first.
    std::uint16_t u16(std::uint64_t offset) const
    {
        return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
    }
    std::uint32_t u32(std::uint64_t offset) const
    {
        return static_cast<std::uint32_t>(u16(offset)) | (static_cast<std::uint32_t>(u16(offset + 2)) << 16);
    }

private:
    const unsigned char* data_;
    std::uint64_t size_;
};

struct ResourceEntry {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
};

class PeImage {
public:
    explicit PeImage(Bytes bytes) : bytes_(bytes) { }

    // Reads the headers and finds the resource directory; false for anything that is not a PE
    // image with resources.
    bool open()
    {
        if (!bytes_.holds(0, 0x40) || bytes_.u16(0) != kDosSignature)
            return false;
        const std::uint64_t pe = bytes_.u32(0x3C);
        if (!bytes_.holds(pe, 24) || bytes_.u32(pe) != kPeSignature)
            return false;
        sectionCount_ = bytes_.u16(pe + 6);
        const std::uint32_t optionalSize = bytes_.u16(pe + 20);
        const std::uint64_t optional = pe + 24;
        if (!bytes_.holds(optional, optionalSize) || optionalSize < 2)
            return false;

        std::uint32_t countField = 0;
        std::uint32_t directories = 0;
        switch (bytes_.u16(optional)) {
        case kMagicPe32:
            countField = 92;
            directories = 96;
            break;
        case kMagicPe32Plus:
            countField = 108;
            directories = 112;
            break;
        default:
            return false;
        }
        const std::uint32_t resourceEntry = directories + kResourceDirectoryIndex * 8;
        if (optionalSize < resourceEntry + 8 || bytes_.u32(optional + countField) <= kResourceDirectoryIndex)
            return false;
        resourceRva_ = bytes_.u32(optional + resourceEntry);
        if (resourceRva_ == 0)
            return false;

        sectionTable_ = optional + optionalSize;
        return bytes_.holds(sectionTable_, std::uint64_t(sectionCount_) * kSectionHeaderSize);
    }

    // The file offset of length bytes at an image address, when the raw data of the first section
    // that holds the address holds all of them and lies inside the file.
    std::optional<std::uint64_t> fileOffset(std::uint64_t rva, std::uint64_t length) const
    {
        for (std::uint32_t i = 0; i < sectionCount_; ++i) {
            const std::uint64_t header = sectionTable_ + std::uint64_t(i) * kSectionHeaderSize;
            const std::uint64_t start = bytes_.u32(header + 12);
            const std::uint64_t rawSize = bytes_.u32(header + 16);
            const std::uint64_t rawOffset = bytes_.u32(header + 20);
            if (rva < start || rva - start >= rawSize)
                continue;
            // A section whose raw data runs past the end of the file belongs to a cut or
            // damaged file: nothing in it is trusted.
            if (rva - start + length > rawSize || !bytes_.holds(rawOffset, rawSize))
                return std::nullopt;
            return rawOffset + (rva - start);
        }
        return std::nullopt;
    }

    // The entries of the resource directory at an offset from the start of the resources.
    // A directory is read only as far as its entries lie inside the file; the three levels are
    // walked by the caller one at a time, so a directory that points back at itself or at an
    // ancestor cannot lead the walk round in circles.
    bool readDirectory(std::uint32_t offset, std::vector<ResourceEntry>& entries) const
    {
        entries.clear();
        const std::uint64_t rva = std::uint64_t(resourceRva_) + offset;
        const auto header = fileOffset(rva, kDirectoryHeaderSize);
        if (!header)
            return false;
        const std::uint64_t count =
            std::uint64_t(bytes_.u16(*header + 12)) + bytes_.u16(*header + 14);
        const auto first = fileOffset(rva + kDirectoryHeaderSize, count * kDirectoryEntrySize);
        if (!first)
            return false;
        entries.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = *first + i * kDirectoryEntrySize;
            entries.push_back({bytes_.u32(at), bytes_.u32(at + 4)});
        }
        return true;
    }

    // The file offset and size of the data a resource leaf describes.
    bool readLeaf(std::uint32_t offset, std::uint64_t& dataOffset, std::uint32_t& dataSize) const
    {
        const auto leaf = fileOffset(std::uint64_t(resourceRva_) + offset, kLeafSize);
        if (!leaf)
            return false;
        const std::uint32_t dataRva = bytes_.u32(*leaf);
        dataSize = bytes_.u32(*leaf + 4);
        const auto data = fileOffset(dataRva, dataSize);
        if (!data)
            return false;
        dataOffset = *data;
        return true;
    }

    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    std::uint32_t sectionCount_ = 0;
    std::uint64_t sectionTable_ = 0;
    std::uint32_t resourceRva_ = 0;
};

const ResourceEntry* findId(const std::vector<ResourceEntry>& entries, std::uint32_t id)
{
    for (const ResourceEntry& entry : entries) {
        if (entry.name == id)
            return &entry;
    }
    return nullptr;
}

// The subdirectory of an entry, or nothing when the entry is missing or is a leaf.
std::optional<std::uint32_t> subdirectory(const ResourceEntry* entry)
{
    if (!entry || !(entry->target & kSubdirectoryFlag))
        return std::nullopt;
    return entry->target & ~kSubdirectoryFlag;
}

std::string versionFromBlock(const Bytes& bytes, std::uint64_t block, std::uint32_t size)
{
    if (size < kFixedInfoOffset + kFixedInfoSize)
        return {};
    const std::uint32_t length = bytes.u16(block);
    const std::uint32_t valueLength = bytes.u16(block + 2);
    if (length < kFixedInfoOffset + kFixedInfoSize || length > size || valueLength < kFixedInfoSize)
        return {};
    for (std::size_t i = 0; i < std::size(kVersionKey); ++i) {
        if (bytes.u16(block + kVersionKeyOffset + 2 * i) != kVersionKey[i])
            return {};
    }
    const std::uint64_t info = block + kFixedInfoOffset;
    if (bytes.u32(info) != kFixedInfoSignature)
        return {};
    return formatFileVersion(bytes.u32(info + 8), bytes.u32(info + 12));
}

}   // namespace

std::string formatFileVersion(std::uint32_t versionMs, std::uint32_t versionLs)
{
    return std::to_string(versionMs >> 16) + '.' + std::to_string(versionMs & 0xFFFF) + '.' + std::to_string(versionLs >> 16) + '.' + std::to_string(versionLs & 0xFFFF);
}

std::string peVersionFromBytes(const unsigned char* data, std::size_t size)
{
    if (!data)
        return {};
    PeImage image{Bytes(data, size)};
    if (!image.open())
        return {};

    std::vector<ResourceEntry> entries;
    if (!image.readDirectory(0, entries))
        return {};
    const auto names = subdirectory(findId(entries, kVersionResourceType));
    if (!names || !image.readDirectory(*names, entries))
        return {};
    const auto languages = subdirectory(findId(entries, kVersionResourceId));
    if (!languages || !image.readDirectory(*languages, entries) || entries.empty())
        return {};

    const ResourceEntry* chosen = findId(entries, kLanguageNeutral);
    if (!chosen)
        chosen = findId(entries, kLanguageUsEnglish);
    if (!chosen)
        chosen = &entries.front();
    if (chosen->target & kSubdirectoryFlag)
        return {};

    std::uint64_t block = 0;
    std::uint32_t blockSize = 0;
    if (!image.readLeaf(chosen->target, block, blockSize))
        return {};
    return versionFromBlock(image.bytes(), block, blockSize);
}

std::string peVersionFromFile(const QString& path)
{
    // The file is copied into memory rather than mapped: a mapped file that another process
    // shortens while it is read would end this process with a bus error. Driver files are a few
    // megabytes; anything far larger is not a library worth reading a version from.
    constexpr qint64 kLargestReadFile = 256 * 1024 * 1024;

    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size <= 0 || size > kLargestReadFile)
        return {};
    return peVersionFromBytes(file.readAll());
}

QString wineDriveC()
{
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        prefix = QDir::homePath() + QStringLiteral("/.wine");
    return prefix + QStringLiteral("/drive_c");
}

QString hostPathForWindowsPath(const std::string& path, const QString& driveC)
{
    const QString text = QString::fromLocal8Bit(path.data(), static_cast<int>(path.size()));
    const bool onDriveC = text.size() >= 3 && text[0].toUpper() == QLatin1Char('C') && text[1] == QLatin1Char(':') && (text[2] == QLatin1Char('\\') || text[2] == QLatin1Char('/'));
    if (!onDriveC)
        return text;

    // Windows resolves "." and ".." in the text of the path before it looks at the disk.
    QStringList components;
    const QStringList parts = text.mid(3).replace(QLatin1Char('/'), QLatin1Char('\\')).split(QLatin1Char('\\'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!components.isEmpty())
                components.removeLast();
            continue;
        }
        components.append(part);
    }

    QString current = driveC;
    for (const QString& component : components) {
        const QString exact = current + QLatin1Char('/') + component;
        if (QFileInfo::exists(exact)) {
            current = exact;
            continue;
        }
        QString found;
        const QStringList names = QDir(current).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            if (name.compare(component, Qt::CaseInsensitive) == 0) {
                found = name;
                break;
            }
        }
        if (found.isEmpty())
            return {};
        current += QLatin1Char('/') + found;
    }
    return current;
}
