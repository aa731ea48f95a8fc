// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a camera will boot, and whether its last update still stands in its flash. The update
// region's first bytes decide what the camera boots: one read of them, asking for no unlock,
// classified as the update classifies a region's head. The camera's last update comes from the
// update history; when its file is still there, unchanged, the region is compared with it as
// `vozavi-cli verify` compares. Widget-free; the window, the support report and the terminal
// program share it.

#include "firmwarefile.h"
#include "kv.h"
#include "updatehistory.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>

// "bootable", "empty", "invalidated" or "unknown".
QString regionStateName(firmware::RegionState state);
// The window's line for what the camera boots.
QString regionStateSentence(firmware::RegionState state);

// One readFlash of the region's first RegionHeadSize bytes of a camera with that model code;
// Unknown when there is no flash access or the read fails.
firmware::RegionState readRegionState(kv::Factory::IFactoryCamera* camera, std::int32_t model);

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

struct CameraStatus {
    QString serial;
    std::optional<std::int32_t> model;
    firmware::RegionState region = firmware::RegionState::Unknown;
    std::optional<UpdateRecord> lastUpdate;   // the camera's newest record in the history
    RegionMatch match = RegionMatch::NoUpdate;
    QString matchDetail;
};

// The status of the camera with that serial number: its region state, its newest record in
// `history`, and whether that record's file (when it still exists with its recorded SHA-256)
// matches the region.
CameraStatus cameraStatus(kv::ICamera* camera, const QString& serial,
                          const QVector<UpdateRecord>& history);

// A few lines for people.
QString cameraStatusText(const CameraStatus& status);
