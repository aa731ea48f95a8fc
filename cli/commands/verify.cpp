// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

#include "firmware/firmwarecontroller.h"
#include "flashprogress.h"
#include "firmware/updatehistory.h"

using namespace cli;

namespace {

// Compares the camera's flash from `start` with `expected` by the flash reader's discipline;
// says the first difference.
int compareFlash(CommandContext& context, firmware::FlashReader& reader, const FoundCamera& camera, std::uint32_t start,
                 const QByteArray& expected, const QString& name, const CommandOptions& options,
                 CommandResult& result)
{
    // Progress goes to standard error, so standard output keeps only the result or the JSON
    // document.
    ProgressLine line(stderr, ProgressLine::modeFor(stderr, options.quiet));
    // The expected bytes are passed raw with their length; the callback receives how many have
    // been compared so far.
    const firmware::FlashReader::Comparison compared = reader.compare(
        start, reinterpret_cast<const std::uint8_t*>(expected.constData()), expected.size(),
        [&](std::int64_t done) {
            // Percent done, e.g. 512 of 2048 bytes gives 25.
            line.show(QStringLiteral("Reading"), static_cast<int>(done * 100 / expected.size()));
            // Returning false stops the reader; the comparison then ends as Failed and stopped()
            // says why.
            return !InterruptGuard::requested();
        });
    line.finish();
    // Same gives 0, Different gives 1 with the first differing byte, and Failed falls through to
    // tell a stop from a read error.
    switch (compared.result) {
    case firmware::FlashReader::Piece::Same:
        tell(context, QStringLiteral("Camera %1 holds %2.")
                          .arg(printable(camera.serial), printable(name)));
        return ExitSuccess;
    case firmware::FlashReader::Piece::Different:
        tell(context, QStringLiteral("Camera %1 differs from %2 at flash address %3: expected "
                                     "%4, found %5.")
                          .arg(printable(camera.serial), printable(name),
                               hexAddress(compared.address),
                               hexByte(compared.expected), hexByte(compared.found)));
        // The address is stored as qint64 so that a 32-bit address above 2^31 stays positive in
        // the JSON.
        result.difference =
            QJsonObject{{QStringLiteral("address"), static_cast<qint64>(compared.address)},
                        {QStringLiteral("expected"), compared.expected},
                        {QStringLiteral("found"), compared.found}};
        return ExitFailed;
    case firmware::FlashReader::Piece::Failed: break;
    }
    // A failure that came from the callback's stop exits with the signal's code (128+N); any other
    // failure gets the window's text and 1.
    if (reader.stopped()) {
        report(context, QStringLiteral("Interrupted."));
        return InterruptGuard::exitCode();
    }
    // The window's text for a read-back that fails.
    report(context, QStringLiteral("Failure to Validate - Download Error"));
    return ExitFailed;
}

}   // namespace

// The result's outcome is derived from the exit code and the refused flag once the camera is
// released.
int verifyFirmware(CommandContext& context)
{
    const QString file = context.argument();
    const CommandOptions& options = context.options;
    const InterruptGuard interrupts;
    CommandResult result;
    result.command = QStringLiteral("verify");
    context.result = &result;
    // Without an argument the --image file is read as a backup; with one the argument is read as a
    // firmware file.
    const QString path = file.isEmpty() ? options.image : file;
    const std::optional<FirmwareImageSource> given = readGivenFile(
        context, path, path, file.isEmpty() ? GivenFile::Backup : GivenFile::Firmware, result);
    if (!given)
        return finishResult(context, result, ExitFailed, updateOutcomeName(UpdateOutcome::Refused));
    const FirmwareImageSource& source = *given;
    const std::optional<firmware::Backup>& backup = source.parsedBackup();
    // Set only when the file itself is refused, so the outcome can say Refused rather than Failed.
    bool refused = false;
    const int code = withCamera(context, [&](const FoundCamera& camera) -> int {
        // Without flash access there is nothing to compare; the command fails with 1.
        kv::Factory::IFactoryCamera* factory = flashAccess(context, camera);
        if (!factory)
            return ExitFailed;
        if (backup) {
            // The backup's model is compared before the flash is read at all; the flash's size
            // must then agree with the code.
            firmware::FlashReader reader(factory);
            // The model is read before the flash, and the camera's JSON is filled even when the
            // model could not be read.
            const std::optional<std::int32_t> model = firmware::readCameraModel(factory);
            result.camera = cameraJson(camera, model, firmwareRevision(camera.camera));
            if (!model) {
                say(context, firmware::modelUnreadableText());
                return ExitFailed;
            }
            const firmware::RegionLayout layout =
                firmware::regionLayout(firmware::flashGeometryForModel(*model));
            // Another camera's backup of the same model and region may be compared.
            const firmware::BackupFit fit =
                firmware::backupFit(*backup, *model, camera.serial, false);
            // Any fit other than Fits refuses the backup before a single flash byte is read.
            if (fit != firmware::BackupFit::Fits) {
                report(context, firmware::backupFitText(fit, *backup, *model,
                                                        printable(path),
                                                        printable(backup->header.serial),
                                                        printable(camera.serial)));
                refused = true;
                return ExitFailed;
            }
            // The flash must agree with the region size the model implies; Larger or an unreadable
            // start fails with 1 without marking the file refused.
            switch (firmware::checkFlashSize(reader, layout.regionSize)) {
            case firmware::FlashSize::Agrees: break;
            case firmware::FlashSize::Larger: say(context, firmware::flashLargerText(*model)); return ExitFailed;
            case firmware::FlashSize::StartUnreadable:
                say(context, firmware::flashStartUnreadableText());
                return ExitFailed;
            }
            // A backup is compared over its whole data from the start of the update region.
            return compareFlash(context, reader, camera, layout.regionStart, backup->data, path, options,
                                result);
        }

        std::optional<std::int32_t> model;
        // loadFile makes the same checks on the file as an update and fills the model; a length of
        // 0 means the file was refused.
        const FirmwareImage image = loadFile(context, factory, source, &model, true);
        result.camera = cameraJson(camera, model, firmwareRevision(camera.camera));
        if (image.length == 0) {
            refused = true;
            return ExitFailed;
        }
        const firmware::RegionLayout layout =
            firmware::regionLayout(firmware::flashGeometryForModel(*model), image.data.get(),
                                   image.length);
        // A negative offset means the file has no synchronisation word, so no expected region can
        // be built.
        if (layout.dataOffset < 0) {
            say(context, QStringLiteral("Invalid firmware file - no synchronisation word found"));
            refused = true;
            return ExitFailed;
        }
        // What a successful update leaves at the head of the update region: the bytes it never
        // writes (still erased) up to the synchronisation word, the word, and the file after its
        // first synchronisation word.
        const std::uint32_t regionStart = layout.regionStart;
        // Example: a region starting at 0x100000 with the word at 0x100020 expects 32 bytes of
        // 0xFF, then the word, then dataLength bytes of the file from dataOffset.
        QByteArray expected(static_cast<int>(layout.syncWordAddress - regionStart), '\xFF');
        expected.append(reinterpret_cast<const char*>(firmware::SyncWord),
                        sizeof firmware::SyncWord);
        expected.append(reinterpret_cast<const char*>(image.data.get()) + layout.dataOffset,
                        layout.dataLength);
        firmware::FlashReader reader(factory);
        return compareFlash(context, reader, camera, regionStart, expected, path, options, result);
    });
    // Codes of 128 or more come only from a signal (e.g. 130 after Ctrl+C) and count as Cancelled;
    // any other non-zero code counts as Failed unless the file was refused.
    const UpdateOutcome outcome = code == ExitSuccess ? UpdateOutcome::Succeeded
                                : refused             ? UpdateOutcome::Refused
                                : code >= 128         ? UpdateOutcome::Cancelled
                                                      : UpdateOutcome::Failed;
    return finishResult(context, result, code, updateOutcomeName(outcome));
}
