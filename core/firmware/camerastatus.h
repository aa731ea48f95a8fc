// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a camera will boot, and whether its last update still stands in its flash. The update
// region's first bytes say what the camera boots: one read of them, asking for no unlock,
// classified as the update classifies a region's head. They cannot tell alone an update that
// stopped from a camera never updated: an update clears the synchronisation word and then erases
// the region's first sector, so a run that stops during its erase, upload or read-back leaves an
// erased head, as a new camera has. The camera's last update in the update history tells them
// apart. When that update's file is still there, unchanged, the region is compared with it as
// `vozavi-cli verify` compares. Widget-free; the window, the support report and the terminal
// program share it.

#include "firmware/firmwarefile.h"
#include "firmware/firmwareimage.h"
#include "firmware/flashreader.h"
#include "sdk/kv.h"
#include "firmware/updatehistory.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>

// "bootable", "empty", "invalidated" or "unknown".
QString regionStateName(firmware::RegionState state);
// The window's line for what the camera boots.
QString regionStateSentence(firmware::RegionState state);

// The region's first RegionHeadSize bytes of a camera with that model code, read by the flash
// reader's discipline; Unknown when there is no flash access or the read fails.
firmware::RegionState readRegionState(kv::Factory::IFactoryCamera* camera, std::int32_t model);
firmware::RegionState readRegionState(firmware::FlashReader& reader, std::int32_t model);

// True when the run reached the camera's flash, as its record's phase says (UpdateRecord::
// reachedFlash). Refused runs, runs aborted at the question and backups touched nothing.
bool runReachedFlash(const UpdateRecord& record);
// The newest run of the camera with that serial number in `history` that reached its flash.
std::optional<UpdateRecord> lastUpdateOf(const QVector<UpdateRecord>& history,
                                         const QString& serial);
// The records status and the boot state need of the history file: the camera's newest run that
// reached its flash, read from the file's end, never the whole of a large history.
QVector<UpdateRecord> statusRecords(const UpdateHistory& history, const QString& serial);

// What the camera boots, from its region's head and its last update: an erased head after an
// update that did not succeed (failed, cancelled, interrupted, or still running elsewhere) is an
// update that did not finish, Invalidated; every other head stands as it reads.
firmware::RegionState bootState(firmware::RegionState head,
                                const std::optional<UpdateRecord>& lastUpdate);

// readRegionState and bootState together, for the camera with that serial number; reads the
// camera's model code (three agreeing reads, on a flash of the size it implies) first, Unknown
// when it cannot be trusted.
firmware::RegionState readBootState(kv::Factory::IFactoryCamera* camera, const QString& serial,
                                    const QVector<UpdateRecord>& history);

// Whether the update region holds the file as an update leaves it.
enum class RegionMatch {
    NoUpdate,      // the history knows no update of this camera
    FileMissing,   // the file of the last update is gone
    FileChanged,   // the file is there but its SHA-256 is no longer the recorded one
    FileRefused,   // the file no longer passes the update's checks for this camera
    Matches,
    Differs,
    ReadFailed,
};

// "no-update", "file-missing", "file-changed", "file-refused", "matches", "differs",
// "read-failed".
QString regionMatchName(RegionMatch match);

// Compares the update region of the camera with `file` as an update of it leaves the region.
// `detail` gets the first difference or the reason the comparison could not be made.
RegionMatch compareRegionWithFile(kv::Factory::IFactoryCamera* camera, std::int32_t model,
                                  const QString& file, QString* detail = nullptr);

// The same with the image of a file already read.
RegionMatch compareRegionWithImage(kv::Factory::IFactoryCamera* camera, std::int32_t model,
                                   const FirmwareImageSource& source, QString* detail = nullptr);

// Compares the flash from `regionStart` with `expected` (a restored backup's image).
RegionMatch compareRegionWithBytes(kv::Factory::IFactoryCamera* camera, std::uint32_t regionStart,
                                   const QByteArray& expected, QString* detail = nullptr);

struct CameraStatus {
    QString serial;
    // The flash's status register as readFlashStatus left it; no value when it could not be
    // read, with the reason in flashStatusProblem.
    std::optional<int> flashStatus;
    QString flashStatusProblem;
    std::optional<std::int32_t> model;
    firmware::RegionState head = firmware::RegionState::Unknown;     // as the head reads
    firmware::RegionState region = firmware::RegionState::Unknown;   // bootState of the head
    std::optional<UpdateRecord> lastUpdate;                          // lastUpdateOf the camera in the history
    RegionMatch match = RegionMatch::NoUpdate;
    QString matchDetail;
};

// The status of the camera with that serial number: its flash protection, its region state, its last update in
// `history`, and whether that update's file (when it still exists with its recorded SHA-256)
// matches the region.
CameraStatus cameraStatus(kv::ICamera* camera, const QString& serial,
                          const QVector<UpdateRecord>& history);

// A few lines for people: "Flash protection: ...", "Update region: ...", "Last update: ...",
// and "File matches: ..." when there was an update.
QString cameraStatusText(const CameraStatus& status);
