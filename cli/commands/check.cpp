// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

#include "firmwarecontroller.h"
#include "updatehistory.h"

using namespace cli;

int checkFirmwareFile(CommandContext& context)
{
    const QString file = context.argument();
    CommandResult result;
    result.command = QStringLiteral("check");
    context.result = &result;
    QByteArray bytes;
    if (!readGivenFile(context, file, bytes))
        return finishResult(context, result, ExitFailed, updateOutcomeName(UpdateOutcome::Refused));
    result.file = fileJson(file, bytes);
    // A backup is checked as restore checks it: against itself before any camera is asked, then
    // against the camera's model and region.
    std::optional<firmware::Backup> backup;
    if (bytes.startsWith(firmware::BackupMagic)) {
        QString problem;
        backup = firmware::parseBackup(bytes, &problem);
        if (!backup) {
            report(context, file + QLatin1Char(' ') + problem + QLatin1Char('.'));
            return finishResult(context, result, ExitFailed,
                                updateOutcomeName(UpdateOutcome::Refused));
        }
    }
    bool refused = false;
    const int code = withCamera(context, [&](const FoundCamera& camera) -> int {
        auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera.camera);
        std::optional<std::int32_t> model;
        FirmwareImage image;
        if (backup) {
            if (factory)
                model = FirmwareController::readCameraModel(factory);
            QString refusal;
            if (!model)
                refusal = QStringLiteral("The camera's model could not be read reliably.");
            else
                image = backupImage(*backup, file, camera, *model, refusal);
            if (image.length == 0)
                report(context, refusal);
        } else {
            image = loadFile(context, factory, file, nullptr, &model);
        }
        result.camera = cameraJson(camera, model, firmwareRevision(camera.camera));
        if (image.length == 0) {
            refused = true;
            return ExitFailed;
        }
        tell(context, backup ? QStringLiteral("%1 passes every check for a restore to camera %2.")
                                   .arg(printable(file), printable(camera.serial))
                             : QStringLiteral("%1 passes every check for camera %2.")
                                   .arg(printable(file), printable(camera.serial)));
        return ExitSuccess;
    });
    return finishResult(context, result, code,
                        updateOutcomeName(code == ExitSuccess ? UpdateOutcome::Succeeded
                                          : refused           ? UpdateOutcome::Refused
                                                              : UpdateOutcome::Failed));
}
