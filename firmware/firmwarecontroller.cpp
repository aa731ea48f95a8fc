#include "firmwarecontroller.h"

#include "sdk.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace {

// One geometry for the whole program, as the flash parts of all cameras share one update.
firmware::FlashGeometry currentGeometry = firmware::flashGeometryForModel(0);

// Layout of the update region: the synchronisation word at its start + 4, the configuration
// data from its start + 8. The first write is 56 bytes, so that every later 64-byte write starts
// on a 64-byte boundary of the flash.
constexpr std::uint32_t SyncWordAddressOffset = 4;
constexpr std::uint32_t DataAddressOffset = 8;
constexpr std::int32_t FirstWriteLength = 56;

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

QString percentText(const char* prefix, int percent)
{
    return QLatin1String(prefix) + QString::number(percent) + QLatin1Char('%');
}

bool askWithMessageBox()
{
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setText(QStringLiteral("Information"));
    box.setInformativeText(QStringLiteral(
        "Erase, upload and verification will take 1 minute (4 minutes via Wi-Fi).\r\nProceed?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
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

} // namespace

FirmwareController::FirmwareController(QObject* parent)
    : QObject(parent)
    , askConfirmation(askWithMessageBox)
    , sleepMilliseconds([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); })
    , clock100ns(monotonicClock100ns)
{
}

void FirmwareController::setCamera(kv::Factory::IFactoryCamera* newCamera)
{
    camera = newCamera;
}

void FirmwareController::setFileName(const std::string& path)
{
    firmwareFilePath = path;
}

std::int32_t FirmwareController::flashImageSize()
{
    return currentGeometry.imageSize;
}

std::int32_t FirmwareController::flashSectorCount()
{
    return currentGeometry.sectorCount;
}

void FirmwareController::useFlashGeometryOf(std::int32_t cameraModelCode)
{
    currentGeometry = firmware::flashGeometryForModel(cameraModelCode);
}

FirmwareImage FirmwareController::loadFirmwareFile()
{
    const std::int32_t size = flashImageSize();
    // Zero-filled, so that nothing of an earlier allocation can pass for file bytes.
    std::shared_ptr<std::uint8_t[]> buffer(
        new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());

    if (!camera) {
        emit message(QStringLiteral("No camera selected"));
        return {};
    }
    if (!buffer) {
        emit message(QStringLiteral("Out of memory."));
        return {};
    }

    // A path that begins with a colon names a file in the application's resources.
    const QString path = QString::fromStdString(firmwareFilePath);
    const bool resource = path.startsWith(QLatin1Char(':'));
    const QString cannotOpen = resource ? QStringLiteral("Failed to open firmware file")
                                        : QStringLiteral("Could not open firmware file.");
    const QString tooLarge =
        QStringLiteral("Invalid firmware file - file size exceeds the expected size.");

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit message(cannotOpen);
        return {};
    }
    if (file.size() > size) {
        emit message(tooLarge);
        return {};
    }
    const qint64 length = file.read(reinterpret_cast<char*>(buffer.get()), size);
    if (length < 0) {
        emit message(cannotOpen);
        return {};
    }
    // A file that grew since its size was asked, or one that reports no size, is caught here.
    char extra = 0;
    if (file.read(&extra, 1) == 1) {
        emit message(tooLarge);
        return {};
    }
    file.close();

    const std::optional<std::int32_t> fileCode =
        firmware::fileModelCode(buffer.get(), static_cast<std::size_t>(size));
    if (!fileCode) {
        emit message(QStringLiteral("Invalid firmware file - file contains no header"));
        return {};
    }
    if (*fileCode != camera->getCameraModel()) {
        emit message(firmware::brandMessage(*fileCode));
        return {};
    }

    FirmwareImage image;
    image.data = std::move(buffer);
    image.length = static_cast<std::int32_t>(length);
    image.offset = 0;
    return image;
}

void FirmwareController::run()
{
    if (busy) {
        emit message(QStringLiteral("Upload in progress"));
        emit done(true);
        return;
    }
    busy = true;

    FirmwareImage image;
    // Every way out ends here: the buffer is released and busy cleared before done, so that a
    // listener may start the next run from its done handler.
    const auto end = [&](bool error) {
        image = FirmwareImage();
        busy = false;
        emit done(error);
    };

    if (!camera) {
        emit message(QStringLiteral("No camera selected."));
        end(true);
        return;
    }

    useFlashGeometryOf(camera->getCameraModel());
    emit message(QStringLiteral("Loading file: ") + QString::fromStdString(firmwareFilePath));
    image = loadFirmwareFile();
    if (image.length == 0) {
        emit progress(0);
        end(true);
        return;
    }

    QString failure;
    const Outcome outcome = program(image, failure);
    if (outcome == Outcome::Aborted) {
        emit message(QStringLiteral("User aborted."));
        end(false);
        return;
    }
    if (outcome == Outcome::Failed)
        emit message(failure);

    // Once the file was accepted, the protection is restored however the programming ended,
    // also when the status could not even be read: a locked flash is the only safe end.
    if (!setProtection(kv::Factory::FlashProtect, kv::Factory::FlashStatusProtected,
                       RelockTimeout)) {
        emit message(QStringLiteral(
            "WARNING: Could not re-enable Flash I/O protections. Firmware is at risk!"));
        emit progress(0);
        end(true);
        return;
    }
    if (outcome == Outcome::Failed) {
        emit progress(0);
        end(true);
        return;
    }
    emit message(QStringLiteral("Done! Please cycle power to complete the update."));
    emit progress(0);
    end(false);
}

FirmwareController::Outcome FirmwareController::program(FirmwareImage& image, QString& failure)
{
    if (!image.data) {
        failure = QStringLiteral("Could not obtain datastream from file.");
        return Outcome::Failed;
    }

    emit message(QStringLiteral("Checking status of Camera's Flash I/O..."));
    int status = 0;
    if (!readStatus(status)) {
        failure = QStringLiteral("Could not read status - flash corrupted");
        return Outcome::Failed;
    }

    if (!confirm())
        return Outcome::Aborted;

    emit message(QStringLiteral("Unlocking Flash memory for bulk I/O..."));
    if (!setProtection(kv::Factory::FlashUnprotect, 0, UnlockTimeout)) {
        failure = QStringLiteral("Could not disable write protection");
        return Outcome::Failed;
    }

    emit message(QStringLiteral("Bulk erasing relevant Flash sectors..."));
    if (!eraseFlashSectors()) {
        failure = QStringLiteral("Could not erase flash sectors.");
        return Outcome::Failed;
    }
    emit message(QStringLiteral("Flash Sectors Erased."));
    sleepMilliseconds(SleepAfterEraseMs);

    emit message(QStringLiteral("Uploading Firmware..."));
    if (!uploadFlashSectors(image)) {
        failure = QStringLiteral("Could not write firmware to camera.");
        return Outcome::Failed;
    }

    emit message(QStringLiteral("Validating upload..."));
    if (!validateUpload(image)) {
        failure = QStringLiteral("Error found during transmission of data. Please re-upload the "
                                 "firmware to the camera.");
        return Outcome::Failed;
    }

    emit message(QStringLiteral("Finalizing upload..."));
    if (!finalizeUpload()) {
        failure = QStringLiteral("Error finalizing firmware upload.");
        return Outcome::Failed;
    }
    emit message(QStringLiteral(
        "Verification succeeded. Please disconnect from the camera and power it down briefly."));
    return Outcome::Programmed;
}

bool FirmwareController::confirm()
{
    // Without a graphical application (the terminal program) there is no cursor to change, and
    // the cursor functions must not be called at all.
    const bool graphical = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    // The caller shows the wait cursor for the whole run; the question needs the normal one.
    if (graphical)
        QApplication::restoreOverrideCursor();
    const bool yes = askConfirmation && askConfirmation();
    // Pushed back whatever the answer, so that the caller's pop on done stays balanced.
    if (graphical)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    return yes;
}

void FirmwareController::serveWindow()
{
    const std::int64_t now = clock100ns();
    if (now < windowDue)
        return;
    windowDue = now + EventInterval;
    QCoreApplication::processEvents();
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

bool FirmwareController::setProtection(int value, int expectedStatus, std::int64_t timeout)
{
    // Whatever the command reports, only the status register proves that the protection changed:
    // a command that reports success without effect must not pass for a locked flash. The busy
    // bit is not part of the protection: a flash still busy with an erase that cannot finish
    // shows its protection bits all the same.
    writeStatus(value);
    const std::int64_t start = clock100ns();
    while (clock100ns() - start < timeout) {
        int status = 0;
        if (readStatus(status) && (status & ~kv::Factory::FlashStatusBusy) == expectedStatus)
            return true;
    }
    return false;
}

bool FirmwareController::waitWhileBusy()
{
    const std::int64_t start = clock100ns();
    for (;;) {
        int status = 0;
        if (!readStatus(status)) {
            emit message(QStringLiteral("Could not read status"));
            return false;
        }
        if (!(status & kv::Factory::FlashStatusBusy))
            return true;
        if (clock100ns() - start >= EraseBusyTimeout) {
            emit message(QStringLiteral("Flash stayed busy - erase timed out"));
            return false;
        }
    }
}

bool FirmwareController::eraseFlashSectors()
{
    const int count = flashSectorCount();
    const int first = count / 2;
    for (int sector = first; sector < count; ++sector) {
        if (!waitWhileBusy())
            return false;
        if (!succeeded(camera->flashCommand(kv::Factory::FlashCommandEraseSector, sector))) {
            emit message(QStringLiteral("Erase failed - flash corrupted"));
            return false;
        }
        sleepMilliseconds(SleepAfterSectorEraseMs);
        emit message(percentText("Erasing Flash Sectors: ", (sector - first) * 100 / first));
        emit progress(100);
    }
    // The last erase may still be running, and the flash takes no data until it has ended.
    return waitWhileBusy();
}

bool FirmwareController::uploadFlashSectors(FirmwareImage& image)
{
    const std::int32_t afterSync = firmware::indexAfterSyncWord(image.data.get(), image.length);
    if (afterSync < 0) {
        emit message(QStringLiteral("Invalid firmware file - no synchronisation word found"));
        return false;
    }
    image.offset = afterSync;

    const std::uint8_t* data = image.data.get();
    const std::int32_t length = image.length;
    std::uint32_t address = static_cast<std::uint32_t>(flashImageSize()) + DataAddressOffset;
    std::int32_t index = image.offset;

    const auto write = [&](std::int32_t count) {
        if (!succeeded(camera->writeFlash(address, data + index,
                                          static_cast<std::uint8_t>(count)))) {
            emit message(QStringLiteral("Upload failed - flash corrupted"));
            return false;
        }
        address += static_cast<std::uint32_t>(count);
        index += count;
        return true;
    };

    if (!write(std::min(FirstWriteLength, length - index)))
        return false;
    windowDue = clock100ns();
    while (index < length) {
        if (!write(std::min<std::int32_t>(kv::Factory::FlashMaxWrite, length - index)))
            return false;
        const int percent = percentDone(length - index, length);
        emit message(percentText("Uploading Flash Sectors: ", percent));
        emit progress(percent);
        serveWindow();
    }
    return true;
}

bool FirmwareController::validateUpload(const FirmwareImage& image)
{
    const std::uint8_t* data = image.data.get();
    const std::int32_t length = image.length;
    std::uint32_t address = static_cast<std::uint32_t>(flashImageSize()) + DataAddressOffset;
    std::int32_t index = image.offset;
    std::int32_t remaining = length - index;
    std::uint8_t readBack[kv::Factory::FlashMaxRead] = {};

    windowDue = clock100ns();
    while (remaining > 0) {
        const std::int32_t count = std::min<std::int32_t>(kv::Factory::FlashMaxRead, remaining);
        if (!succeeded(camera->readFlash(static_cast<std::uint8_t>(count), address))) {
            emit message(QStringLiteral("Failure to Validate - Download Error"));
            return false;
        }
        camera->getFlashReadData(readBack);
        if (std::memcmp(readBack, data + index, static_cast<std::size_t>(count)) != 0) {
            emit message(QStringLiteral("Failure to Validate - Data mismatch"));
            return false;
        }
        address += static_cast<std::uint32_t>(count);
        index += count;
        remaining -= count;
        const int percent = percentDone(remaining, length);
        emit message(percentText("Validate Upload: ", percent));
        emit progress(percent);
        serveWindow();
    }
    return true;
}

bool FirmwareController::finalizeUpload()
{
    const std::uint32_t address = static_cast<std::uint32_t>(flashImageSize())
        + SyncWordAddressOffset;
    constexpr std::uint8_t length = sizeof(firmware::SyncWord);
    bool written = succeeded(camera->writeFlash(address, firmware::SyncWord, length));
    if (written) {
        // The word decides whether the camera boots the new image: a write that reported
        // success without landing must not end in a success message.
        std::uint8_t readBack[kv::Factory::FlashMaxRead] = {};
        written = succeeded(camera->readFlash(length, address));
        if (written) {
            camera->getFlashReadData(readBack);
            written = std::memcmp(readBack, firmware::SyncWord, length) == 0;
        }
    }
    if (!written)
        emit message(QStringLiteral("Upload failed - flash corrupted"));
    return written;
}
