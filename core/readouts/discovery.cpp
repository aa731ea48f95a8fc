// SPDX-License-Identifier: GPL-3.0-or-later
#include "readouts/discovery.h"

#include "sdk/sdk.h"

QVector<FoundCamera> queryCameras(kv::IGateway* gateway, CameraConnection connection,
                                  const std::function<void(kv::ICamera*)>& whenAvailable)
{
    QVector<FoundCamera> found;
    // A null gateway gives an empty list, and nothing is queried.
    if (!gateway)
        return found;
    const bool usb = connection == CameraConnection::Usb;
    // The count and the cameras read next come from the list this query leaves in the SDK.
    if (usb)
        gateway->queryUsbCameras();
    else
        gateway->queryNetworkCameras();
    const unsigned count = usb ? gateway->getUsbCameraCount() : gateway->getNetworkCameraCount();
    for (unsigned index = 0; index < count; ++index) {
        kv::ICamera* camera = usb ? gateway->getUsbCamera(index) : gateway->getNetworkCamera(index);
        if (!camera)
            continue;
        // Only an earlier entry that was found available stops this one. A camera first found
        // unavailable is asked again at its later index and listed a second time.
        bool foundAvailable = false;
        for (const FoundCamera& entry : qAsConst(found))
            foundAvailable = foundAvailable || (entry.camera == camera && entry.available);
        if (foundAvailable)
            continue;
        FoundCamera entry;
        entry.connection = connection;
        entry.index = index;
        entry.camera = camera;
        entry.available = camera->isAvailable();
        found.append(entry);
        // The callback runs before the next index is asked, so whatever it tells the camera is in
        // effect for the rest of the query.
        if (entry.available && whenAvailable)
            whenAvailable(camera);
    }
    return found;
}

void readSerialNumbers(QVector<FoundCamera>& cameras)
{
    for (FoundCamera& entry : cameras) {
        kv::ICamera* camera = entry.camera;
        entry.serial = readSdkText(
            [camera](char* buffer, int* length) { camera->getSerialNumber(buffer, length); });
    }
}

QVector<FoundCamera> discoverCameras(kv::IGateway* gateway)
{
    QVector<FoundCamera> found;
    for (CameraConnection connection : {CameraConnection::Usb, CameraConnection::Network}) {
        QVector<FoundCamera> listed;
        // No callback is given here, so discovery tells no camera anything.
        const QVector<FoundCamera> queried = queryCameras(gateway, connection);
        for (const FoundCamera& entry : queried) {
            // Keeps only the first entry of a camera that queryCameras listed twice, which happens
            // when it was unavailable at its first index.
            bool seen = false;
            for (const FoundCamera& earlier : qAsConst(listed))
                seen = seen || earlier.camera == entry.camera;
            if (!seen)
                listed.append(entry);
        }
        // Serial numbers are read only for the entries left after duplicates are dropped. The two
        // connections are not compared with each other.
        readSerialNumbers(listed);
        found += listed;
    }
    return found;
}
