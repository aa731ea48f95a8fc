// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Faults a scenario injects into a camera's SDK operations. A fault names an operation, may be
// limited to one object of the camera and to calls whose first argument has a given value, and
// fires on the k-th call it matches (or on every one). Each fault counts its own matching calls.

#include <QByteArray>

#include <vector>

// Fail: an error and no change. Ignore: success reported, no change. Corrupt: a read delivers one
// flipped bit. LostReply: the operation takes effect, but an error is reported. Crash: the
// operation takes effect, then the process that uses the SDK ends at once. Disconnect: the
// camera stops answering from this call on (every call fails as with Fail), for a while or for
// good.
enum class FaultEffect { None,
                         Fail,
                         Ignore,
                         Corrupt,
                         LostReply,
                         Crash,
                         Disconnect };

// The kinds of SDK object that belong to a camera.
enum ObjectKind : unsigned { CameraObject = 1,
                             SensorObject = 2,
                             WheelObject = 4,
                             AoObject = 8 };

// What the simulator knows about one SDK operation of a camera's objects.
struct OperationInfo {
    const char* name;
    unsigned objects;       // ObjectKind bits of the objects that have it
    bool numericFirstArg;   // a fault may filter on its first argument
    bool returnsResult;     // returns a result object
    bool corruptible;       // accepts the corrupt effect
};

// The operation of that name, or null.
const OperationInfo* findOperation(const QByteArray& name);

struct FaultSpec {
    QByteArray op;
    unsigned objects = CameraObject | SensorObject | WheelObject | AoObject;
    int sensorIndex = -1;   // with objects == SensorObject: only this sensor, -1 any
    int nth = 0;            // 0: every matching call
    bool hasArg = false;
    long long arg = 0;
    FaultEffect effect = FaultEffect::Fail;
    int reconnectAfterMs = -1;   // Disconnect: the camera answers again this long after; -1 never
    // Disconnect: the camera answers again once this many further calls have failed; -1 never.
    // The absence counted in calls instead of time, so that a test of a brief disconnect does
    // not wait for it.
    int reconnectAfterCalls = -1;
};

class FaultSet {
public:
    FaultSet() = default;
    explicit FaultSet(std::vector<FaultSpec> faults);

    // Counts the call against every fault that matches it and returns the first one that fires,
    // or null.
    const FaultSpec* match(const char* op, ObjectKind kind, int index, bool hasArg, long long arg);

private:
    struct Rule {
        FaultSpec spec;
        int seen = 0;
    };
    std::vector<Rule> rules_;
};
