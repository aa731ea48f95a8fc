// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding cameras: the SDK's USB and network lists, read the same way by the window and the
// terminal program. Discovery only reads: each camera is asked whether it is available and for
// its serial number. Whether a camera is told that it is active or not is the shell's choice
// (the window tells every available camera that it is not, through `whenAvailable`).

#include "readouts/camerareadout.h"
#include "sdk/kv.h"

#include <QString>
#include <QVector>

#include <functional>

struct FoundCamera {
    CameraConnection connection = CameraConnection::Usb;
    unsigned index = 0;   // the camera's index in the SDK's list of that connection
    QString serial;       // empty until readSerialNumbers
    bool available = false;
    kv::ICamera* camera = nullptr;
};

// Queries one connection's cameras and asks each, in the SDK's order, whether it is available.
// Null entries are skipped, and a camera the SDK hands out at two indices is not asked again once
// it was found available. `whenAvailable` hears each available camera as soon as it is known,
// before the next one is asked. Serial numbers are not read here.
QVector<FoundCamera> queryCameras(kv::IGateway* gateway, CameraConnection connection,
                                  const std::function<void(kv::ICamera*)>& whenAvailable = {});

// Reads the serial number of each camera of the list, in list order.
void readSerialNumbers(QVector<FoundCamera>& cameras);

// USB cameras, then network cameras, each with its serial number; a camera handed out at two
// indices of one list is found once, at the first. What the terminal program lists.
QVector<FoundCamera> discoverCameras(kv::IGateway* gateway);
