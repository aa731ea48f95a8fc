// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FirmwareController: the order of a firmware update and its messages. It takes the image of a
// firmware file or a backup (FirmwareImageSource) and programs it into the update region (upper
// half) of the camera's flash through CameraFlash. Owned by the FirmwareSession that runs the
// update (tests drive it directly); talks to the camera only through
// kv::Factory::IFactoryCamera. The procedure runs synchronously inside run() on the GUI thread and
// reports through message, progress and done.
//
// A run: read the camera model three times and go on only when the reads agree, choose the flash
// geometry from it, take the source's image (every check of the file or backup, and its hash),
// read the head of the update region and go on only when it is one an update leaves, ask the
// user, lift the write protection, invalidate the image in the update region, erase the region
// sector by sector and check each erase, write the configuration data, read it all back, write
// the synchronisation word, restore the protection. The old word is cleared before the first
// erase and the new one goes last, so that a run that stops anywhere leaves a region the camera
// will not boot from; nothing is written before the model code and the region's head are
// trusted; every read-back compares every byte; the protection is restored on every way out once
// it was lifted; every run ends with exactly one done(error).
//
// Waits (the pauses after each erase, the busy and protection polls) serve the window as they
// go, so the window keeps painting and answering for the whole run; cancel() stops a run at the
// next sector, chunk or read-back boundary, up to the moment the synchronisation word is written.

#include "firmware/cameraflash.h"
#include "firmware/firmwarefile.h"
#include "firmware/firmwareimage.h"
#include "firmware/flashreader.h"
#include "sdk/kv.h"
#include "firmware/updatestep.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// How the last run ended, for listeners of done that need more than its error flag.
enum class UpdateOutcome {
    None,                // no run yet, or a start refused because a run was in progress
    Succeeded,           // programmed, verified and protected again
    Failed,              // no camera, or a failure while talking to the flash
    Cancelled,           // stopped by cancel(); the region holds no valid image
    Aborted,             // the user did not answer Yes; the flash was not touched
    Refused,             // the file, the model code or the region's head was refused before
                         // the question; the flash was not touched
    ProtectionWarning,   // the protection could not be restored (whatever came before)
};

// "succeeded", "failed", "cancelled", "aborted", "refused", "protection-warning"; "" for None.
QString updateOutcomeName(UpdateOutcome outcome);

// What the last run did to the update region, whatever its outcome.
enum class RegionChange {
    Untouched,     // nothing was written to it: the camera boots what it booted before
    Invalidated,   // the old image was invalidated and no new one completed: the camera boots its
                   // factory firmware until an update succeeds
    Programmed,    // the new image was written, read back and given its synchronisation word
};

// "untouched", "invalid", "programmed".
QString regionChangeName(RegionChange change);

class FirmwareController : public QObject {
    Q_OBJECT
public:
    explicit FirmwareController(QObject* parent = nullptr);

    void setCamera(kv::Factory::IFactoryCamera* camera);
    // One update with the image of `source` (a firmware file, or a backup of the camera with
    // serial number `cameraSerial`), loaded once the camera's model code is trusted.
    void run(const FirmwareImageSource& source, const QString& cameraSerial = QString());
    bool isBusy() const { return busy; }
    // True while cancel() would stop the running update: from the unlock after the question until
    // the synchronisation word is about to be written.
    bool canCancel() const { return busy && cancellable; }

    // How the last run ended and the camera model code it read; both valid from its done on.
    // A start refused while a run is in progress reports None (the running run's values are
    // set when it ends); a run without a camera reports Failed and model code 0.
    UpdateOutcome lastOutcome() const { return outcome; }
    std::int32_t lastCameraModel() const { return cameraModel; }
    // The SHA-256 (lower-case hexadecimal) and size of the image the last run was to program,
    // taken from the bytes in memory once the file had passed every check; empty and 0 for a run
    // that refused the file or stopped before loading it.
    QString lastImageSha256() const { return imageSha256; }
    qint64 lastImageSize() const { return imageSize; }

    // The camera's model code is read this many times (firmware::readCameraModel).
    static constexpr int ModelReads = firmware::ModelReads;

    // The flash geometry of the last run: chosen from the camera model code each time.
    firmware::FlashGeometry flashGeometry() const { return geometry; }
    // Whether the last run found the flash protection off at its status check, before it lifted
    // it itself: an earlier update did not finish. No value before a run got that far.
    std::optional<bool> lastProtectionOffAtStart() const { return protectionOffAtStart; }
    // What the last run did to the update region; valid from its done on.
    RegionChange lastRegionChange() const { return regionChange; }
    // How many times the last run sent the relock before the protection showed (or all of them
    // when it never did); 0 when the run did not get that far.
    int lastRelockTries() const { return relockTries; }

    // Limits of the waits, in units of 100 ns on clock100ns.
    static constexpr std::int64_t UnlockTimeout = 10'000'000;   // 1 s
    static constexpr std::int64_t RelockTimeout = 1'000'000;    // 0.1 s
    // The relock is sent up to this many times, with this pause before each new try.
    static constexpr int RelockAttempts = 5;
    static constexpr int RelockPauseMs = 200;
    // A flash still busy after this long with an erase will not finish.
    static constexpr std::int64_t EraseBusyTimeout = firmware::CameraFlash::EraseBusyTimeout;

    // The window is served (repaints, input) at most this often during the upload and the
    // read-back: once per chunk would cost more than the chunks themselves on a fast link.
    static constexpr std::int64_t EventInterval = 100'000;   // 10 ms
    // The pauses are slept in slices of this many milliseconds, serving the window between them.
    static constexpr int WaitSlice = 10;

    // Seams, with the real behaviour as default, so that tests replace them.
    // The confirmation question; true means the user answered Yes. Unset, every run is refused
    // at the question: each shell sets its own (the window a message box, the terminal a prompt).
    std::function<bool()> askConfirmation;
    // Called just before and just after the question: the window takes its wait cursor away
    // while the question is open. Unset in the terminal, which has no cursor.
    std::function<void()> releaseWaitCursor;
    std::function<void()> restoreWaitCursor;
    // A blocking sleep of the GUI thread. The controller sleeps in short slices and serves the
    // window between them, so no single call is longer than WaitSlice.
    std::function<void(int milliseconds)> sleepMilliseconds;
    // A monotonic clock in units of 100 nanoseconds, for the bounded waits on the flash status
    // and the pace of serving the window.
    std::function<std::int64_t()> clock100ns;
    // Called once the user has said yes, just before the first command that changes the flash
    // (the unlock): the session records the run's start there, so that a run whose program dies
    // from then on leaves a line behind.
    std::function<void()> beforeFlashCommands;
public slots:
    // Asks the running update to stop at its next sector, chunk or read-back boundary; it then
    // restores the protection and ends with done(true). Ignored when no update can be stopped:
    // before the question, once the synchronisation word is being written, or with no run.
    void cancel();

signals:
    // Each message for people twice: in English (for the history and the terminal) and in the
    // language of the installed translation (for the window); the same when none is installed.
    void message(QString msg, QString translated);
    void done(bool error);
    void progress(int val);
    // Where the run stands, as data: once when a phase begins, then after every percentage
    // (emitted just before the percentage's message).
    void step(const UpdateStep& step);

private:
    enum class Programming { Programmed,
                             Failed,
                             Aborted,
                             Cancelled };
    using ReadBack = firmware::CameraFlash::ReadBack;

    Programming program(FirmwareImage& image, const char*& failure);
    // The line for a run that failed because the camera stopped answering (the failed call left
    // it unavailable): what happened and what the camera will start. Null while it answers.
    const char* stoppedAnsweringText();
    // The flash's busy wait, with the message for a wait that fails.
    bool waitWhileBusy();
    bool invalidateImage();
    bool eraseFlashSectors();
    bool uploadFlashSectors(FirmwareImage& image);
    bool validateUpload(const FirmwareImage& image);
    bool finalizeUpload();
    bool confirm();
    bool stopRequested() const { return cancelRequested; }
    void pause(int milliseconds);
    void serveWindow();
    void serveWindow(std::int64_t now);
    void serveWindowNow();

    void say(const FirmwareText& text);
    void say(const char* source, const QStringList& values = {});
    void enterPhase(UpdatePhase phase);
    void reportPercent(UpdatePhase phase, int percent);

    bool busy = false;
    UpdatePhase phase = UpdatePhase::Checking;   // the phase last entered
    // The camera acknowledged the zeros over the old synchronisation word: from then on it starts
    // its factory firmware until a new word is written.
    bool oldImageCleared = false;
    firmware::FlashGeometry geometry = firmware::flashGeometryForModel(0);
    firmware::RegionLayout region;   // where the run puts the image
    std::optional<bool> protectionOffAtStart;
    RegionChange regionChange = RegionChange::Untouched;
    int relockTries = 0;
    firmware::CameraFlash flash;   // every operation on the camera's flash
    std::int64_t windowDue = 0;    // clock time from which the window is served again
    bool cancellable = false;      // a cancel now would be honoured
    bool cancelRequested = false;
    UpdateOutcome outcome = UpdateOutcome::None;
    std::int32_t cameraModel = 0;
    QString imageSha256;
    qint64 imageSize = 0;
};
