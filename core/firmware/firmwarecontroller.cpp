// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmwarecontroller.h"

#include "localnames.h"
#include "sdk.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The configuration data starts at the region's start + 8 (firmware::regionLayout). The first
// write is 56 bytes, so that every later 64-byte write starts on a 64-byte boundary of the flash.
constexpr std::uint32_t DataAddressOffset = 8;
constexpr std::int32_t FirstWriteLength = 56;

constexpr std::uint32_t SectorSize = 64 * 1024;

constexpr int SleepAfterSectorEraseMs = 300;
constexpr int SleepAfterEraseMs = 100;

bool succeeded(kv::IResult* result)
{
    return resultText(result).isEmpty();
}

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

// Opens the firmware file for reading. Anything but an ordinary file (a folder, a device, a named
// pipe) is refused without reading from it: a named pipe would block the window until a writer
// came, a device could deliver bytes without end.
bool openOrdinaryFile(QFile& file, const QString& path, bool resource)
{
    if (resource) {
        file.setFileName(path);
        return file.open(QIODevice::ReadOnly);
    }
#ifdef Q_OS_UNIX
    // Opened without blocking and checked on the open descriptor, so that the file cannot be
    // swapped for a pipe between the check and the read.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)
        || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
#else
    if (!QFileInfo(path).isFile())
        return false;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
#endif
}

} // namespace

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
    : QObject(parent)
    , sleepMilliseconds([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); })
    , clock100ns(monotonicClock100ns)
{
}

void FirmwareController::setCamera(kv::Factory::IFactoryCamera* newCamera)
{
    camera = newCamera;
    reader.setCamera(newCamera);
}

void FirmwareController::setFileName(const std::string& path)
{
    firmwareFilePath = path;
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

FirmwareImage FirmwareController::loadFirmwareFile(std::int32_t cameraModelCode)
{
    geometry = firmware::flashGeometryForModel(cameraModelCode);
    const std::int32_t size = geometry.imageSize;
    // Zero-filled, so that nothing of an earlier allocation can pass for file bytes.
    std::shared_ptr<std::uint8_t[]> buffer(
        new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());

    if (!camera) {
        say(QT_TR_NOOP("No camera selected"));
        return {};
    }
    if (!buffer) {
        say(QT_TR_NOOP("Out of memory."));
        return {};
    }

    // A path that begins with a colon names a file in the application's resources.
    const QString path = pathFromStdString(firmwareFilePath);
    const bool resource = path.startsWith(QLatin1Char(':'));
    const char* const cannotOpen = resource
        ? QT_TR_NOOP("Failed to open firmware file")
        : QT_TR_NOOP("Could not open firmware file.");
    const char* const tooLarge =
        QT_TR_NOOP("Invalid firmware file - file size exceeds the expected size.");

    QFile file;
    if (!openOrdinaryFile(file, path, resource)) {
        say(cannotOpen);
        return {};
    }
    if (file.size() > size) {
        say(tooLarge);
        return {};
    }
    const qint64 length = file.read(reinterpret_cast<char*>(buffer.get()), size);
    if (length < 0) {
        say(cannotOpen);
        return {};
    }
    // A file that grew since its size was asked, or one that reports no size, is caught here.
    char extra = 0;
    if (file.read(&extra, 1) == 1) {
        say(tooLarge);
        return {};
    }
    file.close();

    const std::optional<std::int32_t> fileCode =
        firmware::fileModelCode(buffer.get(), static_cast<std::size_t>(size));
    if (!fileCode) {
        say(QT_TR_NOOP("Invalid firmware file - file contains no header"));
        return {};
    }
    if (*fileCode != cameraModelCode) {
        say(firmware::brandText(*fileCode));
        return {};
    }

    // Every other check on the file happens here too, before the flash is touched: a file that
    // cannot be programmed must not cost the camera the image it has.
    const auto fileLength = static_cast<std::int32_t>(length);
    const std::optional<firmware::BitFileLayout> layout =
        firmware::parseBitFileLayout(buffer.get(), static_cast<std::size_t>(fileLength));
    if (layout) {
        const std::int64_t held = fileLength - layout->dataStart;
        const auto declared = static_cast<std::int64_t>(layout->declaredDataLength);
        if (held < declared) {
            // An interrupted download: the camera would boot a cut configuration.
            say(QT_TR_NOOP("Invalid firmware file - the file is incomplete (%1 of %2 "
                           "configuration bytes)."),
                {QString::number(held), QString::number(layout->declaredDataLength)});
            return {};
        }
        if (held > declared) {
            // Bytes the file itself does not count as configuration data would be programmed
            // after it: the file was damaged or put together wrongly.
            say(QT_TR_NOOP("Invalid firmware file - %1 bytes follow the configuration data"),
                {QString::number(held - declared)});
            return {};
        }
    }
    const std::int32_t afterSync = firmware::configurationStart(buffer.get(), fileLength);
    if (afterSync < 0) {
        say(QT_TR_NOOP("Invalid firmware file - no synchronisation word found"));
        return {};
    }
    // A word over nothing would make the camera boot an empty configuration.
    if (afterSync == fileLength) {
        say(QT_TR_NOOP("Invalid firmware file - no configuration data after the synchronisation "
                       "word"));
        return {};
    }
    // The data goes to the region's start + 8: more than fits would run past the end of the
    // flash, where a real part wraps around to the factory image.
    if (fileLength - afterSync > size - static_cast<std::int32_t>(DataAddressOffset)) {
        say(QT_TR_NOOP("Invalid firmware file - the configuration data does not fit the camera's "
                       "flash."));
        return {};
    }

    FirmwareImage image;
    image.data = std::move(buffer);
    image.length = fileLength;
    image.offset = 0;
    return image;
}

void FirmwareController::cancel()
{
    if (busy && cancellable)
        cancelRequested = true;
}

void FirmwareController::run()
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

    if (!camera) {
        say(QT_TR_NOOP("No camera selected."));
        end(true, UpdateOutcome::Failed);
        return;
    }

    // The model code decides where the update region lies. The call has no result to tell a
    // failure by, and a failed or ignored call delivers 0, itself a valid code (of the 1 MiB
    // layout): only three reads that agree are trusted, and the geometry and the file check
    // both take that one value.
    const std::optional<std::int32_t> model = readCameraModel(camera);
    if (!model) {
        say(QT_TR_NOOP("The camera's model could not be read reliably. Nothing was changed."));
        emit progress(0);
        end(true, UpdateOutcome::Refused);
        return;
    }
    cameraModel = *model;
    say(QT_TR_NOOP("Loading file: %1"), {pathFromStdString(firmwareFilePath)});
    if (loadImage) {
        geometry = firmware::flashGeometryForModel(cameraModel);
        QString refusal;
        image = loadImage(cameraModel, refusal);
        // The shell's own text, which it gives in its own language.
        if (image.length == 0)
            emit message(refusal, refusal);
    } else {
        image = loadFirmwareFile(cameraModel);
    }
    if (image.length == 0) {
        emit progress(0);
        end(true, UpdateOutcome::Refused);
        return;
    }
    // What will be programmed is what the history records: the bytes in memory, not the file,
    // which may change on disk while the question is open.
    imageSha256 = hashImage(image);
    imageSize = image.length;
    // The loader has found the synchronisation word: the layout exists.
    region = firmware::regionLayout(geometry, image.data.get(), image.length);

    // Three agreeing reads can still agree on a wrong code; the flash itself then tells: the
    // update region of the chosen layout starts with one of the heads an update leaves, while the
    // same address inside a larger part's factory image holds configuration data.
    // The flash itself must agree with the model code's size: a model read as 0 on a larger
    // part would put the update region inside the factory image, where an erased stretch can
    // look like an update region's head.
    const firmware::FlashSize size = firmware::checkFlashSize(reader, geometry.imageSize);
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
    if (!readRegionHead(head)) {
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
        relocked = setProtection(kv::Factory::FlashProtect, kv::Factory::FlashStatusProtected,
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
    if (!readStatus(status)) {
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
    if (!setProtection(kv::Factory::FlashUnprotect, 0, UnlockTimeout)) {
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
    auto* const whole = kv::interfaceCast<kv::ICamera>(camera);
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

bool FirmwareController::readStatus(int& status)
{
    if (!succeeded(camera->readFlashStatus()))
        return false;
    status = camera->getFlashStatus();
    return true;
}

bool FirmwareController::writeStatus(int value)
{
    return succeeded(camera->flashCommand(kv::Factory::FlashCommandWriteStatus, value));
}

std::optional<std::int32_t> FirmwareController::readCameraModel(
    kv::Factory::IFactoryCamera* factory)
{
    if (!factory)
        return std::nullopt;
    const std::int32_t first = factory->getCameraModel();
    for (int read = 1; read < ModelReads; ++read) {
        if (factory->getCameraModel() != first)
            return std::nullopt;
    }
    return first;
}

QString FirmwareController::hashImage(const FirmwareImage& image)
{
    // In slices, serving the window between them: a 4 MiB image takes a noticeable time to hash
    // on a slow computer.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const char* data = reinterpret_cast<const char*>(image.data.get());
    windowDue = clock100ns();
    for (std::int32_t done = 0; done < image.length;) {
        const std::int32_t slice = std::min(HashSlice, image.length - done);
        hash.addData(data + done, slice);
        done += slice;
        serveWindow();
    }
    return QString::fromLatin1(hash.result().toHex());
}

FirmwareController::ReadBack FirmwareController::readBack(std::uint32_t address,
                                                          const std::uint8_t* expected,
                                                          std::int32_t count)
{
    switch (reader.check(address, expected, count)) {
    case firmware::FlashReader::Piece::Same: return ReadBack::Same;
    case firmware::FlashReader::Piece::Different: return ReadBack::Different;
    case firmware::FlashReader::Piece::Failed: break;
    }
    return ReadBack::Failed;
}

bool FirmwareController::readRegionHead(std::uint8_t* head)
{
    // Read as every piece of unknown contents is: twice, the buffer holding something else
    // before the second read, so that a read that did not take place cannot pass for a head.
    return reader.read(region.regionStart, firmware::RegionHeadSize, head).isEmpty();
}

bool FirmwareController::sectorErased(int sector)
{
    // The first and the last piece of the sector: an erase that did not happen leaves the old
    // contents in both, and the region's head (the first piece of its first sector) most of all.
    static const std::vector<std::uint8_t> erased(kv::Factory::FlashMaxRead, 0xFF);
    const std::uint32_t start = static_cast<std::uint32_t>(sector) * SectorSize;
    const std::uint32_t last = start + SectorSize - kv::Factory::FlashMaxRead;
    return readBack(start, erased.data(), kv::Factory::FlashMaxRead) == ReadBack::Same
        && readBack(last, erased.data(), kv::Factory::FlashMaxRead) == ReadBack::Same;
}

bool FirmwareController::setProtection(int value, int expectedStatus, std::int64_t timeout)
{
    // Whatever the command reports, only the status register proves that the protection changed:
    // a command that reports success without effect must not pass for a locked flash. The busy
    // bit is not part of the protection: a flash still busy with an erase that cannot finish
    // shows its protection bits all the same.
    //
    // A real part ignores a status write while it is busy (after an erase or a write that a
    // failure or a cancel cut short), so a write sent while the status showed busy is sent again
    // once the part is idle; the time limit counts from the last write, and the busy wait has the
    // erase's limit.
    writeStatus(value);
    std::int64_t start = clock100ns();
    std::int64_t busySince = -1;
    for (;;) {
        const std::int64_t now = clock100ns();
        if (now - start >= timeout)
            return false;
        serveWindow(now);
        int status = 0;
        if (!readStatus(status))
            continue;
        if ((status & ~kv::Factory::FlashStatusBusy) == expectedStatus)
            return true;
        if (status & kv::Factory::FlashStatusBusy) {
            if (busySince < 0)
                busySince = now;
            if (now - busySince >= EraseBusyTimeout)
                return false;
            start = now;
            continue;
        }
        if (busySince >= 0) {
            busySince = -1;
            writeStatus(value);
            start = clock100ns();
        }
    }
}

bool FirmwareController::waitWhileBusy()
{
    const std::int64_t start = clock100ns();
    for (;;) {
        int status = 0;
        if (!readStatus(status)) {
            say(QT_TR_NOOP("Could not read status"));
            return false;
        }
        if (!(status & kv::Factory::FlashStatusBusy))
            return true;
        const std::int64_t now = clock100ns();
        if (now - start >= EraseBusyTimeout) {
            say(QT_TR_NOOP("Flash stayed busy - erase timed out"));
            return false;
        }
        serveWindow(now);
    }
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
    oldImageCleared = succeeded(camera->writeFlash(address, zeros, length));
    const bool cleared = readBack(address, zeros, length) == ReadBack::Same;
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
        if (!succeeded(camera->flashCommand(kv::Factory::FlashCommandEraseSector, sector))) {
            say(QT_TR_NOOP("Erase failed - flash corrupted"));
            return false;
        }
        pause(SleepAfterSectorEraseMs);
        // Only the flash tells whether the erase happened: a real part ignores an erase it
        // cannot do and still reports success, and the old contents would then stay beside the
        // new image. The erase must have ended before the sector reads erased.
        if (!waitWhileBusy())
            return false;
        if (!sectorErased(sector)) {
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
        if (!succeeded(camera->writeFlash(address, data + index,
                                          static_cast<std::uint8_t>(count)))) {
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
        if (!checked(readBack(address, expected, count)))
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
    static_cast<void>(succeeded(camera->writeFlash(address, firmware::SyncWord, length)));
    const bool written = readBack(address, firmware::SyncWord, length) == ReadBack::Same;
    if (!written) {
        // A word that cannot be confirmed must not stay: a run that reports failure leaves a
        // region the camera will not boot. Zeros clear it without an erase.
        // A part still busy with the word would ignore the zeros.
        constexpr std::uint8_t zeros[sizeof(firmware::SyncWord)] = {};
        if (waitWhileBusy())
            static_cast<void>(succeeded(camera->writeFlash(address, zeros, length)));
        say(QT_TR_NOOP("Upload failed - flash corrupted"));
    }
    return written;
}
