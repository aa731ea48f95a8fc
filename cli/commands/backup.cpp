// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

#include "flashprogress.h"
#include "firmware/updatehistory.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

using namespace cli;

// Saves the camera's update region to options.output, or to standard output when that is "-". It
// checks the output before any camera is asked, reads the model and then the region inside
// withCamera, wraps the region with backupBytes, writes it and records it in the update history;
// the exit code then picks the outcome that finishResult records.
int backupFlash(CommandContext& context)
{
    const CommandOptions& options = context.options;
    const InterruptGuard interrupts;
    CommandResult result;
    result.command = QStringLiteral("backup");
    // The result lives on this function's stack, so context.result points to valid memory only
    // until this function returns.
    context.result = &result;
    const QString& output = options.output;
    const bool toStandardOutput = output == QLatin1String("-");
    // Each early refusal reports its text and finishes the result as Refused, with the exit code
    // that its caller chooses.
    const auto refuse = [&](const QString& text, int code) {
        report(context, text);
        return finishResult(context, result, code, updateOutcomeName(UpdateOutcome::Refused));
    };
    // Decided before the camera is asked anything.
    if (toStandardOutput && isTerminal(stdout))
        return refuse(QStringLiteral("A backup is binary data: give --output FILE, or send "
                                     "standard output to a file or a pipe."),
                      ExitUsage);
    // Existing folders are always refused, and existing files are refused unless --force is given.
    // A missing parent folder is refused too, because QSaveFile could not create its file there.
    if (!toStandardOutput) {
        const QFileInfo info(output);
        if (info.isDir())
            return refuse(QStringLiteral("%1 is a folder.").arg(printable(output)), ExitFailed);
        if (info.exists() && !options.force)
            return refuse(QStringLiteral("%1 exists: give --force to replace it.")
                              .arg(printable(output)),
                          ExitFailed);
        if (!info.absoluteDir().exists())
            return refuse(QStringLiteral("%1: the folder %2 does not exist.")
                              .arg(printable(output), printable(info.absolutePath())),
                          ExitFailed);
    }

    const int code = withCamera(context, [&](const FoundCamera& camera) -> int {
        kv::Factory::IFactoryCamera* factory = flashAccess(context, camera);
        if (!factory)
            return ExitFailed;
        // A misread model code would save the wrong part of the flash under the right name.
        firmware::FlashReader reader(factory);
        QString problem;
        const std::optional<std::int32_t> model =
            firmware::trustedCameraModel(factory, reader, &problem);
        result.camera = cameraJson(camera, model, firmwareRevision(camera.camera));
        // result.camera is filled before this check, so a failed model read still names the camera
        // in the result. Without a model there is no layout, so nothing is read.
        if (!model) {
            report(context, problem + QStringLiteral(" Nothing was saved."));
            return ExitFailed;
        }
        const firmware::RegionLayout layout =
            firmware::regionLayout(firmware::flashGeometryForModel(*model));

        QByteArray region;
        {
            // Progress goes to standard error because standard output may carry the backup bytes
            // or the JSON. The block ends the progress line before any later message is written.
            ProgressLine line(stderr, ProgressLine::modeFor(stderr, options.quiet));
            const bool read =
                readRegion(context, reader, layout.regionStart, layout.regionSize, region, &line);
            line.finish();
            // A read stopped by an interrupt returns the interrupt's exit code, which then counts
            // as Cancelled below. Any other read failure returns ExitFailed.
            if (!read)
                return InterruptGuard::requested() ? InterruptGuard::exitCode() : int(ExitFailed);
        }
        const QByteArray bytes =
            firmware::backupBytes(camera.serial, *model, layout.regionStart, region);
        result.file = fileJson(output, bytes);
        if (toStandardOutput) {
            // A short write or a failed flush both count as failure, since a pipe may accept only
            // part of the data.
            if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout)
                    != static_cast<std::size_t>(bytes.size())
                || std::fflush(stdout) != 0) {
                report(context, QStringLiteral("Could not write the backup to standard output."));
                return ExitFailed;
            }
        } else {
            // Written beside its final name and renamed over it only when complete, so that an
            // interrupted or failed backup never leaves a partial file under that name.
            QSaveFile saved(output);
            if (!saved.open(QIODevice::WriteOnly) || saved.write(bytes) != bytes.size()
                || !saved.commit()) {
                report(context, QStringLiteral("Could not write %1: %2")
                                    .arg(printable(output), saved.errorString()));
                return ExitFailed;
            }
        }
        // The history holds the backup, so that restore knows it as this camera's own.
        const QString unrecorded = firmware::recordBackup(
            UpdateHistory(), camera.serial, *model, layout.regionStart, region,
            toStandardOutput ? output : QFileInfo(output).absoluteFilePath());
        // A failed history record is reported but does not fail the backup, because the file is
        // already complete at this point.
        if (!unrecorded.isEmpty())
            report(context, unrecorded);
        const QString done = QStringLiteral("Saved the update region of camera %1 (%2 bytes from "
                                            "flash address %3) to %4.")
                                 .arg(printable(camera.serial))
                                 .arg(layout.regionSize)
                                 .arg(hexAddress(layout.regionStart),
                                      toStandardOutput ? QStringLiteral("standard output")
                                                       : printable(output));
        if (toStandardOutput)
            say(context, done);
        else
            tell(context, done);
        return ExitSuccess;
    });
    // Codes at or above 128, such as an interrupt's code of 130, count as Cancelled. Any other
    // non-success code, such as ExitFailed, counts as Failed.
    const UpdateOutcome outcome = code == ExitSuccess ? UpdateOutcome::Succeeded
                                : code >= 128         ? UpdateOutcome::Cancelled
                                                      : UpdateOutcome::Failed;
    return finishResult(context, result, code, updateOutcomeName(outcome));
}
