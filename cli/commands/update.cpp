// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

#include "firmware/firmwarecontroller.h"
#include "firmware/firmwaresession.h"
#include "flashprogress.h"
#include "systemsleep.h"
#include "firmware/updatehistory.h"

#include <QFileInfo>
#include <QTimer>

using namespace cli;

namespace {

int updateExitCode(UpdateOutcome outcome, RegionChange change)
{
    // A signal is passed on as the caller's death by it only while the camera is as it was; once
    // the old image is invalidated the exit code says what the camera boots, as for any failure.
    if (InterruptGuard::requested() && change != RegionChange::Invalidated
        && (outcome == UpdateOutcome::Cancelled || outcome == UpdateOutcome::Aborted))
        return InterruptGuard::exitCode();
    switch (outcome) {
    case UpdateOutcome::Succeeded: return ExitSuccess;
    case UpdateOutcome::ProtectionWarning: return ExitProtectionWarning;
    case UpdateOutcome::Failed:
    case UpdateOutcome::Cancelled:
        return change == RegionChange::Invalidated ? ExitInvalidated : ExitFailed;
    default: return ExitFailed;
    }
}

// The question before an update, with all the owner needs to be sure of it.
QString updateQuestion(const FoundCamera& camera, const FirmwareController& controller,
                       std::uint32_t revision, const QString& path, bool restore)
{
    const qint64 size = controller.lastImageSize();
    return QStringLiteral("Camera:   %1 on %2, model %3, firmware revision %4\n"
                          "%5%6, %7 bytes, SHA-256 %8...\n"
                          "Duration: about %9\n"
                          "Do not unplug the camera or let the computer sleep until the update "
                          "ends.\n")
               // All values at once: a serial or a file name that holds "%7" stays as it is.
               .arg(printable(camera.serial), connectionLabel(camera.connection),
                    QString::number(controller.lastCameraModel()), QString::number(revision),
                    restore ? QStringLiteral("Backup:   ") : QStringLiteral("File:     "),
                    printable(QFileInfo(path).fileName()), QString::number(size),
                    controller.lastImageSha256().left(16),
                    UpdateProgressClock::formatDuration(
                        expectedUpdateMs(controller.flashGeometry(), size,
                                         camera.connection == CameraConnection::Network)))
         + (restore ? QStringLiteral("Write the backup back into camera %1? [y/N]")
                    : QStringLiteral("Update camera %1 with this file? [y/N]"))
               .arg(printable(camera.serial));
}

// flash and restore: one update through the FirmwareSession, as the window runs it, with the
// image of `source`: a firmware file, or for a restore a backup already checked against itself.
int runUpdate(CommandContext& context, const FirmwareImageSource& source,
              const CommandOptions& options, CommandResult& result)
{
    const QString& path = source.path();
    const bool restore = source.kind() == FirmwareImageSource::Kind::Backup;
    bool refusedByLock = false;
    const int code = withCamera(
        context, [&](const FoundCamera& camera) -> int {
            FirmwareSession session;
            FirmwareController& controller = session.controller();
            session.sleepInhibitor = systemSleepInhibitor;
            session.callerHoldsLock = true;
            const std::uint32_t revision = firmwareRevision(camera.camera);

            ProgressLine line(stderr, ProgressLine::modeFor(stderr, options.quiet));
            FlashProgress progress(session, line);
            progress.setFileName(path);
            QObject::connect(&session, &FirmwareSession::notice, [&](const QString& text) {
                if (!options.quiet)
                    line.line(text);
            });
            // A record missing from the history is said even with --quiet.
            QObject::connect(&session.recorder(), &UpdateRecorder::historyProblem,
                             [&](const QString& text) {
                                 if (options.quiet)
                                     line.line(text);
                             });

            // Only what this program saved from the camera is restored, unless the owner asks for
            // data of unknown origin; then that is said plainly before the question.
            FirmwareImageSource image = source;
            const bool foreign = restore && source.parsedBackup()
                              && !firmware::backupIsOwn(*source.parsedBackup(), UpdateHistory());
            const QString foreignLine = foreign
                                          ? firmware::foreignBackupWarning(printable(camera.serial)) + QLatin1Char('\n')
                                          : QString();
            if (restore && !options.foreign) {
                image.requireKnownOrigin(
                    [](const firmware::Backup& backup) {
                        return firmware::backupIsOwn(backup, UpdateHistory());
                    },
                    firmware::foreignBackupRefusal(path, camera.serial));
            }
            if (foreign && options.foreign && options.yes)
                line.line(foreignLine.trimmed());

            // The controller asks once the file has passed every check and the flash status could be
            // read, before it lifts the protection. A signal before that point is a No.
            controller.askConfirmation = [&] {
                if (InterruptGuard::requested())
                    return false;
                if (options.yes)
                    return true;
                line.finish();
                return askOnTerminal(foreignLine
                                     + updateQuestion(camera, controller, revision, path, restore))
                    .value_or(false);
            };

            // A signal stops the update as the window's Cancel does: at the next safe point, with the
            // protection restored. The controller serves the event loop throughout the run, and takes
            // the request only once it can honour it, so it is repeated until the run ends.
            QTimer interruptWatch;
            interruptWatch.setInterval(50);
            QObject::connect(&interruptWatch, &QTimer::timeout, &controller, [&controller] {
                if (InterruptGuard::requested())
                    controller.cancel();
            });
            interruptWatch.start();

            // A backup's own checks came before the camera was asked anything; those against the
            // camera need its model, read as the update reads it.
            const UpdateOutcome outcome = session.run(camera.camera, camera.serial,
                                                      connectionName(camera.connection), image);
            logStep(QStringLiteral("Update ended: %1, the update region %2")
                        .arg(updateOutcomeName(outcome), regionChangeName(controller.lastRegionChange())));
            progress.finish(outcome == UpdateOutcome::Succeeded);
            result.messages.append(progress.messages());
            const RegionChange change = controller.lastRegionChange();
            // The model code is known once the run trusted it: from an accepted file on.
            result.camera = cameraJson(camera,
                                       controller.lastImageSize() > 0
                                           ? std::optional<std::int32_t>(controller.lastCameraModel())
                                           : std::nullopt,
                                       revision);
            result.regionState = regionChangeName(change);
            result.outcome = updateOutcomeName(outcome);
            return updateExitCode(outcome, change);
        },
        &refusedByLock);
    if (refusedByLock)
        result.outcome = updateOutcomeName(UpdateOutcome::Refused);
    return code;
}

}   // namespace

int flashFirmware(CommandContext& context)
{
    const QString file = context.argument();
    const CommandOptions& options = context.options;
    const InterruptGuard interrupts;
    CommandResult result;
    result.command = QStringLiteral("flash");
    context.result = &result;
    // The history keeps the file's absolute path, so that status finds it from any folder.
    const std::optional<FirmwareImageSource> source = readGivenFile(
        context, file, QFileInfo(file).absoluteFilePath(), GivenFile::Firmware, result);
    if (!source)
        return finishResult(context, result, ExitFailed, updateOutcomeName(UpdateOutcome::Refused));
    result.outcome = updateOutcomeName(UpdateOutcome::Failed);
    const int code = runUpdate(context, *source, options, result);
    return finishResult(context, result, code, result.outcome);
}

int restoreBackup(CommandContext& context)
{
    const QString path = context.argument();
    const CommandOptions& options = context.options;
    const InterruptGuard interrupts;
    CommandResult result;
    result.command = QStringLiteral("restore");
    context.result = &result;
    // A damaged or cut backup is refused before any camera is asked anything.
    const std::optional<FirmwareImageSource> source = readGivenFile(
        context, path, QFileInfo(path).absoluteFilePath(), GivenFile::Backup, result);
    if (!source)
        return finishResult(context, result, ExitFailed, updateOutcomeName(UpdateOutcome::Refused));
    result.outcome = updateOutcomeName(UpdateOutcome::Failed);
    const int code = runUpdate(context, *source, options, result);
    return finishResult(context, result, code, result.outcome);
}
