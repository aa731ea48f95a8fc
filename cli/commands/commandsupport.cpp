// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

#include "firmware/cameralock.h"
#include "firmware/firmwareimage.h"
#include "sdk/ordinaryfile.h"
#include "flashprogress.h"
#include "sdk/sdk.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace cli {

void say(CommandContext& context, const QString& text)
{
    writeLine(stderr, text);
    logMessage(text);
    if (context.result)
        context.result->messages.append(text);
}

// An error of the command itself: one line starting with the program's name (as every line on
// standard error does), and the error of the JSON document when it is the first.
void report(CommandContext& context, const QString& text)
{
    writeError(text);
    if (context.result)
        context.result->messages.append(text);
}

// A line for standard output, which carries the JSON document alone with --json.
void tell(CommandContext& context, const QString& text)
{
    if (!context.options.json)
        writeLine(stdout, text);
    else if (context.result)
        context.result->messages.append(text);
}

int finishResult(CommandContext& context, CommandResult& result, int exitCode,
                 const QString& outcome)
{
    result.exitCode = exitCode;
    result.outcome = outcome;
    // After the old image was invalidated, or with the protection left off, the run's last line
    // says what the camera boots and what to do: that is the error a script gets.
    if ((exitCode == ExitInvalidated || exitCode == ExitProtectionWarning)
        && !result.messages.isEmpty())
        setErrorMessage(result.messages.last());
    else if (exitCode != ExitSuccess && !result.messages.isEmpty())
        noteErrorLine(result.messages.last());
    if (context.options.json)
        writeJsonDocument(result.json(), exitCode);
    context.result = nullptr;
    return exitCode;
}

QJsonObject cameraJson(const FoundCamera& camera, std::optional<std::int32_t> model,
                       std::optional<std::uint32_t> revision)
{
    return QJsonObject{
        {QStringLiteral("serial"), camera.serial},
        {QStringLiteral("connection"), connectionName(camera.connection)},
        {QStringLiteral("model"), model ? QJsonValue(*model) : QJsonValue()},
        {QStringLiteral("firmwareRevision"),
         revision ? QJsonValue(static_cast<qint64>(*revision)) : QJsonValue()}};
}

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The file a command was given at `path`, hashed once by its image source.
QJsonObject fileJson(const QString& path, const FirmwareImageSource& source)
{
    return QJsonObject{{QStringLiteral("path"), path},
                       {QStringLiteral("sizeBytes"), static_cast<qint64>(source.bytes().size())},
                       {QStringLiteral("sha256"), source.sha256()}};
}

QJsonObject fileJson(const QString& path, const QByteArray& bytes)
{
    return QJsonObject{{QStringLiteral("path"), path},
                       {QStringLiteral("sizeBytes"), static_cast<qint64>(bytes.size())},
                       {QStringLiteral("sha256"), sha256Of(bytes)}};
}

std::optional<FirmwareImageSource> readGivenFile(CommandContext& context, const QString& path,
                                                 const QString& stored, GivenFile given,
                                                 CommandResult& result)
{
    FirmwareImageSource source = given == GivenFile::Backup ? FirmwareImageSource::backup(stored)
                                                            : FirmwareImageSource::file(stored);
    QString problem;
    switch (source.opening()) {
    case FileOpening::Opened:
        if (source.tooLarge())
            problem = QStringLiteral("%1 is far larger than any firmware file or backup.");
        break;
    case FileOpening::Missing: problem = QStringLiteral("%1 does not exist."); break;
    case FileOpening::Folder: problem = QStringLiteral("%1 is a folder."); break;
    case FileOpening::NotOrdinary: problem = QStringLiteral("%1 is not an ordinary file."); break;
    case FileOpening::Denied: problem = QStringLiteral("%1: permission denied."); break;
    case FileOpening::Failed:
        problem = QStringLiteral("%1: ") + source.errorString() + QLatin1Char('.');
        break;
    }
    if (!problem.isEmpty()) {
        report(context, problem.arg(printable(path)));
        return std::nullopt;
    }
    if (given == GivenFile::FirmwareOrBackup && source.bytes().startsWith(firmware::BackupMagic))
        source = FirmwareImageSource::backupBytes(stored, source.bytes());
    result.file = fileJson(path, source);
    if (source.kind() == FirmwareImageSource::Kind::Backup && !source.parsedBackup()) {
        report(context, printable(path) + QLatin1Char(' ') + source.problem() + QLatin1Char('.'));
        return std::nullopt;
    }
    return source;
}

// The SDK, started for one command; null (with the reason on standard error) when it could not
// be.
std::unique_ptr<SdkSession> startSdk(CommandContext& context)
{
    QString failure;
    std::unique_ptr<SdkSession> session = SdkSession::start(failure);
    if (!session)
        report(context, failure);
    return session;
}

// The cameras as the window finds them, with the steps logged.
QVector<FoundCamera> discover(kv::IGateway* gateway)
{
    logStep(QStringLiteral("Querying USB and network cameras"));
    const QVector<FoundCamera> found = discoverCameras(gateway);
    for (const FoundCamera& camera : found)
        logSdkCall(QStringLiteral("gateway get%1Camera(%2) -> %3%4")
                       .arg(camera.connection == CameraConnection::Usb ? QStringLiteral("Usb")
                                                                       : QStringLiteral("Network"))
                       .arg(camera.index)
                       .arg(camera.serial,
                            camera.available ? QString() : QStringLiteral(" (unavailable)")));
    logStep(QStringLiteral("%1 cameras found").arg(found.size()));
    return found;
}

// The camera a command works with, found as the window finds cameras and chosen by serial
// number; on failure `exitCode` says why (the reason is on standard error).
bool findCamera(CommandContext& context, kv::IGateway* gateway, const CameraRequest& request, FoundCamera& camera,
                int& exitCode)
{
    const CameraChoice choice =
        chooseCamera(discover(gateway), request.serial, {request.usb, request.network});
    if (choice.result != CameraChoice::Chosen) {
        report(context, printable(choice.problem));
        exitCode = choice.result == CameraChoice::NotFound ? ExitNoCamera : ExitUsage;
        return false;
    }
    if (!choice.camera.available) {
        report(context, QStringLiteral("Camera %1 reports that it is not available.")
                            .arg(printable(request.serial)));
        exitCode = ExitFailed;
        return false;
    }
    camera = choice.camera;
    logStep(QStringLiteral("Working with camera %1 on %2")
                .arg(camera.serial, connectionName(camera.connection)));
    return true;
}

// Reads the whole of `length` bytes from `address` into `bytes` by the flash reader's
// discipline, showing the share read. False, with the reason on standard error, when a read
// fails or a signal asks to stop.
bool readRegion(CommandContext& context, firmware::FlashReader& reader, std::uint32_t address, std::int64_t length,
                QByteArray& bytes, ProgressLine* progress)
{
    logSdkCall(QStringLiteral("camera readFlash from 0x%1, %2 bytes")
                   .arg(QString::number(address, 16).toUpper())
                   .arg(length));
    bytes = QByteArray(static_cast<int>(length), '\0');
    const QString failure = reader.read(
        address, length, reinterpret_cast<std::uint8_t*>(bytes.data()), [&](std::int64_t done) {
            if (progress)
                progress->show(QStringLiteral("Reading"), static_cast<int>(done * 100 / length));
            return !InterruptGuard::requested();
        });
    if (failure.isEmpty())
        return true;
    bytes.clear();
    if (reader.stopped()) {
        report(context, QStringLiteral("Interrupted."));
        return false;
    }
    report(context, QStringLiteral("Could not read the camera's flash at address %1: %2")
                        .arg(QStringLiteral("0x")
                                 + QString::number(reader.failedAddress(), 16)
                                       .toUpper()
                                       .rightJustified(8, QLatin1Char('0')),
                             failure));
    return false;
}
// Takes the camera's lock for a command that reads or writes its flash; false, with the reason
// on standard error, when another program holds it.
bool lockCamera(CommandContext& context, CameraLock& lock)
{
    if (!lock.tryLock()) {
        report(context, printable(lock.problem()));
        return false;
    }
    if (lock.holderDied())
        say(context, printable(CameraLock::holderDiedText(lock.serial())));
    return true;
}

// Starts the SDK and finds the camera the command asks for, which is marked active while `work`
// runs with it; the exit code of the step that failed, or the one `work` returns. A signal that
// came while the cameras were being found ends the command before it starts.
//
// For the flash, the camera's lock is taken before the camera is asked anything: when the
// command names the camera, before the SDK is even started; otherwise as soon as discovery has
// told its serial number. It is let go after the last call to the camera (marking it inactive,
// ending the SDK) has returned. `refusedByLock` is set when the lock was refused.
int withCamera(CommandContext& context, const std::function<int(const FoundCamera&)>& work,
               bool* refusedByLock)
{
    const CameraRequest& request = context.options.camera;
    // The table's word; twin holds the lock only when it saves some of the flash.
    const CameraUse use = context.cameraUse == CameraUse::FlashWhenSaved
                            ? (context.options.flash == QLatin1String("none") ? CameraUse::Settings : CameraUse::Flash)
                            : context.cameraUse;
    std::unique_ptr<CameraLock> lock;
    const auto takeLock = [&](const QString& serial) {
        lock = std::make_unique<CameraLock>(serial);
        if (lockCamera(context, *lock))
            return true;
        if (refusedByLock)
            *refusedByLock = true;
        return false;
    };
    if (use == CameraUse::Flash && !request.serial.isEmpty() && !takeLock(request.serial))
        return ExitFailed;

    const std::unique_ptr<SdkSession> session = startSdk(context);
    if (!session)
        return ExitSdkUnavailable;
    context.sdkLibrary = session->libraryPath();
    FoundCamera camera;
    int exitCode = ExitFailed;
    if (!findCamera(context, session->gateway(), request, camera, exitCode))
        return exitCode;
    if (InterruptGuard::requested())
        return InterruptGuard::exitCode();
    if (use == CameraUse::Flash && !lock && !takeLock(camera.serial))
        return ExitFailed;
    const bool told = kv::interfaceCast<kv::V2::IConnectionManager>(camera.camera) != nullptr;
    if (told)
        logSdkCall(printable(camera.serial) + QStringLiteral(" setActive(1)"));
    const ActiveCamera active(camera.camera);
    const int code = work(camera);
    if (told)
        logSdkCall(printable(camera.serial) + QStringLiteral(" setActive(0)"));
    return code;
}

kv::Factory::IFactoryCamera* flashAccess(CommandContext& context, const FoundCamera& camera)
{
    auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera.camera);
    if (!factory)
        report(context, QStringLiteral("Camera %1 gives no access to its flash.")
                            .arg(printable(camera.serial)));
    return factory;
}

QString hexAddress(std::uint32_t address)
{
    return QStringLiteral("0x")
         + QString::number(address, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString hexByte(std::uint8_t byte)
{
    return QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// The camera's firmware revision as it reports it now.
std::uint32_t firmwareRevision(kv::ICamera* camera)
{
    resultText(camera->queryInfo());
    kv::CameraInfo info = {};
    camera->getCameraInfo(&info);
    return info.firmwareRevision;
}

// The image of `source` for the camera, with every check the update makes before it touches the
// flash, for the camera's model (left in *modelRead), with the refusal on standard error.
FirmwareImage loadFile(CommandContext& context, kv::Factory::IFactoryCamera* camera,
                       const FirmwareImageSource& source, std::optional<std::int32_t>* modelRead,
                       bool readsFlash)
{
    // The refusals name the file: printed with its control characters escaped.
    const QString& file = source.path();
    if (!camera) {
        say(context, QStringLiteral("No camera selected"));
        return {};
    }
    // The model code decides the region, as in an update: only agreeing reads are trusted, and
    // a command that goes on to read the region also needs a flash of the size the code implies.
    firmware::FlashReader reader(camera);
    QString problem = firmware::modelUnreadableText();
    const std::optional<std::int32_t> model =
        readsFlash ? firmware::trustedCameraModel(camera, reader, &problem)
                   : firmware::readCameraModel(camera);
    if (modelRead)
        *modelRead = model;
    if (!model) {
        say(context, problem + QStringLiteral(" Nothing was changed."));
        return {};
    }
    ImageRefusal refusal;
    FirmwareImage image = source.imageFor(*model, QString(), &refusal);
    if (image.length == 0)
        say(context, printableNaming(refusal.english, file));
    return image;
}

}   // namespace cli
