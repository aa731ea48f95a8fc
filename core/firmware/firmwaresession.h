// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FirmwareSession: one firmware update as both programs run it. It owns the FirmwareController
// that talks to the flash, the UpdateRecorder that writes the run into the update history and
// the UpdateProgressClock that times it, and it guards the run against its surroundings: the
// camera's lock (one flash operation per camera across programs) and the computer kept awake.
// The window's camera panel and vozavi-cli each hold one, set its seams (the question, the sleep
// inhibitor) and only show what it reports:
//
//   message(text, percentage, translated)  every message of the controller for people, a
//                        repeated percentage once; `percentage` is true for the text of a
//                        percentage just reported by progressed ("Uploading Flash Sectors: 40%"),
//                        which a display that shows progressed may leave out; `translated` is the
//                        text in the language of the installed translation
//   progressed(progress) the phase, its percentage, the time since the unlock and the time left
//   notice(text)         what the owner should know beside the messages (sleep not held off)
//   finished(outcome)    once per run, after the controller's last done
//
// A run: take the camera's lock (or refuse at once, saying which program, process and user hold
// it), unless the caller holds it already; read the camera's firmware revision, then the
// controller's run. Once the owner has said yes, before the first flash command, the session
// holds off sleep and the recorder writes the run's "started" line. The lock and the inhibitor are let go when the run's last call has returned. Widget-free.

#include "firmware/cameralock.h"
#include "firmware/firmwarecontroller.h"
#include "firmware/sleepinhibitor.h"
#include "firmware/updatehistory.h"
#include "firmware/updateprogress.h"
#include "firmware/updaterecorder.h"
#include "firmware/updatestep.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace kv {
class ICamera;
}

// What a run's listeners are shown about its progress.
struct UpdateProgress {
    UpdatePhase phase = UpdatePhase::Checking;
    std::optional<int> percent;                // of the phase; none until its first percentage
    std::int64_t elapsedMs = 0;                // since the unlock
    std::optional<std::int64_t> remainingMs;   // when there is a basis for it
    bool remainingIsLowerBound = false;
};
Q_DECLARE_METATYPE(UpdateProgress)

class FirmwareSession : public QObject {
    Q_OBJECT
public:
    explicit FirmwareSession(const UpdateHistory& history = UpdateHistory(),
                             QObject* parent = nullptr);
    ~FirmwareSession() override;

    FirmwareController& controller() { return controller_; }
    const FirmwareController& controller() const { return controller_; }
    UpdateRecorder& recorder() { return recorder_; }
    const UpdateProgressClock& clock() const { return clock_; }

    // Runs one update of `camera` (known to the owner by `serial`, on `connection`, "usb" or
    // "network") with the image of `source` (a firmware file or a backup, read once; the history
    // records its path); returns how it ended. Refused at once, with nothing sent to the camera,
    // when another program holds the camera's lock (lockRefused()).
    UpdateOutcome run(kv::ICamera* camera, const QString& serial, const QString& connection,
                      const FirmwareImageSource& source);
    bool isRunning() const { return running; }
    UpdateOutcome lastOutcome() const { return outcome; }
    // True when the last run was refused because of the camera's lock; the reason is
    // lockProblem() (also its message).
    bool lockRefused() const { return refusedByLock; }
    QString lockProblem() const { return lockText; }

    // Seams. The inhibitor that keeps the computer awake from the first flash command to the end
    // of a run; unset, none is taken and the history does not say either way (tests). The folder of the cameras' lock files.
    SleepInhibitorFactory sleepInhibitor;
    QString lockFolder = CameraLock::defaultFolder();
    // True when the caller took the camera's lock before it first spoke to the camera and holds
    // it until after run() (vozavi-cli); the session then takes none of its own.
    bool callerHoldsLock = false;

signals:
    void message(const QString& text, bool percentage, const QString& translated);
    void progressed(const UpdateProgress& progress);
    void notice(const QString& text);
    void finished(UpdateOutcome outcome);

private:
    void onStep(const UpdateStep& step);
    void onMessage(const QString& text, const QString& translated);
    void beforeFlash();

    FirmwareController controller_;
    UpdateRecorder recorder_;
    UpdateProgressClock clock_;
    ProgressRepeats repeats_;
    std::unique_ptr<SleepInhibitor> awake;   // held from the first flash command to the end
    std::unique_ptr<CameraLock> lock_;       // held until the run's last call has returned
    bool percentReported = false;            // the next message is the text of a percentage
    bool running = false;
    UpdateOutcome outcome = UpdateOutcome::None;
    bool refusedByLock = false;
    QString lockText;
};
