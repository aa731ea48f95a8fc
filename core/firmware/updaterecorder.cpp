// SPDX-License-Identifier: GPL-3.0-or-later
#include "updaterecorder.h"

#include "activitylog.h"
#include "firmwarecontroller.h"

#include <QFileInfo>

UpdateRecorder::UpdateRecorder(FirmwareController& controller, const UpdateHistory& history,
                               QObject* parent)
    : QObject(parent), controller_(controller), history_(history)
{
    qRegisterMetaType<UpdateRecord>();
    connect(&controller_, &FirmwareController::step, this,
            [this](const UpdateStep& step) { repeats_.onStep(step); });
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
    QString reason;
    if (!history_.appendStarted(started, &reason)) {
        ActivityLog::instance().add(QStringLiteral("The update history could not be written to %1: %2")
                                        .arg(history_.path(), reason));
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
        return;
    }
    emit recorded(record_);
}
