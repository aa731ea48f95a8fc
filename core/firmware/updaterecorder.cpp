// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/updaterecorder.h"

#include "sdk/activitylog.h"
#include "firmware/firmwarecontroller.h"

#include <QFileInfo>

#include <algorithm>

UpdateRecorder::UpdateRecorder(FirmwareController& controller, const UpdateHistory& history,
                               QObject* parent)
    : QObject(parent), controller_(controller), history_(history)
{
    qRegisterMetaType<UpdateRecord>();
    connect(&controller_, &FirmwareController::step, this,
            [this](const UpdateStep& step) {
                repeats_.onStep(step);
                // The relock is tried on every way out, also by a run that never lifted the
                // protection: it counts only after the unlock.
                const bool unlocked = record_.phase && *record_.phase >= UpdatePhase::Unlocking;
                if (open_ && (!record_.phase || *record_.phase < step.phase)
                    && (step.phase != UpdatePhase::Relocking || unlocked))
                    record_.phase = step.phase;
            });
    connect(&controller_, &FirmwareController::message, this, &UpdateRecorder::onMessage);
    connect(&controller_, &FirmwareController::done, this, &UpdateRecorder::onDone);
}

void UpdateRecorder::beginRun(const QString& serial, const QString& connection,
                              std::uint32_t firmwareBefore, const QString& filePath)
{
    record_ = UpdateRecord();
    record_.start = clock();
    record_.serial = serial;
    record_.connection = connection;
    record_.firmwareBefore = firmwareBefore;
    record_.filePath = filePath;
    // The file is not read here: its size is asked of the file system (a 1 GiB file costs
    // nothing), and the hash is of the image the controller accepted, taken when the run ends.
    const QFileInfo info(filePath);
    if (info.isFile())
        record_.fileSize = info.size();
    open_ = true;
    problemSaid_ = false;
}

bool UpdateRecorder::checkHistory()
{
    QString reason;
    if (history_.canWrite(&reason))
        return true;
    problemSaid_ = true;
    emit historyProblem(QStringLiteral("The update history cannot be written (%1): this update "
                                       "will not be recorded. You can still go on.")
                            .arg(reason));
    return false;
}

bool UpdateRecorder::recordStart(QString* error)
{
    if (!open_)
        return false;
    // The file has passed every check by now: the started line names what the run is about to
    // program, so that a run that never gets its outcome line can still be compared with the
    // camera's flash.
    if (!controller_.lastImageSha256().isEmpty()) {
        record_.cameraModel = controller_.lastCameraModel();
        record_.fileSize = controller_.lastImageSize();
        record_.sha256 = controller_.lastImageSha256();
    }
    UpdateRecord started = record_;
    // Written just before the first flash command: a run that never gets its outcome line may
    // have lifted the protection, and is read as one that reached the flash.
    started.phase =
        std::max(record_.phase.value_or(UpdatePhase::Unlocking), UpdatePhase::Unlocking);
    QString reason;
    if (!history_.appendStarted(started, &reason)) {
        ActivityLog::instance().add(QStringLiteral("The update history could not be written to %1: %2")
                                        .arg(history_.path(), reason));
        if (!problemSaid_)
            emit historyProblem(QStringLiteral("The update history could not record the start of "
                                               "this update (%1).")
                                    .arg(reason));
        problemSaid_ = true;
        if (error)
            *error = reason;
        return false;
    }
    record_.run = started.run;
    return true;
}

void UpdateRecorder::onMessage(const QString& message)
{
    // Asked whatever the state, so that a repeat is never carried to the next message.
    const bool repeat = repeats_.messageRepeats();
    if (open_ && !repeat)
        record_.messages.append(message);
}

void UpdateRecorder::onDone(bool)
{
    const UpdateOutcome outcome = controller_.lastOutcome();
    if (!open_ || outcome == UpdateOutcome::None)
        return;
    open_ = false;
    record_.end = clock();
    record_.cameraModel = controller_.lastCameraModel();
    if (controller_.lastRelockTries() > 0)
        record_.relockTries = controller_.lastRelockTries();
    // Only a file that passed every check has a hash: it is that of the bytes the run was to
    // program, whatever happened to the file on disk meanwhile.
    if (!controller_.lastImageSha256().isEmpty()) {
        record_.fileSize = controller_.lastImageSize();
        record_.sha256 = controller_.lastImageSha256();
    }
    record_.outcome = updateOutcomeName(outcome);
    QString error;
    if (!history_.append(record_, &error)) {
        ActivityLog::instance().add(QStringLiteral("The update history could not be written to %1: %2")
                                        .arg(history_.path(), error));
        emit historyProblem(QStringLiteral("The update history could not record the outcome of "
                                           "this update (%1): it is missing from the history.")
                                .arg(error));
        return;
    }
    emit recorded(record_);
}
