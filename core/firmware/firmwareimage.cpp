// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/firmwareimage.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <algorithm>
#include <new>

namespace {

// The configuration data goes to the region's start + 8 (firmware::regionLayout).
constexpr std::int32_t DataAddressOffset = 8;

QString sha256Of(const char* data, qint64 length)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(data, static_cast<int>(length));
    return QString::fromLatin1(hash.result().toHex());
}

FirmwareImage refuse(ImageRefusal* refusal, const FirmwareText& text)
{
    if (refusal)
        *refusal = {text.english(), text.translated()};
    return {};
}

FirmwareImage refuse(ImageRefusal* refusal, const QString& text)
{
    if (refusal)
        *refusal = {text, text};
    return {};
}

// A buffer of `size` bytes holding `bytes` at its start, zero-filled after them, so that nothing
// of an earlier allocation can pass for file bytes; null when there is no memory for it.
std::shared_ptr<std::uint8_t[]> imageBuffer(std::int32_t size, const QByteArray& bytes)
{
    std::shared_ptr<std::uint8_t[]> buffer(
        new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
    if (buffer)
        std::copy(bytes.cbegin(), bytes.cbegin() + std::min<qint64>(bytes.size(), size),
                  buffer.get());
    return buffer;
}

}   // namespace

FirmwareImageSource FirmwareImageSource::file(const QString& path)
{
    FirmwareImageSource source;
    source.path_ = path;
    QFile file;
    source.opening_ = openOrdinaryFile(file, path);
    if (source.opening_ != FileOpening::Opened) {
        source.errorString_ = file.errorString();
        return source;
    }
    // One byte more than allowed shows a file that is too large, also one that grew since its
    // size was asked or one that reports no size.
    if (file.size() > MaxFileSize) {
        source.tooLarge_ = true;
        return source;
    }
    // Read as far as the size says and on to the end, so that a file that grows meanwhile (or
    // reports no size) still stops at the limit.
    QByteArray& bytes = source.bytes_;
    bytes = file.read(std::min(file.size(), MaxFileSize) + 1);
    while (bytes.size() <= MaxFileSize) {
        const QByteArray more = file.read(std::min<qint64>(1024 * 1024, MaxFileSize + 1 - bytes.size()));
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (bytes.size() > MaxFileSize) {
        source.bytes_.clear();
        source.tooLarge_ = true;
    } else if (file.error() != QFileDevice::NoError) {
        source.bytes_.clear();
        source.opening_ = FileOpening::Failed;
        source.errorString_ = file.errorString();
    }
    return source;
}

FirmwareImageSource FirmwareImageSource::fileBytes(const QString& path, const QByteArray& bytes)
{
    FirmwareImageSource source;
    source.path_ = path;
    source.opening_ = FileOpening::Opened;
    source.bytes_ = bytes;
    source.tooLarge_ = bytes.size() > MaxFileSize;
    return source;
}

FirmwareImageSource FirmwareImageSource::backup(const QString& path)
{
    FirmwareImageSource source = file(path);
    source.kind_ = Kind::Backup;
    if (source.opening_ == FileOpening::Opened && !source.tooLarge_)
        source.backup_ = firmware::parseBackup(source.bytes_, &source.problem_);
    else
        source.problem_ = QStringLiteral("could not be read");
    return source;
}

FirmwareImageSource FirmwareImageSource::backupBytes(const QString& path, const QByteArray& bytes)
{
    FirmwareImageSource source = fileBytes(path, bytes);
    source.kind_ = Kind::Backup;
    source.backup_ = firmware::parseBackup(bytes, &source.problem_);
    return source;
}

QString FirmwareImageSource::sha256() const
{
    if (sha256_.isEmpty())
        sha256_ = sha256Of(bytes_.constData(), bytes_.size());
    return sha256_;
}

FirmwareImage FirmwareImageSource::imageFor(std::int32_t cameraModel,
                                            const QString& cameraSerial,
                                            ImageRefusal* refusal) const
{
    return kind_ == Kind::Backup ? backupImage(cameraModel, cameraSerial, refusal)
                                 : fileImage(cameraModel, refusal);
}

FirmwareImage FirmwareImageSource::fileImage(std::int32_t cameraModel,
                                             ImageRefusal* refusal) const
{
    const firmware::FlashGeometry geometry = firmware::flashGeometryForModel(cameraModel);
    const std::int32_t size = geometry.imageSize;
    const FirmwareText cannotOpen{path_.startsWith(QLatin1Char(':'))
                                      ? QT_TRANSLATE_NOOP("FirmwareController",
                                                          "Failed to open firmware file")
                                      : QT_TRANSLATE_NOOP("FirmwareController",
                                                          "Could not open firmware file."),
                                  {}};
    const FirmwareText tooLargeText{QT_TRANSLATE_NOOP(
                                        "FirmwareController", "Invalid firmware file - file size exceeds the expected size."),
                                    {}};

    if (opening_ != FileOpening::Opened)
        return refuse(refusal, cannotOpen);
    if (tooLarge_ || bytes_.size() > size)
        return refuse(refusal, tooLargeText);
    std::shared_ptr<std::uint8_t[]> buffer = imageBuffer(size, bytes_);
    if (!buffer)
        return refuse(refusal, FirmwareText{QT_TRANSLATE_NOOP("FirmwareController",
                                                              "Out of memory."),
                                            {}});

    const std::optional<std::int32_t> fileCode =
        firmware::fileModelCode(buffer.get(), static_cast<std::size_t>(size));
    if (!fileCode)
        return refuse(refusal, FirmwareText{QT_TRANSLATE_NOOP(
                                                "FirmwareController",
                                                "Invalid firmware file - file contains no header"),
                                            {}});
    if (*fileCode != cameraModel)
        return refuse(refusal, firmware::brandText(*fileCode));

    // Every other check on the file happens here too, before the flash is touched: a file that
    // cannot be programmed must not cost the camera the image it has.
    const auto fileLength = static_cast<std::int32_t>(bytes_.size());
    const std::optional<firmware::BitFileLayout> layout =
        firmware::parseBitFileLayout(buffer.get(), static_cast<std::size_t>(fileLength));
    if (layout) {
        const std::int64_t held = fileLength - layout->dataStart;
        const auto declared = static_cast<std::int64_t>(layout->declaredDataLength);
        if (held < declared) {
            // An interrupted download: the camera would boot a cut configuration.
            return refuse(refusal,
                          FirmwareText{QT_TRANSLATE_NOOP("FirmwareController",
                                                         "Invalid firmware file - the file is "
                                                         "incomplete (%1 of %2 configuration "
                                                         "bytes)."),
                                       {QString::number(held),
                                        QString::number(layout->declaredDataLength)}});
        }
        if (held > declared) {
            // Bytes the file itself does not count as configuration data would be programmed
            // after it: the file was damaged or put together wrongly.
            return refuse(refusal, FirmwareText{QT_TRANSLATE_NOOP(
                                                    "FirmwareController",
                                                    "Invalid firmware file - %1 bytes follow the "
                                                    "configuration data"),
                                                {QString::number(held - declared)}});
        }
    }
    const std::int32_t afterSync = firmware::configurationStart(buffer.get(), fileLength);
    if (afterSync < 0)
        return refuse(refusal, FirmwareText{QT_TRANSLATE_NOOP(
                                                "FirmwareController",
                                                "Invalid firmware file - no synchronisation word found"),
                                            {}});
    // A word over nothing would make the camera boot an empty configuration.
    if (afterSync == fileLength)
        return refuse(refusal, FirmwareText{QT_TRANSLATE_NOOP(
                                                "FirmwareController",
                                                "Invalid firmware file - no configuration data after the "
                                                "synchronisation word"),
                                            {}});
    // The data goes to the region's start + 8: more than fits would run past the end of the
    // flash, where a real part wraps around to the factory image.
    if (fileLength - afterSync > size - DataAddressOffset)
        return refuse(refusal, FirmwareText{QT_TRANSLATE_NOOP(
                                                "FirmwareController",
                                                "Invalid firmware file - the configuration data does not fit "
                                                "the camera's flash."),
                                            {}});

    FirmwareImage image;
    image.data = std::move(buffer);
    image.length = fileLength;
    // The image is the file: its hash is the file's.
    image.sha256 = sha256();
    return image;
}

FirmwareImage FirmwareImageSource::backupImage(std::int32_t cameraModel,
                                               const QString& cameraSerial,
                                               ImageRefusal* refusal) const
{
    if (!backup_)
        return refuse(refusal, path_ + QLatin1Char(' ') + problem_ + QLatin1Char('.'));
    const firmware::BackupHeader& header = backup_->header;
    const firmware::RegionLayout layout =
        firmware::regionLayout(firmware::flashGeometryForModel(cameraModel));
    const firmware::BackupFit fit = firmware::backupFit(*backup_, cameraModel, cameraSerial, true);
    const QString otherPart = firmware::backupFitText(firmware::BackupFit::OtherRegion, *backup_,
                                                      cameraModel, path_, header.serial,
                                                      cameraSerial);
    if (fit != firmware::BackupFit::Fits)
        return refuse(refusal, firmware::backupFitText(fit, *backup_, cameraModel, path_,
                                                       header.serial, cameraSerial));
    QString problem;
    const std::optional<QByteArray> bytes = firmware::restorableImage(*backup_, &problem);
    if (!bytes)
        return refuse(refusal, path_ + QLatin1Char(' ') + problem + QLatin1Char('.'));
    if (bytes->size() > layout.regionSize)
        return refuse(refusal, otherPart);
    // Only data this program saved from the camera, unless the owner asked for data of unknown
    // origin; said last, so that a backup of another camera or model is refused as such.
    if (knownOrigin_ && !knownOrigin_(*backup_))
        return refuse(refusal, unknownOriginRefusal_);
    FirmwareImage image;
    image.data = imageBuffer(layout.regionSize, *bytes);
    if (!image.data)
        return refuse(refusal, FirmwareText{QT_TRANSLATE_NOOP("FirmwareController",
                                                              "Out of memory."),
                                            {}});
    image.length = bytes->size();
    image.sha256 = sha256Of(bytes->constData(), bytes->size());
    return image;
}

namespace firmware {

FirmwareImage loadImage(const QString& path, std::int32_t cameraModel, QString* refusal)
{
    ImageRefusal why;
    FirmwareImage image = FirmwareImageSource::file(path).imageFor(cameraModel, QString(), &why);
    if (refusal)
        *refusal = why.english;
    return image;
}

}   // namespace firmware
