// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

#include "firmware/firmwarecontroller.h"
#include "firmware/updatehistory.h"

using namespace cli;

// Checks a firmware file or backup against the chosen camera without writing its flash; say,
// report and tell fill this local result, and finishResult turns it into the exit code and
// outcome.
int checkFirmwareFile(CommandContext& context)
{
    const QString file = context.argument();
    CommandResult result;
    result.command = QStringLiteral("check");
    context.result = &result;
    // A backup is checked as restore checks it: against itself before any camera is asked, then
    // against the camera's model and region.
    const std::optional<FirmwareImageSource> given =
        readGivenFile(context, file, file, GivenFile::FirmwareOrBackup, result);
    if (!given)
        return finishResult(context, result, ExitFailed, updateOutcomeName(UpdateOutcome::Refused));
    const FirmwareImageSource& source = *given;
    const bool backup = source.kind() == FirmwareImageSource::Kind::Backup;
    // Set only when the model or the file's checks refuse the image, so a failure elsewhere in
    // withCamera (no camera found, for example) stays Failed.
    bool refused = false;
    const int code = withCamera(context, [&](const FoundCamera& camera) -> int {
        auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera.camera);
        std::optional<std::int32_t> model;
        FirmwareImage image;
        if (backup) {
            if (factory)
                model = firmware::readCameraModel(factory);
            QString refusal;
            ImageRefusal why;
            // With no factory interface, model stays empty and the backup is refused with the
            // model message.
            if (!model)
                refusal = QStringLiteral("The camera's model could not be read reliably.");
            else if (image = source.imageFor(*model, camera.serial, &why); image.length == 0)
                refusal = printableNaming(why.english, file);
            if (image.length == 0)
                report(context, refusal);
        } else {
            // loadFile says its own refusal and leaves the model it read in model, even when it
            // refuses the image.
            image = loadFile(context, factory, source, &model);
        }
        // Filled before the refusal test, so a refused run still carries serial, model and
        // revision.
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
    // Example: a missing camera gives ExitFailed with refused false, so Failed.
    return finishResult(context, result, code,
                        updateOutcomeName(code == ExitSuccess ? UpdateOutcome::Succeeded
                                          : refused           ? UpdateOutcome::Refused
                                                              : UpdateOutcome::Failed));
}
