// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

#include "firmware/cameratwin.h"
#include "flashprogress.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace cli;

int saveTwin(CommandContext& context)
{
    const CommandOptions& options = context.options;
    const QString& output = options.output;
    // An unknown --flash value gives no TwinFlash; that is a usage error (2), found before any
    // camera is opened.
    const std::optional<TwinFlash> flash = twinFlashFromName(options.flash);
    if (!flash) {
        report(context, QStringLiteral("--flash takes none, region or all, not '%1'.")
                            .arg(printable(options.flash)));
        return ExitUsage;
    }
    // "-" is refused because the twin may be two files, the scenario and a flash image beside it,
    // and standard output can hold only one.
    if (output == QLatin1String("-")) {
        report(context, QStringLiteral("A twin is a scenario file beside its flash image: give --output "
                                       "FILE."));
        return ExitUsage;
    }
    // An earlier twin (or anything else) under that name is kept unless --force says otherwise.
    const QStringList targets = *flash == TwinFlash::None
                                  ? QStringList{output}
                                  : QStringList{output, twinImagePath(output)};
    // With --flash none only the scenario file is checked, otherwise also the image path
    // twinImagePath derives from it. Both checks run before the camera is touched, so a refused
    // target costs no flash read.
    for (const QString& target : targets) {
        const QFileInfo info(target);
        // A folder is refused even with --force.
        if (info.isDir()) {
            report(context, QStringLiteral("%1 is a folder.").arg(printable(target)));
            return ExitFailed;
        }
        if (info.exists() && !options.force) {
            report(context, QStringLiteral("%1 exists: give --force to replace it.").arg(printable(target)));
            return ExitFailed;
        }
    }
    // The guard is held for the whole command, so a signal during the flash read is seen by
    // InterruptGuard::requested.
    const InterruptGuard interrupts;
    return withCamera(context, [&](const FoundCamera& camera) -> int {
        TwinOptions twinOptions;
        twinOptions.flash = *flash;
        twinOptions.programVersion = QCoreApplication::applicationVersion();
        twinOptions.sdkLibraryPath = context.sdkLibrary;
        ProgressLine line(stderr, ProgressLine::modeFor(stderr, options.quiet));
        // Percent of the read so far, with the total clamped to at least 1 so that a zero total
        // cannot divide by zero; e.g. 3 of 4 parts gives 75. Returning false asks the capture to
        // stop.
        twinOptions.progress = [&](qint64 done, qint64 total) {
            line.show(QStringLiteral("Reading flash:"),
                      static_cast<int>(done * 100 / std::max<qint64>(total, 1)));
            return !InterruptGuard::requested();
        };
        const CameraTwin twin =
            captureCameraTwin(camera.camera, camera.connection, twinOptions, output);
        // The progress line is ended before any message, so a message does not share its line.
        line.finish();
        // The signal is checked before the capture's problem, so a stopped read exits with the
        // signal's code rather than 1.
        if (InterruptGuard::requested())
            return InterruptGuard::exitCode();
        if (!twin.problem.isEmpty()) {
            report(context, twin.problem);
            return ExitFailed;
        }
        // Files are written only after a complete capture, so a failed or stopped read leaves
        // existing files as they were.
        const QString problem = saveCameraTwin(twin, output);
        if (!problem.isEmpty()) {
            report(context, problem);
            return ExitFailed;
        }
        // In the JSON, flashImage is null when the twin holds no flash image, as with --flash
        // none.
        if (options.json) {
            writeJsonDocument(
                QJsonObject{{QStringLiteral("camera"), cameraJson(camera, std::nullopt,
                                                                  std::nullopt)},
                            {QStringLiteral("scenario"), QFileInfo(output).absoluteFilePath()},
                            {QStringLiteral("flashImage"),
                             twin.flashImage.isEmpty()
                                 ? QJsonValue()
                                 : QJsonValue(QFileInfo(twinImagePath(output)).absoluteFilePath())}},
                ExitSuccess);
            return ExitSuccess;
        }
        writeLine(stdout, twin.flashImage.isEmpty()
                              ? QStringLiteral("Saved the twin of camera %1 to %2.")
                                    .arg(printable(camera.serial), printable(output))
                              : QStringLiteral("Saved the twin of camera %1 to %2, its flash to %3.")
                                    .arg(printable(camera.serial), printable(output),
                                         printable(twinImagePath(output))));
        return ExitSuccess;
    });
}
