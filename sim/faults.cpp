// SPDX-License-Identifier: GPL-3.0-or-later
#include "faults.h"

#include <cstring>

namespace {
// Holds the table of operations that a fault may name, which findOperation searches, and the
// FaultSet that decides which fault fires on a call. Each fault keeps its own count of matching
// calls. match adds to the count of every fault that matches, and returns the first firing one in
// the order given.
const OperationInfo operations[] = {
    // name                   objects                       arg    result corrupt
    {"isAvailable", CameraObject, false, false, false},
    {"queryInfo", CameraObject | SensorObject, false, true, false},
    {"queryStatus", CameraObject, false, true, false},
    {"setNetworkConfig", CameraObject, false, true, false},
    {"getCameraInfo", CameraObject, false, false, false},
    {"getSerialNumber", CameraObject, false, false, false},
    {"getConnectionDetails", CameraObject, false, false, false},
    {"hasCapability", CameraObject, true, false, false},
    {"getNetworkConfig", CameraObject, false, false, false},
    {"getSensor", CameraObject, true, false, false},
    {"getAdaptiveOptics", CameraObject, false, false, false},
    {"getFilterWheel", CameraObject, false, false, false},
    {"setActive", CameraObject, true, false, false},
    {"getCameraModel", CameraObject, false, false, false},
    {"readFlashStatus", CameraObject, false, true, true},
    {"flashCommand", CameraObject, true, true, false},
    {"getFlashStatus", CameraObject, false, false, true},
    {"readFlash", CameraObject, true, true, true},
    {"writeFlash", CameraObject, true, true, false},
    {"getFlashReadData", CameraObject, false, false, true},
    {"getInfo", SensorObject, false, false, false},
    {"getEGain", SensorObject, true, false, false},
    {"getCalibration", SensorObject, false, false, false},
    {"getSettings", SensorObject, false, false, false},
    {"getSetting", SensorObject, true, false, false},
    {"querySetting", SensorObject, true, true, false},
    {"queryEGain", SensorObject, true, true, false},
    {"queryCalibration", SensorObject, false, true, false},
    {"setSetting", SensorObject, true, true, false},
    {"getModel", WheelObject | AoObject, false, false, false},
    {"getWheelCount", WheelObject, false, false, false},
    {"getWheelName", WheelObject, true, false, false},
};
}   // namespace

const OperationInfo* findOperation(const QByteArray& name)
{
    for (const OperationInfo& op : operations) {
        // The comparison is exact and case-sensitive; the pointer returned points into the static
        // table, so it stays valid for the whole run.
        if (name == op.name)
            return &op;
    }
    return nullptr;
}

FaultSet::FaultSet(std::vector<FaultSpec> faults)
{
    rules_.reserve(faults.size());
    for (FaultSpec& spec : faults)
        rules_.push_back(Rule{std::move(spec), 0});
}

const FaultSpec* FaultSet::match(const char* op, ObjectKind kind, int index, bool hasArg,
                                 long long arg)
{
    const FaultSpec* fired = nullptr;
    for (Rule& rule : rules_) {
        const FaultSpec& spec = rule.spec;
        // A fault applies only to object kinds whose bit is in objects, and only to the operation
        // of exactly this name.
        if (!(spec.objects & kind) || std::strcmp(spec.op.constData(), op) != 0)
            continue;
        // The sensor filter is checked only for sensor calls; for other kinds the index is
        // ignored.
        if (kind == SensorObject && spec.sensorIndex >= 0 && spec.sensorIndex != index)
            continue;
        // A fault with an argument filter never matches a call made without an argument.
        if (spec.hasArg && (!hasArg || spec.arg != arg))
            continue;
        ++rule.seen;
        // With nth 3, only the third matching call fires, since seen only grows past 3. When two
        // faults match one call, both count it and the earlier one in the list wins.
        if (!fired && (spec.nth == 0 || spec.nth == rule.seen))
            fired = &spec;
    }
    return fired;
}
