// SPDX-License-Identifier: GPL-3.0-or-later
#include "cameras.h"

// The serial number is compared exactly and case-sensitively, so "ab12" does not pick a camera
// reporting "AB12". Only cameras the filter admits are counted, so with --usb a network camera of
// the same serial is ignored, not ambiguous.
CameraChoice chooseCamera(const QVector<FoundCamera>& found, const QString& serial,
                          ConnectionFilter filter)
{
    QVector<FoundCamera> matches;
    for (const FoundCamera& camera : found) {
        if (camera.serial == serial && filter.admits(camera.connection))
            matches.append(camera);
    }

    CameraChoice choice;
    if (matches.isEmpty()) {
        choice.result = CameraChoice::NotFound;
        // A place is named only when exactly one of the two filters is set; with neither set the
        // message says nothing about a connection.
        const QString where = filter.usb && !filter.network ? QStringLiteral(" on USB")
                            : filter.network && !filter.usb ? QStringLiteral(" on the network")
                                                            : QString();
        choice.problem = QStringLiteral("No camera with serial number %1 was found%2.")
                             .arg(serial, where);
        return choice;
    }
    if (matches.size() > 1) {
        choice.result = CameraChoice::Ambiguous;
        // For example, matches on USB, USB and the network make onBoth true, while two USB matches
        // leave it false.
        bool onBoth = false;
        for (const FoundCamera& camera : matches)
            onBoth = onBoth || camera.connection != matches.first().connection;
        choice.problem = onBoth
                           ? QStringLiteral("Camera %1 is found on USB and on the network: choose one with "
                                            "--usb or --network.")
                                 .arg(serial)
                           : QStringLiteral("Camera %1 is found more than once on %2: the serial number does "
                                            "not tell which one is meant.")
                                 .arg(serial, matches.first().connection == CameraConnection::Usb
                                                  ? QStringLiteral("USB")
                                                  : QStringLiteral("the network"));
        return choice;
    }
    choice.result = CameraChoice::Chosen;
    choice.camera = matches.first();
    return choice;
}

ActiveCamera::ActiveCamera(kv::ICamera* camera)
    : connection(kv::interfaceCast<kv::V2::IConnectionManager>(camera))
{
    if (connection)
        connection->setActive(true);
}

// The destructor uses the pointer taken at construction, so the camera it came from must still
// exist when this object is destroyed.
ActiveCamera::~ActiveCamera()
{
    if (connection)
        connection->setActive(false);
}
