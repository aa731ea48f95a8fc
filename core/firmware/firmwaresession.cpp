// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/firmwaresession.h"

#include "sdk/kv.h"
#include "sdk/sdk.h"

#include <QCoreApplication>

FirmwareSession::FirmwareSession(const UpdateHistory& history, QObject* parent)
    : QObject(parent), recorder_(controller_, history), clock_([this] { return controller_.clock100ns(); })
{
    qRegisterMetaType<UpdateProgress>();
    qRegisterMetaType<UpdateStep>();
    connect(&controller_, &FirmwareController::step, this, &FirmwareSession::onStep);
    connect(&controller_, &FirmwareController::message, this, &FirmwareSession::onMessage);
    connect(&controller_, &FirmwareController::done, this, [this] { clock_.onDone(); });
    // A record the history cannot take is said beside the messages, before the question for the
    // started line and with the outcome for the outcome line.
    connect(&recorder_, &UpdateRecorder::historyProblem, this, &FirmwareSession::notice);
    controller_.beforeFlashCommands = [this] { beforeFlash(); };
}

FirmwareSession::~FirmwareSession() = default;

UpdateOutcome FirmwareSession::run(kv::ICamera* camera, const QString& serial,
                                   const QString& connection, const FirmwareImageSource& source)
{
    if (running) {
        // The controller says so and keeps its own run going.
        controller_.run(source, serial);
        return UpdateOutcome::None;
    }
    running = true;
    outcome = UpdateOutcome::None;
    refusedByLock = false;
    lockText.clear();

    // Before anything else reaches the camera: a second program must not even read its flash
    // while another one writes it. The camera is its serial number, whatever the connection.
    static_cast<void>(connection);
    if (!callerHoldsLock) {
        lock_ = std::make_unique<CameraLock>(serial, lockFolder);
        if (!lock_->tryLock()) {
            refusedByLock = true;
            lockText = lock_->problem();
            lock_.reset();
            emit message(lockText, false, lockText);
            outcome = UpdateOutcome::Refused;
            running = false;
            emit finished(outcome);
            return outcome;
        }
        if (lock_->holderDied())
            emit notice(CameraLock::holderDiedText(serial));
    }

    // The revision the camera reports now, not the one a display showed a while ago.
    std::uint32_t revision = 0;
    if (camera) {
        resultText(camera->queryInfo());
        kv::CameraInfo info = {};
        camera->getCameraInfo(&info);
        revision = info.firmwareRevision;
    }

    recorder_.beginRun(serial, connection, revision, source.path());
    recorder_.checkHistory();
    clock_.begin();
    controller_.setCamera(kv::interfaceCast<kv::Factory::IFactoryCamera>(camera));
    controller_.run(source, serial);
    // The computer may sleep again, and the camera is free once its last call has returned.
    awake.reset();
    lock_.reset();

    outcome = controller_.lastOutcome();
    running = false;
    emit finished(outcome);
    return outcome;
}

void FirmwareSession::beforeFlash()
{
    // From the first flash command on, a computer that sleeps or a session that ends would stop
    // the update with the protection lifted: the system is asked to wait until run() returns.
    if (sleepInhibitor) {
        awake = sleepInhibitor();
        const bool held = awake && awake->isHeld();
        if (!held)
            emit notice(awake ? awake->problem()
                              : QCoreApplication::translate(
                                  "SleepInhibitor", "The computer is not kept awake during this "
                                                    "update."));
        recorder_.setSleepInhibited(held);
    }
    if (const std::optional<bool> off = controller_.lastProtectionOffAtStart())
        recorder_.setProtectionOffAtStart(*off);
    recorder_.recordStart();
}

void FirmwareSession::onStep(const UpdateStep& step)
{
    repeats_.onStep(step);
    percentReported = step.hasPercent();
    clock_.onStep(step);
    UpdateProgress shown;
    shown.phase = step.phase;
    if (step.hasPercent())
        shown.percent = step.percent;
    shown.elapsedMs = clock_.elapsedMs();
    shown.remainingMs = clock_.remainingMs();
    shown.remainingIsLowerBound = clock_.remainingIsLowerBound();
    emit progressed(shown);
}

void FirmwareSession::onMessage(const QString& text, const QString& translated)
{
    const bool percentage = percentReported;
    percentReported = false;
    if (!repeats_.messageRepeats())
        emit message(text, percentage, translated);
}
