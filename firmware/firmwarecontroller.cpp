#include "firmwarecontroller.h"

// Placeholder until the flash procedure lands.

FirmwareController::FirmwareController(QObject* parent) : QObject(parent) {}

void FirmwareController::setCamera(kv::Factory::IFactoryCamera* newCamera)
{
    camera = newCamera;
}

void FirmwareController::setFileName(const std::string& path)
{
    firmwareFilePath = path;
}

void FirmwareController::run()
{
    emit message(QStringLiteral("Firmware update is not available yet."));
    emit done(true);
}

FirmwareImage FirmwareController::loadFirmwareFile()
{
    return {};
}
