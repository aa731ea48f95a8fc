#include "cameras.h"

#include "sdk.h"

#include <functional>

namespace {

void discover(QVector<FoundCamera>& found, CameraConnection connection,
              const std::function<void()>& query, const std::function<unsigned()>& count,
              const std::function<kv::ICamera*(unsigned)>& cameraAt)
{
    query();
    const unsigned total = count();
    const int firstOfList = found.size();
    for (unsigned index = 0; index < total; ++index) {
        kv::ICamera* camera = cameraAt(index);
        if (!camera)
            continue;
        bool seen = false;
        for (int i = firstOfList; i < found.size(); ++i)
            seen = seen || found.at(i).camera == camera;
        if (seen)
            continue;
        FoundCamera entry;
        entry.connection = connection;
        entry.index = index;
        entry.camera = camera;
        entry.available = camera->isAvailable();
        entry.serial = readSdkText(
            [camera](char* buffer, int* length) { camera->getSerialNumber(buffer, length); });
        found.append(entry);
    }
}

} // namespace

QVector<FoundCamera> discoverCameras(kv::IGateway* gateway)
{
    QVector<FoundCamera> found;
    discover(found, CameraConnection::Usb, [gateway] { gateway->queryUsbCameras(); },
             [gateway] { return gateway->getUsbCameraCount(); },
             [gateway](unsigned index) { return gateway->getUsbCamera(index); });
    discover(found, CameraConnection::Network, [gateway] { gateway->queryNetworkCameras(); },
             [gateway] { return gateway->getNetworkCameraCount(); },
             [gateway](unsigned index) { return gateway->getNetworkCamera(index); });
    return found;
}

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
        const QString where = filter.usb && !filter.network ? QStringLiteral(" on USB")
            : filter.network && !filter.usb                  ? QStringLiteral(" on the network")
                                                             : QString();
        choice.problem = QStringLiteral("No camera with serial number %1 was found%2.")
                             .arg(serial, where);
        return choice;
    }
    if (matches.size() > 1) {
        choice.result = CameraChoice::Ambiguous;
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
    : connection(dynamic_cast<kv::V2::IConnectionManager*>(camera))
{
    if (connection)
        connection->setActive(true);
}

ActiveCamera::~ActiveCamera()
{
    if (connection)
        connection->setActive(false);
}
