// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

#include "firmware/camerastatus.h"
#include "firmware/updatehistory.h"
#include "firmware/updaterecorder.h"

using namespace cli;

namespace {

// True only when the flash status was read and its protected bit is set. An unread status
// therefore counts as off here, so callers that must tell "unknown" from "off" test flashStatus
// first, as statusExitCode and cameraStatusJson do.
bool protectionOn(const CameraStatus& status)
{
    return status.flashStatus && (*status.flashStatus & kv::Factory::FlashStatusProtected) != 0;
}

// 0 when the protection is on and the camera boots an image (or, never updated, its factory
// firmware as shipped); 7 when it needs attention; 1 when the flash status could not be read.
int statusExitCode(const CameraStatus& status)
{
    // An unread flash status decides the code before the region is looked at: 1 whatever the
    // region says, because without the status the protection cannot be judged.
    if (!status.flashStatus)
        return ExitFailed;
    // Every region state other than these two leads to 7, even when the protection is on.
    const bool boots = status.region == firmware::RegionState::Bootable
                    || status.region == firmware::RegionState::Empty;
    // && binds tighter than ?:, so both conditions must hold for 0; e.g. protection on but the
    // region not bootable gives 7.
    return protectionOn(status) && boots ? ExitSuccess : ExitNeedsAttention;
}

// Reached only for code 7, which needs a flash status that was read.
QString statusAttentionText(const CameraStatus& status)
{
    // Protection off is named first and alone: when it is off and the region does not boot either,
    // only the protection sentence is given.
    if (!protectionOn(status))
        return QStringLiteral("The flash protection of camera %1 is off: an earlier update did not "
                              "finish. Run the update again.")
            .arg(printable(status.serial));
    return QStringLiteral("Camera %1: %2")
        .arg(printable(status.serial), regionStateSentence(status.region));
}

QJsonObject cameraStatusJson(const FoundCamera& camera, const CameraStatus& status)
{
    QJsonValue lastUpdate;
    if (status.lastUpdate) {
        const UpdateRecord& record = *status.lastUpdate;
        // Times are written in UTC in ISO form; an end that is not valid, as for a run that never
        // ended, becomes JSON null rather than an empty string.
        lastUpdate = QJsonObject{
            {QStringLiteral("start"), record.start.toUTC().toString(Qt::ISODate)},
            {QStringLiteral("end"), record.end.isValid()
                                        ? QJsonValue(record.end.toUTC().toString(Qt::ISODate))
                                        : QJsonValue()},
            {QStringLiteral("outcome"), record.outcome},
            {QStringLiteral("file"), record.filePath},
            {QStringLiteral("sha256"), record.sha256}};
    }
    // protection has three values: unknown when the flash status was not read, otherwise on or off
    // from the protected bit; flashStatus is then the raw number or null.
    return QJsonObject{
        {QStringLiteral("camera"), cameraJson(camera, status.model, std::nullopt)},
        {QStringLiteral("protection"),
         !status.flashStatus    ? QStringLiteral("unknown")
         : protectionOn(status) ? QStringLiteral("on")
                                : QStringLiteral("off")},
        {QStringLiteral("flashStatus"), status.flashStatus ? QJsonValue(*status.flashStatus)
                                                           : QJsonValue()},
        {QStringLiteral("updateRegion"), regionStateName(status.region)},
        {QStringLiteral("lastUpdate"), lastUpdate},
        {QStringLiteral("fileCheck"),
         QJsonObject{{QStringLiteral("result"), regionMatchName(status.match)},
                     {QStringLiteral("detail"), status.matchDetail.isEmpty()
                                                    ? QJsonValue()
                                                    : QJsonValue(status.matchDetail)}}}};
}

}   // namespace

int showStatus(CommandContext& context)
{
    const CommandOptions& options = context.options;
    return withCamera(context, [&](const FoundCamera& camera) -> int {
        if (!flashAccess(context, camera))
            return ExitFailed;
        // The status combines what the camera reports with the update history's records for this
        // serial number only.
        const CameraStatus status =
            cameraStatus(camera.camera, camera.serial,
                         statusRecords(UpdateHistory(), camera.serial));
        // With --json nothing but the JSON document goes to standard output, so the text is
        // skipped there.
        if (!options.json)
            writeText(stdout, printableLines(cameraStatusText(status)));
        int code = statusExitCode(status);
        // A read failure is reported with its cause; a 7 only sets the error message, so the
        // status text already printed stays the main output.
        if (!status.flashStatus) {
            report(context, QStringLiteral("Could not read the flash status of camera %1: %2")
                                .arg(printable(camera.serial), status.flashStatusProblem));
        } else if (code == ExitNeedsAttention) {
            setErrorMessage(statusAttentionText(status));
        }
        // The JSON document carries the same exit code, including 1 and 7.
        if (options.json)
            writeJsonDocument(cameraStatusJson(camera, status), code);
        return code;
    });
}
