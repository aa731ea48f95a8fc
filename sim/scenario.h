// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scenario: which cameras the simulated SDK shows and how each behaves. It is read from a
// JSON document (the file named by KVSIM_SCENARIO, or the built-in demo scenario). Every problem
// is reported as one line naming the file, the key and the problem; unknown keys are reported
// and skipped, any other problem makes the whole scenario unusable.

#include "faults.h"
#include "simkv.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

struct SensorSpec {
    kv::SensorInfo info{};
    kv::SensorCalibration calibration{};
    std::map<int, std::uint32_t> eGain;   // selector -> IEEE-754 single bits
    std::array<std::int32_t, kv::SensorSettingCount> settings{};
    // The pixel counts getInfo reports while overscan (setting 0) is on, when they differ.
    bool hasOverscanPixels = false;
    std::uint32_t overscanPixelsX = 0;
    std::uint32_t overscanPixelsY = 0;
};

struct WheelSpec {
    int model = 0;
    bool extended = false;
    std::vector<std::optional<QByteArray>> names;   // an absent name reads as a null pointer
};

struct UnitSpec {
    int model = 0;
};

struct CameraSpec {
    QByteArray serial;
    bool available = true;
    bool connectionManager = true;
    bool factory = true;
    std::int32_t model = 0;
    std::uint32_t firmwareRevision = 0;
    std::uint32_t wifiRevision = 0;
    int sensorCount = 0;
    std::vector<int> capabilities;
    QByteArray connection;
    std::vector<std::optional<SensorSpec>> sensors;
    std::optional<WheelSpec> filterWheel;
    std::optional<UnitSpec> adaptiveOptics;
    kv::NetworkConfig network{};
    QString flashImage;                                                  // absolute path, empty: the flash lives in memory
    QString flashImageKey;                                               // the key that named it, for problem reports
    bool flashWraps = false;                                             // flash.pastEnd "wrap": reads past the end wrap to the start
    std::uint32_t factoryLength = UINT32_MAX;                            // flash.factoryLength
    std::vector<std::pair<std::uint32_t, std::uint32_t>> factoryHoles;   // flash.factoryHoles
    long long latencyUs = 0;
    int busyReads = 2;
    int programBusyReads = 0;
    bool silentRefusals = false;
    std::vector<FaultSpec> faults;
};

struct Scenario {
    std::vector<CameraSpec> cameras;
    // Entries of the two lists: an index into cameras, or -1 for a list entry with no camera.
    std::vector<int> usb;
    std::vector<int> network;
};

// A problem found in a scenario: the key (a path such as usb[0].sensors[1].info.pixelsX) and
// what is wrong with it.
struct ScenarioProblem {
    QString key;
    QString problem;
};

// Reads a scenario document. source names it in reports (the file path); relative flash image
// paths are taken relative to baseDir. Reports about unknown keys are appended to warnings; on
// any other problem returns nothing and fills problem.
std::optional<Scenario> parseScenario(const QByteArray& json, const QString& baseDir,
                                      QList<ScenarioProblem>* warnings, ScenarioProblem* problem);

// One report line: "kvapi simulator: <source>: <key>: <problem>".
QString problemLine(const QString& source, const ScenarioProblem& problem);

// The built-in demo scenario, with its flash images in dataDir (in memory when it is empty).
QByteArray demoScenario(const QString& dataDir);
