#pragma once
// Finding cameras from the terminal: the window's discovery (USB, then network) without its
// selection, and the rules by which --camera picks the one camera a command works with.
//
// Discovery only reads: each camera is asked whether it is available and for its serial number,
// and none is told that it is active. Only the camera a command works with hears setActive, from
// an ActiveCamera.

#include "camerareadout.h"
#include "kv.h"

#include <QString>
#include <QVector>

struct FoundCamera {
    CameraConnection connection = CameraConnection::Usb;
    unsigned index = 0;         // the camera's index in the SDK's list of that connection
    QString serial;
    bool available = false;
    kv::ICamera* camera = nullptr;
};

// Queries USB cameras, then network cameras. Null entries are skipped, and a camera that the SDK
// hands out at two indices of one list is found once, at the first.
QVector<FoundCamera> discoverCameras(kv::IGateway* gateway);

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
    enum Result { Chosen, NotFound, Ambiguous };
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
