// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/flashbackup.h"

#include "firmware/firmwarefile.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cstring>

namespace firmware {

namespace {

// Writes the value as four little-endian bytes, so a backup reads the same on hosts of either byte
// order.
void appendLittle32(QByteArray& bytes, std::uint32_t value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

// Reads four little-endian bytes starting at `at`; the caller must already know that `at + 4`
// bytes exist, which parseBackup's size checks ensure before each read.
std::uint32_t little32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + at);
}

}   // namespace

// The layout parseBackup reads back: magic (8 bytes), format version at offset 8, header length at
// 12, model at 16, region start at 20, region length at 24, the region's SHA-256 at 28 (32 bytes),
// the serial's byte count as 16 bits at 60, then the serial's UTF-8 bytes and the region data.
QByteArray backupBytes(const QString& serial, std::int32_t model, std::uint32_t regionStart,
                       const QByteArray& data)
{
    // Cut to 0xFFFF bytes so the count fits the 16-bit field, and the header length written below
    // matches what is stored.
    const QByteArray name = serial.toUtf8().left(0xFFFF);
    QByteArray bytes(BackupMagic, 8);
    appendLittle32(bytes, BackupFormatVersion);
    appendLittle32(bytes, static_cast<std::uint32_t>(BackupFixedHeaderSize + name.size()));
    appendLittle32(bytes, static_cast<std::uint32_t>(model));
    appendLittle32(bytes, regionStart);
    appendLittle32(bytes, static_cast<std::uint32_t>(data.size()));
    bytes.append(QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    char length[2];
    qToLittleEndian(static_cast<std::uint16_t>(name.size()), length);
    bytes.append(length, 2);
    bytes.append(name);
    bytes.append(data);
    return bytes;
}

std::optional<Backup> parseBackup(const QByteArray& bytes, QString* problem)
{
    // Each refusal is the end of a sentence that starts with the file's name; *problem is set only
    // when the caller passed a pointer.
    const auto refuse = [problem](const QString& text) {
        if (problem)
            *problem = text;
        return std::nullopt;
    };
    // The magic is checked first, so any other file is called "not a backup" rather than "cut
    // short".
    if (bytes.size() < 8 || std::memcmp(bytes.constData(), BackupMagic, 8) != 0)
        return refuse(QStringLiteral("is not a VA Vozavi backup (no backup header)"));
    if (bytes.size() < BackupFixedHeaderSize)
        return refuse(QStringLiteral("is cut short: its header is incomplete"));
    const std::uint32_t version = little32(bytes, 8);
    if (version != BackupFormatVersion)
        return refuse(QStringLiteral("has backup format %1, which this program does not read "
                                     "(it reads format %2)")
                          .arg(version)
                          .arg(BackupFormatVersion));
    const std::uint32_t headerLength = little32(bytes, 12);
    // The serial's length is read only after the fixed header is known to be present.
    const std::uint16_t serialLength = qFromLittleEndian<std::uint16_t>(bytes.constData() + 60);
    // Example: a 5-byte serial must give a header length of BackupFixedHeaderSize + 5; any other
    // value is damage. The sum is taken in 32 bits, so a count up to 0xFFFF cannot overflow.
    if (headerLength != static_cast<std::uint32_t>(BackupFixedHeaderSize) + serialLength)
        return refuse(QStringLiteral("is damaged: its header length does not add up"));
    if (static_cast<std::uint32_t>(bytes.size()) < headerLength)
        return refuse(QStringLiteral("is cut short: its header is incomplete"));

    Backup backup;
    backup.header.model = static_cast<std::int32_t>(little32(bytes, 16));
    backup.header.regionStart = little32(bytes, 20);
    backup.header.regionLength = little32(bytes, 24);
    backup.header.sha256 = bytes.mid(28, 32);
    backup.header.serial =
        QString::fromUtf8(bytes.constData() + BackupFixedHeaderSize, serialLength);
    // Bytes after the header must equal the region length exactly. Example: if regionLength is
    // 1000 and 990 bytes follow, the file "holds 990 of the 1000 bytes"; if 1010 follow, "10 bytes
    // follow the region".
    const qint64 held = bytes.size() - static_cast<qint64>(headerLength);
    if (held < backup.header.regionLength)
        return refuse(QStringLiteral("is cut short: it holds %1 of the %2 bytes of its region")
                          .arg(held)
                          .arg(backup.header.regionLength));
    if (held > backup.header.regionLength)
        return refuse(QStringLiteral("is damaged: %1 bytes follow the region its header names")
                          .arg(held - backup.header.regionLength));
    backup.data = bytes.mid(static_cast<int>(headerLength));
    // The hash is compared only after the length checks, so it always covers exactly regionLength
    // bytes.
    if (QCryptographicHash::hash(backup.data, QCryptographicHash::Sha256)
        != backup.header.sha256)
        return refuse(QStringLiteral("is damaged: its data does not match the SHA-256 in its "
                                     "header"));
    return backup;
}

// The region's head must read as Bootable. Trailing 0xFF bytes (erased flash) are then dropped, so
// the image ends at its last written byte.
std::optional<QByteArray> restorableImage(const Backup& backup, QString* problem)
{
    const auto refuse = [problem](const QString& text) {
        if (problem)
            *problem = text;
        return std::nullopt;
    };
    const QByteArray& data = backup.data;
    if (data.size() < RegionHeadSize
        || regionStateOfHead(reinterpret_cast<const std::uint8_t*>(data.constData()))
               != RegionState::Bootable)
        return refuse(QStringLiteral("holds no image the camera boots: the region it saved has "
                                     "no synchronisation word at its head"));
    int end = data.size();
    // The loop stops at RegionHeadSize, so the head is never trimmed. When nothing but 0xFF
    // follows it, end equals RegionHeadSize and the backup is refused.
    while (end > RegionHeadSize && static_cast<std::uint8_t>(data.at(end - 1)) == 0xFF)
        --end;
    if (end == RegionHeadSize)
        return refuse(QStringLiteral("holds no configuration data after the synchronisation "
                                     "word"));
    // The result is the first `end` bytes of the data. Example: a region whose last 100 bytes are
    // 0xFF yields an image 100 bytes shorter.
    QByteArray image(data.size(), '\0');
    std::memcpy(image.data(), data.constData(), static_cast<std::size_t>(end));
    image.truncate(end);
    return image;
}

// The order of the checks decides which reason is given: the header's model, then the data's size
// against that model's region, then the serial (only when sameCameraOnly), then the header's
// region start and length. With sameCameraOnly false, a backup of another camera of the same model
// fits.
BackupFit backupFit(const Backup& backup, std::int32_t model, const QString& serial,
                    bool sameCameraOnly)
{
    const RegionLayout layout = regionLayout(flashGeometryForModel(model));
    if (backup.header.model != model)
        return BackupFit::OtherModel;
    // The data itself tells the model's layout, whatever the header says: a region of another
    // size is another model's (a header that names this model over it was written by hand, or
    // for another camera).
    if (backup.data.size() != layout.regionSize)
        return BackupFit::OtherModelsRegion;
    if (sameCameraOnly && backup.header.serial != serial)
        return BackupFit::OtherCamera;
    if (backup.header.regionStart != layout.regionStart
        || backup.header.regionLength != static_cast<std::uint32_t>(layout.regionSize))
        return BackupFit::OtherRegion;
    return BackupFit::Fits;
}

QString backupFitText(BackupFit fit, const Backup& backup, std::int32_t model,
                      const QString& path, const QString& backupSerial,
                      const QString& cameraSerial)
{
    // Fits has no text: it breaks out of the switch to the empty string at the end.
    switch (fit) {
    case BackupFit::Fits: break;
    case BackupFit::OtherModel:
        return QStringLiteral("%1 is a backup of a model %2 camera (%3); camera %4 is model %5.")
            .arg(path)
            .arg(backup.header.model)
            .arg(backupSerial, cameraSerial)
            .arg(model);
    case BackupFit::OtherModelsRegion:
        return QStringLiteral("%1 holds the %2-byte update region of another camera model; "
                              "camera %3 is model %4, whose update region is %5 bytes.")
            .arg(path)
            .arg(backup.data.size())
            .arg(cameraSerial)
            .arg(model)
            .arg(regionLayout(flashGeometryForModel(model)).regionSize);
    case BackupFit::OtherCamera:
        return QStringLiteral("%1 is a backup of camera %2; this is camera %3.")
            .arg(path, backupSerial, cameraSerial);
    case BackupFit::OtherRegion:
        return QStringLiteral("%1 saved another part of the flash than this camera's update "
                              "region.")
            .arg(path);
    }
    return QString();
}

bool backupIsOwn(const Backup& backup, const UpdateHistory& history)
{
    // The hash is taken of the data itself and given as hexadecimal. A backup counts as its own
    // only when the history holds a backup record with the header's serial and that hash.
    return history.holdsBackup(backup.header.serial,
                               QString::fromLatin1(QCryptographicHash::hash(
                                                       backup.data, QCryptographicHash::Sha256)
                                                       .toHex()));
}

QString foreignBackupRefusal(const QString& name, const QString& serial)
{
    return QStringLiteral("%1 is not a backup that this program took from camera %2: the update "
                          "history holds no backup of it with this data. Give --foreign to "
                          "restore data of unknown origin.")
        .arg(name, serial);
}

QString foreignBackupWarning(const QString& serial)
{
    return QStringLiteral("The origin of this data is unknown: the update history holds no backup "
                          "of camera %1 with it.")
        .arg(serial);
}

QString recordBackup(const UpdateHistory& history, const QString& serial, std::int32_t model,
                     std::uint32_t regionStart, const QByteArray& data, const QString& savedTo)
{
    QString problem;
    // An empty result means the record was written. Otherwise the history's reason is given, and
    // the restore will be refused unless --foreign is passed.
    if (history.append(backupRecord(serial, model, regionStart, data, savedTo), &problem))
        return QString();
    return QStringLiteral("The update history could not record this backup (%1): restoring it "
                          "will need --foreign.")
        .arg(problem);
}

}   // namespace firmware
