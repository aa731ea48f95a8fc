// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A camera twin: one camera, read through the kv interfaces with reading calls only, written as a
// simulator scenario so that support can open the owner's camera on the simulator and rehearse an
// update on it. The twin holds what the window and `vozavi-cli info` read (identity, model code,
// revisions, capabilities, connection text, network settings, sensors, filter wheel, AO unit);
// a refresh request the camera refused becomes a fault of the twin, so the twin refuses it too.
// The Wi-Fi passphrase never enters a twin: it holds a placeholder of the same length.
//
// Optionally the flash goes with it, read in the read-back's pieces without lifting the
// protection, into an image file beside the scenario. Widget-free; both programs call it.

#include "readouts/camerareadout.h"
#include "sdk/kv.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

enum class TwinFlash {
    None,     // no flash image: the twin's flash starts new
    Region,   // the update region; the factory half of the image stays erased
    All,      // both halves
};

// "none", "region" or "all"; no value for any other text.
std::optional<TwinFlash> twinFlashFromName(const QString& name);

struct TwinOptions {
    TwinFlash flash = TwinFlash::None;
    QString programVersion;
    QString sdkLibraryPath;
    QDateTime capturedAt;   // UTC; the current time when invalid
    // Hears the flash bytes read so far of the total; returns false to stop the capture.
    std::function<bool(qint64 done, qint64 total)> progress;
};

struct CameraTwin {
    QJsonObject scenario;    // the whole scenario, one camera in its list
    QByteArray flashImage;   // the flash image, empty without one
    QString problem;         // why the capture failed; empty when it worked
};

// The name of a twin's flash image: the scenario's name with ".flash" in place of its suffix
// ("dome.json" -> "dome.flash"), in the scenario's folder.
QString twinImagePath(const QString& scenarioPath);

// Reads `camera` (found on `connection`) into a twin. The scenario names its flash image by the
// file name of twinImagePath(scenarioPath) when the flash is captured.
CameraTwin captureCameraTwin(kv::ICamera* camera, CameraConnection connection,
                             const TwinOptions& options, const QString& scenarioPath);

// Writes the scenario (and its flash image) atomically. Empty on success, otherwise the reason.
QString saveCameraTwin(const CameraTwin& twin, const QString& scenarioPath);
