// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FirmwareController: validates a firmware file against the camera and programs it into the
// update region (upper half) of the camera's flash. Owned by value by the camera information
// panel; talks to the camera only through kv::Factory::IFactoryCamera. The procedure runs
// synchronously inside run() on the GUI thread and reports through message, progress and done.
//
// A run: read the camera model three times and go on only when the reads agree, choose the flash
// geometry from it, load the file and make every check on it, hash the image, read the head of
// the update region and go on only when it is one an update leaves, ask the user, lift the write
// protection, invalidate the image in the update region, erase the region sector by sector and
// check each erase, write the configuration data, read it all back, write the synchronisation
// word, restore the protection. The old word is cleared before the first erase and the new one
// goes last, so that a run that stops anywhere leaves a region the camera will not boot from;
// nothing is written before the model code and the region's head are trusted; every read-back
// compares every byte; the protection is restored on every way out once it was lifted; every run
// ends with exactly one done(error).
//
// Waits (the pauses after each erase, the busy and protection polls) serve the window as they
// go, so the window keeps painting and answering for the whole run; cancel() stops a run at the
// next sector, chunk or read-back boundary, up to the moment the synchronisation word is written.

#include "firmwarefile.h"
#include "flashreader.h"
#include "kv.h"
#include "updatestep.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A loaded firmware file: a buffer of the update region's size holding the file at its start and
// zeros after it. Copies share the buffer. An image without a buffer (length 0) means that
// loading failed.
struct FirmwareImage {
    std::shared_ptr<std::uint8_t[]> data;
    std::int32_t length = 0;
    std::int32_t offset = 0;   // first byte to program; set by the upload step
};

// How the last run ended, for listeners of done that need more than its error flag.
enum class UpdateOutcome {
    None,               // no run yet, or a start refused because a run was in progress
    Succeeded,          // programmed, verified and protected again
    Failed,             // no camera, or a failure while talking to the flash
    Cancelled,          // stopped by cancel(); the region holds no valid image
    Aborted,            // the user did not answer Yes; the flash was not touched
    Refused,            // the file, the model code or the region's head was refused before
                        // the question; the flash was not touched
    ProtectionWarning,  // the protection could not be restored (whatever came before)
};

// "succeeded", "failed", "cancelled", "aborted", "refused", "protection-warning"; "" for None.
QString updateOutcomeName(UpdateOutcome outcome);

// What the last run did to the update region, whatever its outcome.
enum class RegionChange {
    Untouched,    // nothing was written to it: the camera boots what it booted before
    Invalidated,  // the old image was invalidated and no new one completed: the camera boots its
                  // factory firmware until an update succeeds
    Programmed,   // the new image was written, read back and given its synchronisation word
};

// "untouched", "invalid", "programmed".
QString regionChangeName(RegionChange change);

class FirmwareController : public QObject {
    Q_OBJECT
public:
    explicit FirmwareController(QObject* parent = nullptr);

    void setCamera(kv::Factory::IFactoryCamera* camera);
    void setFileName(const std::string& path);
    void run();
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

    // The camera's model code, read ModelReads times; no value unless every read gave the same
    // code. The call has no result to tell a failure by: a failed read delivers 0.
    static constexpr int ModelReads = 3;
    static std::optional<std::int32_t> readCameraModel(kv::Factory::IFactoryCamera* factory);

    // Chooses the flash geometry from the camera model code (for this run: flashGeometry() tells
    // it from then on), reads the file into a buffer of the geometry's imageSize bytes and makes
    // every check on it: size, header and model code, the structure of a .bit file (a file cut
    // short is refused), a synchronisation word, and that the data after it fits the update
    // region. On failure emits one message and returns an empty image. Makes no call on the
    // camera: the caller passes the model code it read.
    FirmwareImage loadFirmwareFile(std::int32_t cameraModelCode);

    // The flash geometry of the last run (or load): chosen from the camera model code each time.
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
    static constexpr std::int64_t UnlockTimeout = 10'000'000;      // 1 s
    static constexpr std::int64_t RelockTimeout = 1'000'000;       // 0.1 s
    // The relock is sent up to this many times, with this pause before each new try.
    static constexpr int RelockAttempts = 5;
    static constexpr int RelockPauseMs = 200;
    // A sector erase takes well under a few seconds on the cameras' flash parts; a flash that is
    // still busy after this long will not finish.
    static constexpr std::int64_t EraseBusyTimeout = 100'000'000;  // 10 s

    // The window is served (repaints, input) at most this often during the upload and the
    // read-back: once per chunk would cost more than the chunks themselves on a fast link.
    static constexpr std::int64_t EventInterval = 100'000;         // 10 ms
    // The pauses are slept in slices of this many milliseconds, serving the window between them.
    static constexpr int WaitSlice = 10;
    // The image is hashed in slices of this many bytes, serving the window between them.
    static constexpr std::int32_t HashSlice = 256 * 1024;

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
    // Where the image comes from. Unset: the file named by setFileName, with every check of
    // loadFirmwareFile. A shell that writes back an image of another kind (a backup of the
    // region) sets its own: given the camera's model code, it returns the image (with its length
    // set), or an empty image and the refusal in `refusal`. It runs where the file would be
    // loaded, before the question and before any flash command, and makes no call on the camera.
    std::function<FirmwareImage(std::int32_t cameraModelCode, QString& refusal)> loadImage;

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
    enum class Programming { Programmed, Failed, Aborted, Cancelled };
    enum class ReadBack { Same, Different, Failed };

    Programming program(FirmwareImage& image, const char*& failure);
    // The line for a run that failed because the camera stopped answering (the failed call left
    // it unavailable): what happened and what the camera will start. Null while it answers.
    const char* stoppedAnsweringText();
    bool readStatus(int& status);
    bool writeStatus(int value);
    bool setProtection(int value, int expectedStatus, std::int64_t timeout);
    bool waitWhileBusy();
    QString hashImage(const FirmwareImage& image);
    // Reads `count` bytes (at most FlashMaxRead) at `address` and compares every one of them
    // with `expected`.
    ReadBack readBack(std::uint32_t address, const std::uint8_t* expected, std::int32_t count);
    // The first RegionHeadSize bytes of the update region; false when the read failed.
    bool readRegionHead(std::uint8_t* head);
    bool sectorErased(int sector);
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
    std::string firmwareFilePath;
    kv::Factory::IFactoryCamera* camera = nullptr;
    firmware::FlashReader reader;   // every read of the flash
    std::int64_t windowDue = 0;   // clock time from which the window is served again
    bool cancellable = false;     // a cancel now would be honoured
    bool cancelRequested = false;
    UpdateOutcome outcome = UpdateOutcome::None;
    std::int32_t cameraModel = 0;
    QString imageSha256;
    qint64 imageSize = 0;
};
