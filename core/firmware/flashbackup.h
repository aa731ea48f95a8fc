// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The backup of a camera's update region as vozavi-cli writes it: a small header that says what
// the bytes are, then the region as read from the flash. The header makes a backup
// self-describing, so that it can be checked against a camera (the same model, the same region)
// and against itself (its data's SHA-256) before anything is written back. Widget-free.
//
// The header, all numbers little-endian:
//   0   8 bytes  magic "VZBACKUP"
//   8   uint32   format version (BackupFormatVersion)
//   12  uint32   header length in bytes, the serial number included
//   16  int32    the camera's model code
//   20  uint32   flash address of the region's start
//   24  uint32   region length in bytes (the data after the header)
//   28  32 bytes SHA-256 of the data
//   60  uint16   length of the serial number in bytes
//   62  bytes    the camera's serial number, UTF-8

#include "firmware/updatehistory.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace firmware {

constexpr char BackupMagic[9] = "VZBACKUP";
constexpr std::uint32_t BackupFormatVersion = 1;
constexpr int BackupFixedHeaderSize = 62;

struct BackupHeader {
    std::int32_t model = 0;
    std::uint32_t regionStart = 0;
    std::uint32_t regionLength = 0;
    QByteArray sha256;   // 32 bytes
    QString serial;
};

struct Backup {
    BackupHeader header;
    QByteArray data;   // the region, regionLength bytes
};

// A backup's bytes: the header for `data` (its SHA-256 computed here) followed by the data.
QByteArray backupBytes(const QString& serial, std::int32_t model, std::uint32_t regionStart,
                       const QByteArray& data);

// The backup in `bytes`, checked against itself: the magic, a format this program reads, a
// complete header, exactly the data the header names, and the data's SHA-256. No value, with the
// reason as the end of a sentence that starts with the file's name ("is cut short: ..."), when
// any of them fails.
std::optional<Backup> parseBackup(const QByteArray& bytes, QString* problem = nullptr);

// The region of a backup as an update writes it back: its bytes up to the last one that is not
// erased (the erase leaves the rest). No value, with the reason, when
// the region holds no image the camera boots: its head is not that of a complete update.
std::optional<QByteArray> restorableImage(const Backup& backup, QString* problem = nullptr);

// How a backup stands against the camera it is compared with or written back into, in the order
// the checks are made: the model its header names; the model its data shows, since a backup holds
// a camera's whole update region and a region of another size is another model's whatever the
// header says; then (for a restore) the camera itself; then the region's place, which the model
// decides.
enum class BackupFit { Fits,
                       OtherModel,
                       OtherModelsRegion,
                       OtherCamera,
                       OtherRegion };

BackupFit backupFit(const Backup& backup, std::int32_t model, const QString& serial,
                    bool sameCameraOnly);

// The sentence that refuses a backup that does not fit: `path`, `backupSerial` and
// `cameraSerial` as the owner is shown them (the backup's file, the serial number its header
// names, the camera's). Empty for Fits.
QString backupFitText(BackupFit fit, const Backup& backup, std::int32_t model,
                      const QString& path, const QString& backupSerial,
                      const QString& cameraSerial);

// Whether `history` holds `backup` as one this program took from the camera the backup names:
// a backup record of that serial number with the data's SHA-256. A restore of any other backup
// writes data of unknown origin, which the owner must ask for.
bool backupIsOwn(const Backup& backup, const UpdateHistory& history);
// Why a restore of the backup file `name` (already printable) to camera `serial` is refused when
// backupIsOwn() is false, and what the question says when the owner asked for it anyway.
QString foreignBackupRefusal(const QString& name, const QString& serial);
QString foreignBackupWarning(const QString& serial);
// Records a backup just saved in `history`: the camera's serial number and model, the region and
// the data's SHA-256. The text to tell the owner when it could not be recorded; empty when it was.
QString recordBackup(const UpdateHistory& history, const QString& serial, std::int32_t model,
                     std::uint32_t regionStart, const QByteArray& data, const QString& savedTo);

}   // namespace firmware
