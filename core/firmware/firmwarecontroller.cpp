// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/firmwarecontroller.h"

#include "sdk/sdk.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// The configuration data starts at the region's start + 8 (firmware::regionLayout). The first
// write is 56 bytes, so that every later 64-byte write starts on a 64-byte boundary of the flash.
constexpr std::int32_t FirstWriteLength = 56;

constexpr int SleepAfterSectorEraseMs = 300;
constexpr int SleepAfterEraseMs = 100;

// Share of the file done when `remaining` bytes are left; the bytes before the synchronisation
// word count as done.
int percentDone(std::int32_t remaining, std::int32_t length)
{
    return static_cast<int>(static_cast<std::uint64_t>(length - remaining) * 100u
                            / static_cast<std::uint64_t>(length));
}

std::int64_t monotonicClock100ns()
{
    // A monotonic clock: a wall clock set back or forward during a poll would stretch the poll
    // without end or cut it short.
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}   // namespace

QString updateOutcomeName(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::None: return QString();
    case UpdateOutcome::Succeeded: return QStringLiteral("succeeded");
    case UpdateOutcome::Failed: return QStringLiteral("failed");
    case UpdateOutcome::Cancelled: return QStringLiteral("cancelled");
    case UpdateOutcome::Aborted: return QStringLiteral("aborted");
    case UpdateOutcome::Refused: return QStringLiteral("refused");
    case UpdateOutcome::ProtectionWarning: return QStringLiteral("protection-warning");
    }
    return QString();
}

QString regionChangeName(RegionChange change)
{
    switch (change) {
    case RegionChange::Untouched: return QStringLiteral("untouched");
    case RegionChange::Invalidated: return QStringLiteral("invalid");
    case RegionChange::Programmed: return QStringLiteral("programmed");
    }
    return QString();
}

FirmwareController::FirmwareController(QObject* parent)
    : QObject(parent), sleepMilliseconds([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }), clock100ns(monotonicClock100ns)
{
    flash.clock = [this] { return clock100ns(); };
    flash.serveWindow = [this](std::int64_t now) { serveWindow(now); };
}

void FirmwareController::setCamera(kv::Factory::IFactoryCamera* newCamera)
{
    flash.setCamera(newCamera);
}

void FirmwareController::enterPhase(UpdatePhase entered)
{
    phase = entered;
    emit step(UpdateStep{entered, UpdateStep::NoPercent});
}

void FirmwareController::reportPercent(UpdatePhase phase, int percent)
{
    emit step(UpdateStep{phase, percent});
}

void FirmwareController::say(const FirmwareText& text)
{
    emit message(text.english(), text.translated());
}

void FirmwareController::say(const char* source, const QStringList& values)
{
    say(FirmwareText{source, values});
}

void FirmwareController::cancel()
{
    if (busy && cancellable)
        cancelRequested = true;
}

void FirmwareController::run(const FirmwareImageSource& source, const QString& cameraSerial)
{
    if (busy) {
        // Not a run of its own: the running one sets the outcome when it ends.
        say(QT_TR_NOOP("Upload in progress"));
        emit done(true);
        return;
    }
    busy = true;
    outcome = UpdateOutcome::None;
    cameraModel = 0;
    imageSha256.clear();
    imageSize = 0;
    cancellable = false;
    cancelRequested = false;
    relockTries = 0;
    protectionOffAtStart.reset();
    regionChange = RegionChange::Untouched;
    phase = UpdatePhase::Checking;
    oldImageCleared = false;

    FirmwareImage image;
    // Every way out ends here: the buffer is released and busy cleared before done, so that a
    // listener may start the next run from its done handler.
    const auto end = [&](bool error, UpdateOutcome how) {
        image = FirmwareImage();
        busy = false;
        cancellable = false;
        cancelRequested = false;
        outcome = how;
        emit done(error);
    };

    kv::Factory::IFactoryCamera* const camera = flash.camera();
    if (!camera) {
        say(QT_TR_NOOP("No camera selected."));
        end(true, UpdateOutcome::Failed);
        return;
    }

    // The model code decides where the update region lies. The call has no result to tell a
    // failure by, and a failed or ignored call delivers 0, itself a valid code (of the 1 MiB
    // layout): only three reads that agree are trusted, and the geometry and the file check
    // both take that one value.
    const std::optional<std::int32_t> model = firmware::readCameraModel(camera);
    if (!model) {
        say(QT_TR_NOOP("The camera's model could not be read reliably. Nothing was changed."));
        emit progress(0);
        end(true, UpdateOutcome::Refused);
        return;
    }
    cameraModel = *model;
    say(QT_TR_NOOP("Loading file: %1"), {source.path()});
    geometry = firmware::flashGeometryForModel(cameraModel);
    ImageRefusal refusal;
    image = source.imageFor(cameraModel, cameraSerial, &refusal);
    if (image.length == 0) {
        emit message(refusal.english, refusal.translated);
        emit progress(0);
        end(true, UpdateOutcome::Refused);
        return;
    }
    // What will be programmed is what the history records: the bytes in memory, not the file,
    // which may change on disk while the question is open.
    imageSha256 = image.sha256;
    imageSize = image.length;
    // The loader has found the synchronisation word: the layout exists.
    region = firmware::regionLayout(geometry, image.data.get(), image.length);

    // Three agreeing reads can still agree on a wrong code; the flash itself then tells: the
    // update region of the chosen layout starts with one of the heads an update leaves, while the
    // same address inside a larger part's factory image holds configuration data.
    // The flash itself must agree with the model code's size: a model read as 0 on a larger
    // part would put the update region inside the factory image, where an erased stretch can
    // look like an update region's head.
    const firmware::FlashSize size = firmware::checkFlashSize(flash.reader(), geometry.imageSize);
    if (size != firmware::FlashSize::Agrees) {
        if (size == firmware::FlashSize::Larger)
            say(QT_TR_NOOP("The camera's model could not be read reliably (the flash is larger "
                           "than model %1 has). Nothing was changed."),
                {QString::number(cameraModel)});
        else
            say(QT_TR_NOOP("The camera's flash could not be read at address 0x00000000. Nothing "
                           "was changed."));
        emit progress(0);
        end(true, UpdateOutcome::Refused);
        return;
    }
    std::uint8_t head[firmware::RegionHeadSize] = {};
    if (!flash.readRegionHead(region.regionStart, head)) {
        say(QT_TR_NOOP("The camera's flash could not be read at the update region. Nothing was "
                       "changed."));
        emit progress(0);
        end(true, UpdateOutcome::Refused);
        return;
    }
    if (firmware::regionStateOfHead(head) == firmware::RegionState::Unknown) {
        say(QT_TR_NOOP("The camera's flash does not look as expected at the update region (found "
                       "%1); the model code may have been misread. Nothing was changed."),
            {firmware::headText(head)});
        emit progress(0);
        end(true, UpdateOutcome::Refused);
        return;
    }

    const char* failure = nullptr;
    const Programming result = program(image, failure);
    cancellable = false;
    if (result == Programming::Aborted) {
        say(QT_TR_NOOP("User aborted."));
        end(false, UpdateOutcome::Aborted);
        return;
    }
    if (result == Programming::Failed) {
        const char* const gone = stoppedAnsweringText();
        say(gone ? gone : failure);
    }
    if (result == Programming::Cancelled)
        say(QT_TR_NOOP("Update cancelled - the camera keeps its factory "
                       "firmware until a new update succeeds."));
    enterPhase(UpdatePhase::Relocking);

    // Once the file was accepted, the protection is restored however the programming ended,
    // also when the status could not even be read: a locked flash is the only safe end.
    // A relock command that a camera loses (a transient failure, a brief disconnect) is sent
    // again after a short pause, a few times, until a status read shows the protection.
    relockTries = 0;
    bool relocked = false;
    while (!relocked && relockTries < RelockAttempts) {
        if (relockTries > 0)
            pause(RelockPauseMs);
        ++relockTries;
        relocked = flash.setProtection(kv::Factory::FlashProtect, kv::Factory::FlashStatusProtected,
                                       RelockTimeout);
    }
    if (!relocked) {
        // A run that failed has said already whether the camera stopped answering.
        if (result == Programming::Programmed) {
            if (const char* const gone = stoppedAnsweringText())
                say(gone);
        }
        say(QT_TR_NOOP("WARNING: Could not re-enable Flash I/O protections. Firmware is at "
                       "risk!"));
        emit progress(0);
        end(true, UpdateOutcome::ProtectionWarning);
        return;
    }
    if (result != Programming::Programmed) {
        emit progress(0);
        end(true, result == Programming::Cancelled ? UpdateOutcome::Cancelled
                                                   : UpdateOutcome::Failed);
        return;
    }
    say(QT_TR_NOOP("Done! Please cycle power to complete the update."));
    emit progress(0);
    end(false, UpdateOutcome::Succeeded);
}

FirmwareController::Programming FirmwareController::program(FirmwareImage& image,
                                                            const char*& failure)
{
    if (!image.data) {
        failure = QT_TR_NOOP("Could not obtain datastream from file.");
        return Programming::Failed;
    }

    enterPhase(UpdatePhase::Checking);
    say(QT_TR_NOOP("Checking status of Camera's Flash I/O..."));
    int status = 0;
    if (!flash.readStatus(status)) {
        failure = QT_TR_NOOP("Could not read status - flash corrupted");
        return Programming::Failed;
    }
    // Every update leaves the flash protected on its way out; a flash found unprotected was left
    // so by a run that never got there (its program was killed, the computer lost power).
    protectionOffAtStart = (status & kv::Factory::FlashStatusProtected) == 0;
    if (*protectionOffAtStart)
        say(QT_TR_NOOP("The flash protection was off when this update "
                       "started: an earlier update did not finish."));

    if (!confirm())
        return Programming::Aborted;

    if (beforeFlashCommands)
        beforeFlashCommands();
    cancellable = true;
    enterPhase(UpdatePhase::Unlocking);
    say(QT_TR_NOOP("Unlocking Flash memory for bulk I/O..."));
    if (!flash.setProtection(kv::Factory::FlashUnprotect, 0, UnlockTimeout)) {
        failure = QT_TR_NOOP("Could not disable write protection");
        return Programming::Failed;
    }

    // A cancel is honoured only from here on, so that a cancelled run always leaves the region
    // without a valid image.
    enterPhase(UpdatePhase::Invalidating);
    const char* const eraseFailed = QT_TR_NOOP("Could not erase flash sectors.");
    say(QT_TR_NOOP("Invalidating the previous firmware image..."));
    // From the first write on, the old image may be gone.
    regionChange = RegionChange::Invalidated;
    if (!invalidateImage()) {
        failure = eraseFailed;
        return Programming::Failed;
    }
    if (stopRequested())
        return Programming::Cancelled;

    enterPhase(UpdatePhase::Erasing);
    say(QT_TR_NOOP("Bulk erasing relevant Flash sectors..."));
    if (!eraseFlashSectors()) {
        if (stopRequested())
            return Programming::Cancelled;
        failure = eraseFailed;
        return Programming::Failed;
    }
    say(QT_TR_NOOP("Flash Sectors Erased."));
    pause(SleepAfterEraseMs);
    if (stopRequested())
        return Programming::Cancelled;

    enterPhase(UpdatePhase::Uploading);
    say(QT_TR_NOOP("Uploading Firmware..."));
    if (!uploadFlashSectors(image)) {
        if (stopRequested())
            return Programming::Cancelled;
        failure = QT_TR_NOOP("Could not write firmware to camera.");
        return Programming::Failed;
    }

    enterPhase(UpdatePhase::Verifying);
    say(QT_TR_NOOP("Validating upload..."));
    if (!validateUpload(image)) {
        if (stopRequested())
            return Programming::Cancelled;
        failure = QT_TR_NOOP("Error found during transmission of data. Please "
                             "re-upload the firmware to the camera.");
        return Programming::Failed;
    }

    // From here on the run goes to its end: the synchronisation word is the update's last step.
    cancellable = false;
    enterPhase(UpdatePhase::Finalizing);
    say(QT_TR_NOOP("Finalizing upload..."));
    if (!finalizeUpload()) {
        failure = QT_TR_NOOP("Error finalizing firmware upload.");
        return Programming::Failed;
    }
    regionChange = RegionChange::Programmed;
    say(QT_TR_NOOP("Verification succeeded. Please disconnect from the camera and power it down "
                   "briefly."));
    return Programming::Programmed;
}

const char* FirmwareController::stoppedAnsweringText()
{
    // The flash interface has no word for a camera that went away; the camera's own interface
    // (the same SDK object) has. Asked only after a failure, so a run that goes well makes no
    // extra call.
    auto* const whole = kv::interfaceCast<kv::ICamera>(flash.camera());
    if (!whole || whole->isAvailable())
        return nullptr;
    // What the camera starts depends on how far the run had gone: nothing of the old image is
    // changed before the zeros over its synchronisation word, and the new word is the last write.
    switch (phase) {
    case UpdatePhase::Checking:
    case UpdatePhase::Unlocking:
        return QT_TR_NOOP("The camera stopped answering before the update changed its firmware. "
                          "It keeps the firmware it had; reconnect it and run the update again.");
    case UpdatePhase::Invalidating:
        if (!oldImageCleared)
            return QT_TR_NOOP("The camera stopped answering while the update was invalidating "
                              "its previous firmware. It will start the firmware it had if the "
                              "last write did not reach it, otherwise its factory firmware; "
                              "reconnect it and run the update again.");
        return QT_TR_NOOP("The camera stopped answering during the erase. It will start its "
                          "factory firmware; reconnect it and run the update again.");
    case UpdatePhase::Erasing:
        return QT_TR_NOOP("The camera stopped answering during the erase. It will start its "
                          "factory firmware; reconnect it and run the update again.");
    case UpdatePhase::Uploading:
        return QT_TR_NOOP("The camera stopped answering during the upload. It will start its "
                          "factory firmware; reconnect it and run the update again.");
    case UpdatePhase::Verifying:
        return QT_TR_NOOP("The camera stopped answering during the verification. It will start "
                          "its factory firmware; reconnect it and run the update again.");
    case UpdatePhase::Finalizing:
        return QT_TR_NOOP("The camera stopped answering while the update was being finalized. It "
                          "will start the new firmware if the last write reached it, otherwise "
                          "its factory firmware; reconnect it and run the update again.");
    case UpdatePhase::Relocking:
        return QT_TR_NOOP("The camera stopped answering while its flash protection was being "
                          "restored. It will start the new firmware, but its flash may be left "
                          "unprotected; reconnect it and run the update again.");
    }
    return nullptr;
}

bool FirmwareController::confirm()
{
    // The caller may show a wait cursor for the whole run; the question needs the normal one.
    if (releaseWaitCursor)
        releaseWaitCursor();
    const bool yes = askConfirmation && askConfirmation();
    // Put back whatever the answer, so that the caller's pop on done stays balanced.
    if (restoreWaitCursor)
        restoreWaitCursor();
    return yes;
}

void FirmwareController::serveWindow()
{
    serveWindow(clock100ns());
}

void FirmwareController::serveWindow(std::int64_t now)
{
    if (now < windowDue)
        return;
    windowDue = now + EventInterval;
    QCoreApplication::processEvents();
}

void FirmwareController::serveWindowNow()
{
    windowDue = clock100ns() + EventInterval;
    QCoreApplication::processEvents();
}

void FirmwareController::pause(int milliseconds)
{
    // The flash gets its full pause; the window is served between the slices, so that it keeps
    // painting and answering while the flash works.
    for (int left = milliseconds; left > 0; left -= WaitSlice) {
        serveWindowNow();
        sleepMilliseconds(std::min(left, WaitSlice));
    }
    serveWindowNow();
}

bool FirmwareController::waitWhileBusy()
{
    switch (flash.waitWhileBusy()) {
    case firmware::CameraFlash::Busy::Idle: return true;
    case firmware::CameraFlash::Busy::StatusUnreadable:
        say(QT_TR_NOOP("Could not read status"));
        return false;
    case firmware::CameraFlash::Busy::TimedOut:
        say(QT_TR_NOOP("Flash stayed busy - erase timed out"));
        return false;
    }
    return false;
}

bool FirmwareController::invalidateImage()
{
    // Programming only clears bits, so zeros over the synchronisation word need no erase. From
    // here on the region holds no valid word until the new image has been read back: an erase
    // that reports success without effect can no longer leave the old word over mixed data.
    const std::uint32_t address = region.syncWordAddress;
    constexpr std::uint8_t zeros[sizeof(firmware::SyncWord)] = {};
    constexpr std::uint8_t length = sizeof(zeros);
    // Only the read-back tells whether the word is gone: a write whose reply was lost may have
    // landed, and one that reported success may not have.
    oldImageCleared = flash.write(address, zeros, length);
    const bool cleared = flash.readBack(address, zeros, length) == ReadBack::Same;
    if (!cleared)
        say(QT_TR_NOOP("Erase failed - flash corrupted"));
    serveWindow();
    return cleared;
}

bool FirmwareController::eraseFlashSectors()
{
    const int count = geometry.sectorCount;
    const int first = count / 2;
    for (int sector = first; sector < count; ++sector) {
        if (!waitWhileBusy())
            return false;
        if (!flash.eraseSector(sector)) {
            say(QT_TR_NOOP("Erase failed - flash corrupted"));
            return false;
        }
        pause(SleepAfterSectorEraseMs);
        // Only the flash tells whether the erase happened: a real part ignores an erase it
        // cannot do and still reports success, and the old contents would then stay beside the
        // new image. The erase must have ended before the sector reads erased.
        if (!waitWhileBusy())
            return false;
        if (!flash.sectorErased(sector)) {
            say(QT_TR_NOOP("Erase of sector %1 did not take effect."), {QString::number(sector)});
            return false;
        }
        // The bar shows the share of sectors erased so far; the text keeps counting from 0%.
        const int erased = (sector - first + 1) * 100 / first;
        reportPercent(UpdatePhase::Erasing, erased);
        say(QT_TR_NOOP("Erasing Flash Sectors: %1%"), {QString::number((sector - first) * 100 / first)});
        emit progress(erased);
        if (stopRequested())
            return false;
    }
    return true;
}

bool FirmwareController::uploadFlashSectors(FirmwareImage& image)
{
    const firmware::RegionLayout placed =
        firmware::regionLayout(geometry, image.data.get(), image.length);
    if (placed.dataOffset < 0) {
        say(QT_TR_NOOP("Invalid firmware file - no synchronisation word found"));
        return false;
    }
    image.offset = placed.dataOffset;

    const std::uint8_t* data = image.data.get();
    const std::int32_t length = image.length;
    std::uint32_t address = placed.dataAddress;
    std::int32_t index = image.offset;

    const auto write = [&](std::int32_t count) {
        if (!flash.write(address, data + index, static_cast<std::uint8_t>(count))) {
            say(QT_TR_NOOP("Upload failed - flash corrupted"));
            return false;
        }
        address += static_cast<std::uint32_t>(count);
        index += count;
        return true;
    };

    if (!write(std::min(FirstWriteLength, length - index)))
        return false;
    if (stopRequested())
        return false;
    windowDue = clock100ns();
    while (index < length) {
        if (!write(std::min<std::int32_t>(kv::Factory::FlashMaxWrite, length - index)))
            return false;
        const int percent = percentDone(length - index, length);
        reportPercent(UpdatePhase::Uploading, percent);
        say(QT_TR_NOOP("Uploading Flash Sectors: %1%"), {QString::number(percent)});
        emit progress(percent);
        serveWindow();
        if (stopRequested())
            return false;
    }
    return true;
}

bool FirmwareController::validateUpload(const FirmwareImage& image)
{
    const std::uint8_t* data = image.data.get();
    const std::int32_t length = image.length;
    std::uint32_t address = region.dataAddress;
    std::int32_t index = image.offset;
    std::int32_t remaining = length - index;

    const auto checked = [&](ReadBack piece) {
        if (piece == ReadBack::Failed)
            say(QT_TR_NOOP("Failure to Validate - Download Error"));
        else if (piece == ReadBack::Different)
            say(QT_TR_NOOP("Failure to Validate - Data mismatch"));
        return piece == ReadBack::Same;
    };

    // A read that the camera acknowledges without carrying it out leaves the previous read's
    // bytes in the SDK, and getFlashReadData delivers those. The reader makes the SDK's buffer
    // hold something else before every piece that would read like it (runs of padding, erased
    // bytes after the erase checks), so that a read that does not happen cannot agree.
    windowDue = clock100ns();
    while (remaining > 0) {
        const std::int32_t count = std::min<std::int32_t>(kv::Factory::FlashMaxRead, remaining);
        const std::uint8_t* expected = data + index;
        if (!checked(flash.readBack(address, expected, count)))
            return false;
        address += static_cast<std::uint32_t>(count);
        index += count;
        remaining -= count;
        const int percent = percentDone(remaining, length);
        reportPercent(UpdatePhase::Verifying, percent);
        say(QT_TR_NOOP("Validate Upload: %1%"), {QString::number(percent)});
        emit progress(percent);
        serveWindow();
        if (stopRequested())
            return false;
    }
    return true;
}

bool FirmwareController::finalizeUpload()
{
    const std::uint32_t address = region.syncWordAddress;
    constexpr std::uint8_t length = sizeof(firmware::SyncWord);
    // The word decides whether the camera boots the new image, and only its read-back tells
    // whether it is there: a write that reported success may not have landed, and one whose
    // reply was lost may have.
    static_cast<void>(flash.write(address, firmware::SyncWord, length));
    const bool written = flash.readBack(address, firmware::SyncWord, length) == ReadBack::Same;
    if (!written) {
        // A word that cannot be confirmed must not stay: a run that reports failure leaves a
        // region the camera will not boot. Zeros clear it without an erase.
        // A part still busy with the word would ignore the zeros.
        constexpr std::uint8_t zeros[sizeof(firmware::SyncWord)] = {};
        if (waitWhileBusy())
            static_cast<void>(flash.write(address, zeros, length));
        say(QT_TR_NOOP("Upload failed - flash corrupted"));
    }
    return written;
}
