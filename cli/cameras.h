// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Choosing a camera from the terminal: the core's discovery (USB, then network) without the
// window's selection, and the rules by which --camera picks the one camera a command works with.
//
// Discovery tells no camera that it is active. Only the camera a command works with hears
// setActive, from an ActiveCamera.

#include "readouts/discovery.h"
#include "sdk/kv.h"

#include <QString>
#include <QVector>

// Which connections --usb and --network leave open; both false means either.
struct ConnectionFilter {
    bool usb = false;
    bool network = false;
    bool admits(CameraConnection connection) const
    {
        return (!usb && !network) || (usb && connection == CameraConnection::Usb)
            || (network && connection == CameraConnection::Network);
    }
};

struct CameraChoice {
    enum Result { Chosen,
                  NotFound,
                  Ambiguous };
    Result result = NotFound;
    FoundCamera camera;
    QString problem;   // one line for NotFound and Ambiguous
};

// The camera whose serial number is exactly `serial`, among those the filter admits. Two or more
// such cameras are ambiguous: the same serial on USB and on the network is resolved by the
// filter, the same serial twice on one connection by nothing.
CameraChoice chooseCamera(const QVector<FoundCamera>& found, const QString& serial,
                          ConnectionFilter filter);

// The camera a command works with is told it is active for the command's length and no longer
// at its end, as the window tells the camera it selects. A camera without a connection manager
// is told nothing.
class ActiveCamera {
public:
    explicit ActiveCamera(kv::ICamera* camera);
    ~ActiveCamera();
    ActiveCamera(const ActiveCamera&) = delete;
    ActiveCamera& operator=(const ActiveCamera&) = delete;

private:
    kv::V2::IConnectionManager* connection = nullptr;
};
