// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"

#include "activitylog.h"
#include "cameralock.h"
#include "cameras.h"
#include "camerareadout.h"
#include "camerastatus.h"
#include "cameratwin.h"
#include "clitext.h"
#include "exitcode.h"
#include "fileversion.h"
#include "firmwarecontroller.h"
#include "firmwarefile.h"
#include "firmwaresession.h"
#include "flashbackup.h"
#include "flashprogress.h"
#include "jsonoutput.h"
#include "runlog.h"
#include "flashreader.h"
#include "sdk.h"
#include "sdksession.h"
#include "statusfiles.h"
#include "supportreport.h"
#include "systemsleep.h"
#include "terminal.h"
#include "updatehistory.h"
#include "updaterecorder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace {

// The result of a command that reads or writes a camera's flash, for --json: every key always
// present, null when it does not apply or is not known.
struct CommandResult {
    QString command;
    QString outcome;                        // the update history's outcome names
    int exitCode = ExitFailed;
    QJsonValue camera;                      // serial, connection, model, firmwareRevision
    QJsonValue file;                        // path, sizeBytes, sha256
    QJsonValue regionState;                 // flash and restore: untouched, invalid, programmed
    QJsonValue difference;                  // verify: the first differing address and bytes
    QStringList messages;                   // every line said on standard error

    QJsonObject json() const
    {
        return QJsonObject{{QStringLiteral("command"), command},
                           {QStringLiteral("outcome"), outcome},
                           {QStringLiteral("exitCode"), exitCode},
                           {QStringLiteral("camera"), camera},
                           {QStringLiteral("file"), file},
                           {QStringLiteral("regionState"), regionState},
                           {QStringLiteral("difference"), difference},
                           {QStringLiteral("messages"), QJsonArray::fromStringList(messages)}};
    }
};

// The result being made by the command that runs, when it makes one.
CommandResult* current = nullptr;

void say(const QString& text)
{
    writeLine(stderr, text);
    logMessage(text);
    if (current)
        current->messages.append(text);
}

// An error of the command itself: one line starting with the program's name (as every line on
// standard error does), and the error of the JSON document when it is the first.
void report(const QString& text)
{
    writeError(text);
    if (current)
        current->messages.append(text);
}

// A line for standard output, which carries the JSON document alone with --json.
void tell(const CommandOptions& options, const QString& text)
{
    if (!options.json)
        writeLine(stdout, text);
    else if (current)
        current->messages.append(text);
}

int finishResult(const CommandOptions& options, CommandResult& result, int exitCode,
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
    if (options.json)
        writeJsonDocument(result.json(), exitCode);
    current = nullptr;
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

QJsonObject fileJson(const QString& path, const QByteArray& bytes)
{
    return QJsonObject{{QStringLiteral("path"), path},
                       {QStringLiteral("sizeBytes"), static_cast<qint64>(bytes.size())},
                       {QStringLiteral("sha256"), sha256Of(bytes)}};
}

// Reads a file the command was given, whole; false with a line naming the path and the reason
// when it cannot be read. Only ordinary files are read: a named pipe would block, a device could
// deliver bytes without end.
bool readGivenFile(const QString& path, QByteArray& bytes)
{
    const QFileInfo info(path);
    QString problem;
    if (!info.exists())
        problem = QStringLiteral("%1 does not exist.");
    else if (info.isDir())
        problem = QStringLiteral("%1 is a folder.");
    else if (!info.isFile())
        problem = QStringLiteral("%1 is not an ordinary file.");
    else if (info.size() > 64 * 1024 * 1024)
        problem = QStringLiteral("%1 is far larger than any firmware file or backup.");
    if (problem.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            problem = file.error() == QFileDevice::PermissionsError
                ? QStringLiteral("%1: permission denied.")
                : QStringLiteral("%1: ") + file.errorString() + QLatin1Char('.');
        } else {
            bytes = file.readAll();
        }
    }
    if (problem.isEmpty())
        return true;
    report(problem.arg(printable(path)));
    return false;
}

// The SDK, started for one command; null (with the reason on standard error) when it could not
// be.
std::unique_ptr<SdkSession> startSdk()
{
    QString failure;
    std::unique_ptr<SdkSession> session = SdkSession::start(failure);
    if (!session)
        report(failure);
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
bool findCamera(kv::IGateway* gateway, const CameraRequest& request, FoundCamera& camera,
                int& exitCode)
{
    const CameraChoice choice =
        chooseCamera(discover(gateway), request.serial, {request.usb, request.network});
    if (choice.result != CameraChoice::Chosen) {
        report(printable(choice.problem));
        exitCode = choice.result == CameraChoice::NotFound ? ExitNoCamera : ExitUsage;
        return false;
    }
    if (!choice.camera.available) {
        report(QStringLiteral("Camera %1 reports that it is not available.")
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
bool readRegion(firmware::FlashReader& reader, std::uint32_t address, std::int64_t length,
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
        report(QStringLiteral("Interrupted."));
        return false;
    }
    report(QStringLiteral("Could not read the camera's flash at address %1: %2")
               .arg(QStringLiteral("0x")
                        + QString::number(reader.failedAddress(), 16)
                              .toUpper()
                              .rightJustified(8, QLatin1Char('0')),
                    failure));
    return false;
}

// The SDK library the command's session loaded, while withCamera runs.
QString sdkLibraryInUse;

// Whether a command holds the camera's lock while it works with the camera.
enum class CameraUse {
    Settings,   // reads (info, check): no lock
    Flash,      // reads or writes the flash: the lock, or nothing at all is sent to the camera
};

// Takes the camera's lock for a command that reads or writes its flash; false, with the reason
// on standard error, when another program holds it.
bool lockCamera(CameraLock& lock)
{
    if (!lock.tryLock()) {
        report(printable(lock.problem()));
        return false;
    }
    if (lock.holderDied())
        say(printable(CameraLock::holderDiedText(lock.serial())));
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
int withCamera(const CameraRequest& request, const std::function<int(const FoundCamera&)>& work,
               CameraUse use = CameraUse::Settings, bool* refusedByLock = nullptr)
{
    std::unique_ptr<CameraLock> lock;
    const auto takeLock = [&](const QString& serial) {
        lock = std::make_unique<CameraLock>(serial);
        if (lockCamera(*lock))
            return true;
        if (refusedByLock)
            *refusedByLock = true;
        return false;
    };
    if (use == CameraUse::Flash && !request.serial.isEmpty() && !takeLock(request.serial))
        return ExitFailed;

    const std::unique_ptr<SdkSession> session = startSdk();
    if (!session)
        return ExitSdkUnavailable;
    sdkLibraryInUse = session->libraryPath();
    FoundCamera camera;
    int exitCode = ExitFailed;
    if (!findCamera(session->gateway(), request, camera, exitCode))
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

kv::Factory::IFactoryCamera* flashAccess(const FoundCamera& camera)
{
    auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera.camera);
    if (!factory)
        report(QStringLiteral("Camera %1 gives no access to its flash.")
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

// Loads FILE with every check the update makes before it touches the flash, for the camera's
// model and geometry (left in *geometry, the model in *modelRead), with the loader's message on
// standard error when it refuses the file.
FirmwareImage loadFile(kv::Factory::IFactoryCamera* camera, const QString& file,
                       firmware::FlashGeometry* geometry = nullptr,
                       std::optional<std::int32_t>* modelRead = nullptr, bool readsFlash = false)
{
    FirmwareController controller;
    // The controller's messages name the file: printed with its control characters escaped.
    QObject::connect(&controller, &FirmwareController::message,
                     [&file](const QString& text) { say(printableNaming(text, file)); });
    controller.setCamera(camera);
    controller.setFileName(file.toUtf8().toStdString());
    // The model code decides the region, as in an update: only agreeing reads are trusted, and
    // a command that goes on to read the region also needs a flash of the size the code implies.
    firmware::FlashReader reader(camera);
    QString problem = firmware::modelUnreadableText();
    const std::optional<std::int32_t> model = !camera ? std::nullopt
        : readsFlash ? firmware::trustedCameraModel(camera, reader, &problem)
                     : FirmwareController::readCameraModel(camera);
    if (modelRead)
        *modelRead = model;
    if (camera && !model) {
        say(problem + QStringLiteral(" Nothing was changed."));
        return {};
    }
    FirmwareImage image = controller.loadFirmwareFile(model.value_or(0));
    if (geometry)
        *geometry = controller.flashGeometry();
    return image;
}

// The image a backup gives back to the camera `camera` of model `model`, with every check a
// restore makes against the camera; an empty image with the refusal otherwise.
FirmwareImage backupImage(const firmware::Backup& backup, const QString& path,
                          const FoundCamera& camera, std::int32_t model, QString& refusal)
{
    const firmware::BackupHeader& header = backup.header;
    const firmware::RegionLayout layout =
        firmware::regionLayout(firmware::flashGeometryForModel(model));
    if (header.model != model) {
        refusal = QStringLiteral("%1 is a backup of a model %2 camera (%3); camera "
                                 "%4 is model %5.")
                      .arg(printable(path))
                      .arg(header.model)
                      .arg(printable(header.serial), printable(camera.serial))
                      .arg(model);
        return FirmwareImage();
    }
    if (header.serial != camera.serial) {
        refusal = QStringLiteral("%1 is a backup of camera %2; this is camera %3.")
                      .arg(printable(path), printable(header.serial), printable(camera.serial));
        return FirmwareImage();
    }
    // The data itself must be the size of this camera's region, whatever the header says: a
    // longer one would not fit the region the update writes.
    const QString otherPart = QStringLiteral("%1 saved another part of the flash than this "
                                             "camera's update region.")
                                  .arg(printable(path));
    if (header.regionStart != layout.regionStart
        || header.regionLength != static_cast<std::uint32_t>(layout.regionSize)
        || backup.data.size() != layout.regionSize) {
        refusal = otherPart;
        return FirmwareImage();
    }
    QString problem;
    const std::optional<QByteArray> bytes = firmware::restorableImage(backup, &problem);
    if (!bytes) {
        refusal = printable(path) + QLatin1Char(' ') + problem + QLatin1Char('.');
        return FirmwareImage();
    }
    if (bytes->size() > layout.regionSize) {
        refusal = otherPart;
        return FirmwareImage();
    }
    FirmwareImage image;
    image.data.reset(new std::uint8_t[static_cast<std::size_t>(layout.regionSize)]());
    std::copy(bytes->cbegin(), bytes->cend(), image.data.get());
    image.length = bytes->size();
    return image;
}

} // namespace

int listCameras(const CommandOptions& options)
{
    const std::unique_ptr<SdkSession> session = startSdk();
    if (!session)
        return ExitSdkUnavailable;

    if (options.serials) {
        // As the cameras give them, for a program to read: a serial number may hold any
        // character but NUL, a newline or an escape sequence among them.
        QByteArray bytes;
        for (const FoundCamera& found : discoverCameras(session->gateway()))
            bytes += found.serial.toUtf8() + '\0';
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fflush(stdout);
        return ExitSuccess;
    }

    QJsonArray entries;
    QVector<QStringList> rows;
    for (const FoundCamera& found : discover(session->gateway())) {
        QJsonObject entry{{QStringLiteral("connection"), connectionName(found.connection)},
                          {QStringLiteral("index"), static_cast<int>(found.index)},
                          {QStringLiteral("serial"), found.serial},
                          {QStringLiteral("available"), found.available},
                          {QStringLiteral("model"), QJsonValue()},
                          {QStringLiteral("firmwareRevision"), QJsonValue()}};
        QString model = QStringLiteral("-");
        QString firmware = QStringLiteral("-");
        // A camera that says it is not available is asked nothing more, as the window asks it
        // nothing at all.
        if (found.available) {
            if (auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(found.camera)) {
                const std::int32_t code = factory->getCameraModel();
                entry[QStringLiteral("model")] = code;
                model = QString::number(code);
            }
            const std::uint32_t revision = firmwareRevision(found.camera);
            entry[QStringLiteral("firmwareRevision")] = static_cast<qint64>(revision);
            firmware = QString::number(revision);
        }
        entries.append(entry);
        // A space in a serial number is escaped too, so that every column is one word.
        QStringList row{connectionName(found.connection), QString::number(found.index),
                        printable(found.serial).replace(QLatin1Char(' '), QStringLiteral("\\x20")),
                        QStringLiteral("model ") + model, QStringLiteral("firmware ") + firmware};
        if (!found.available)
            row.append(QStringLiteral("unavailable"));
        rows.append(row);
    }
    if (InterruptGuard::requested())
        return InterruptGuard::exitCode();
    const QStringList lines = alignedColumns(rows);

    if (options.json) {
        writeJsonDocument(QJsonObject{{QStringLiteral("cameras"), entries}}, ExitSuccess);
    } else if (lines.isEmpty()) {
        writeLine(stderr, QStringLiteral("No cameras found"));
    } else {
        for (const QString& line : qAsConst(lines))
            writeLine(stdout, line);
    }
    return ExitSuccess;
}

int checkFirmwareFile(const QString& file, const CommandOptions& options)
{
    CommandResult result;
    result.command = QStringLiteral("check");
    current = &result;
    QByteArray bytes;
    if (!readGivenFile(file, bytes))
        return finishResult(options, result, ExitFailed, updateOutcomeName(UpdateOutcome::Refused));
    result.file = fileJson(file, bytes);
    // A backup is checked as restore checks it: against itself before any camera is asked, then
    // against the camera's model and region.
    std::optional<firmware::Backup> backup;
    if (bytes.startsWith(firmware::BackupMagic)) {
        QString problem;
        backup = firmware::parseBackup(bytes, &problem);
        if (!backup) {
            report(file + QLatin1Char(' ') + problem + QLatin1Char('.'));
            return finishResult(options, result, ExitFailed,
                                updateOutcomeName(UpdateOutcome::Refused));
        }
    }
    bool refused = false;
    const int code = withCamera(options.camera, [&](const FoundCamera& camera) -> int {
        auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera.camera);
        std::optional<std::int32_t> model;
        FirmwareImage image;
        if (backup) {
            if (factory)
                model = FirmwareController::readCameraModel(factory);
            QString refusal;
            if (!model)
                refusal = QStringLiteral("The camera's model could not be read reliably.");
            else
                image = backupImage(*backup, file, camera, *model, refusal);
            if (image.length == 0)
                report(refusal);
        } else {
            image = loadFile(factory, file, nullptr, &model);
        }
        result.camera = cameraJson(camera, model, firmwareRevision(camera.camera));
        if (image.length == 0) {
            refused = true;
            return ExitFailed;
        }
        tell(options, backup ? QStringLiteral("%1 passes every check for a restore to camera %2.")
                                   .arg(printable(file), printable(camera.serial))
                             : QStringLiteral("%1 passes every check for camera %2.")
                                   .arg(printable(file), printable(camera.serial)));
        return ExitSuccess;
    });
    return finishResult(options, result, code,
                        updateOutcomeName(code == ExitSuccess ? UpdateOutcome::Succeeded
                                          : refused           ? UpdateOutcome::Refused
                                                              : UpdateOutcome::Failed));
}

namespace {

int updateExitCode(UpdateOutcome outcome, RegionChange change)
{
    // A signal is passed on as the caller's death by it only while the camera is as it was; once
    // the old image is invalidated the exit code says what the camera boots, as for any failure.
    if (InterruptGuard::requested() && change != RegionChange::Invalidated
        && (outcome == UpdateOutcome::Cancelled || outcome == UpdateOutcome::Aborted))
        return InterruptGuard::exitCode();
    switch (outcome) {
    case UpdateOutcome::Succeeded: return ExitSuccess;
    case UpdateOutcome::ProtectionWarning: return ExitProtectionWarning;
    case UpdateOutcome::Failed:
    case UpdateOutcome::Cancelled:
        return change == RegionChange::Invalidated ? ExitInvalidated : ExitFailed;
    default: return ExitFailed;
    }
}

// The question before an update, with all the owner needs to be sure of it.
QString updateQuestion(const FoundCamera& camera, const FirmwareController& controller,
                       std::uint32_t revision, const QString& path, bool restore)
{
    const qint64 size = controller.lastImageSize();
    return QStringLiteral("Camera:   %1 on %2, model %3, firmware revision %4\n"
                          "%5%6, %7 bytes, SHA-256 %8...\n"
                          "Duration: about %9\n"
                          "Do not unplug the camera or let the computer sleep until the update "
                          "ends.\n")
               // All values at once: a serial or a file name that holds "%7" stays as it is.
               .arg(printable(camera.serial), connectionLabel(camera.connection),
                    QString::number(controller.lastCameraModel()), QString::number(revision),
                    restore ? QStringLiteral("Backup:   ") : QStringLiteral("File:     "),
                    printable(QFileInfo(path).fileName()), QString::number(size),
                    controller.lastImageSha256().left(16),
                    UpdateProgressClock::formatDuration(
                        expectedUpdateMs(controller.flashGeometry(), size,
                                         camera.connection == CameraConnection::Network)))
        + (restore ? QStringLiteral("Write the backup back into camera %1? [y/N]")
                   : QStringLiteral("Update camera %1 with this file? [y/N]"))
              .arg(printable(camera.serial));
}

// flash and restore: one update through the FirmwareSession, as the window runs it. For a
// restore, `backup` is the checked backup whose image the update writes.
int runUpdate(const QString& path, const CommandOptions& options,
              const std::optional<firmware::Backup>& backup, CommandResult& result)
{
    bool refusedByLock = false;
    const int code = withCamera(options.camera, [&](const FoundCamera& camera) -> int {
        FirmwareSession session;
        FirmwareController& controller = session.controller();
        session.sleepInhibitor = systemSleepInhibitor;
        session.callerHoldsLock = true;
        const std::uint32_t revision = firmwareRevision(camera.camera);

        ProgressLine line(stderr, ProgressLine::modeFor(stderr, options.quiet));
        FlashProgress progress(session, line);
        progress.setFileName(path);
        QObject::connect(&session, &FirmwareSession::notice, [&](const QString& text) {
            if (!options.quiet)
                line.line(text);
        });
        // A record missing from the history is said even with --quiet.
        QObject::connect(&session.recorder(), &UpdateRecorder::historyProblem,
                         [&](const QString& text) {
                             if (options.quiet)
                                 line.line(text);
                         });

        // A backup of unknown origin (restore --foreign) is said plainly before its question.
        const QString foreignLine = backup && !firmware::backupIsOwn(*backup, UpdateHistory())
            ? firmware::foreignBackupWarning(printable(camera.serial)) + QLatin1Char('\n')
            : QString();
        if (backup) {
            // The backup's own checks came before the camera was asked anything; these need the
            // camera's model, read as the update reads it.
            controller.loadImage = [&](std::int32_t model, QString& refusal) {
                FirmwareImage image = backupImage(*backup, path, camera, model, refusal);
                // Only what this program saved from the camera, unless the owner asks for data
                // of unknown origin.
                if (image.length > 0 && !options.foreign && !foreignLine.isEmpty()) {
                    refusal = firmware::foreignBackupRefusal(printable(path),
                                                             printable(camera.serial));
                    return FirmwareImage();
                }
                return image;
            };
        }
        if (!foreignLine.isEmpty() && options.foreign && options.yes)
            line.line(foreignLine.trimmed());
        // The controller asks once the file has passed every check and the flash status could be
        // read, before it lifts the protection. A signal before that point is a No.
        controller.askConfirmation = [&] {
            if (InterruptGuard::requested())
                return false;
            if (options.yes)
                return true;
            line.finish();
            return askOnTerminal(foreignLine + updateQuestion(camera, controller, revision, path,
                                                              backup.has_value()))
                .value_or(false);
        };

        // A signal stops the update as the window's Cancel does: at the next safe point, with the
        // protection restored. The controller serves the event loop throughout the run, and takes
        // the request only once it can honour it, so it is repeated until the run ends.
        QTimer interruptWatch;
        interruptWatch.setInterval(50);
        QObject::connect(&interruptWatch, &QTimer::timeout, &controller, [&controller] {
            if (InterruptGuard::requested())
                controller.cancel();
        });
        interruptWatch.start();

        // The history keeps the file's absolute path, so that status finds it from any folder.
        const UpdateOutcome outcome = session.run(camera.camera, camera.serial,
                                                  connectionName(camera.connection),
                                                  QFileInfo(path).absoluteFilePath());
        logStep(QStringLiteral("Update ended: %1, the update region %2")
                    .arg(updateOutcomeName(outcome), regionChangeName(controller.lastRegionChange())));
        progress.finish(outcome == UpdateOutcome::Succeeded);
        result.messages.append(progress.messages());
        const RegionChange change = controller.lastRegionChange();
        // The model code is known once the run trusted it: from an accepted file on.
        result.camera = cameraJson(camera,
                                   controller.lastImageSize() > 0
                                       ? std::optional<std::int32_t>(controller.lastCameraModel())
                                       : std::nullopt,
                                   revision);
        result.regionState = regionChangeName(change);
        result.outcome = updateOutcomeName(outcome);
        return updateExitCode(outcome, change);
    }, CameraUse::Flash, &refusedByLock);
    if (refusedByLock)
        result.outcome = updateOutcomeName(UpdateOutcome::Refused);
    return code;
}

} // namespace

int flashFirmware(const QString& file, const CommandOptions& options)
{
    const InterruptGuard interrupts;
    CommandResult result;
    result.command = QStringLiteral("flash");
    current = &result;
    QByteArray bytes;
    if (!readGivenFile(file, bytes))
        return finishResult(options, result, ExitFailed, updateOutcomeName(UpdateOutcome::Refused));
    result.file = fileJson(file, bytes);
    result.outcome = updateOutcomeName(UpdateOutcome::Failed);
    const int code = runUpdate(file, options, std::nullopt, result);
    return finishResult(options, result, code, result.outcome);
}

int restoreBackup(const QString& path, const CommandOptions& options)
{
    const InterruptGuard interrupts;
    CommandResult result;
    result.command = QStringLiteral("restore");
    current = &result;
    QByteArray bytes;
    if (!readGivenFile(path, bytes))
        return finishResult(options, result, ExitFailed, updateOutcomeName(UpdateOutcome::Refused));
    result.file = fileJson(path, bytes);
    // A damaged or cut backup is refused before any camera is asked anything.
    QString problem;
    const std::optional<firmware::Backup> backup = firmware::parseBackup(bytes, &problem);
    bytes.clear();
    if (!backup) {
        report(printable(path) + QLatin1Char(' ') + problem + QLatin1Char('.'));
        return finishResult(options, result, ExitFailed, updateOutcomeName(UpdateOutcome::Refused));
    }
    result.outcome = updateOutcomeName(UpdateOutcome::Failed);
    const int code = runUpdate(path, options, backup, result);
    return finishResult(options, result, code, result.outcome);
}

namespace {

// Compares the camera's flash from `start` with `expected` by the flash reader's discipline;
// says the first difference.
int compareFlash(firmware::FlashReader& reader, const FoundCamera& camera, std::uint32_t start,
                 const QByteArray& expected, const QString& name, const CommandOptions& options,
                 CommandResult& result)
{
    ProgressLine line(stderr, ProgressLine::modeFor(stderr, options.quiet));
    const firmware::FlashReader::Comparison compared = reader.compare(
        start, reinterpret_cast<const std::uint8_t*>(expected.constData()), expected.size(),
        [&](std::int64_t done) {
            line.show(QStringLiteral("Reading"), static_cast<int>(done * 100 / expected.size()));
            return !InterruptGuard::requested();
        });
    line.finish();
    switch (compared.result) {
    case firmware::FlashReader::Piece::Same:
        tell(options, QStringLiteral("Camera %1 holds %2.")
                          .arg(printable(camera.serial), printable(name)));
        return ExitSuccess;
    case firmware::FlashReader::Piece::Different:
        tell(options, QStringLiteral("Camera %1 differs from %2 at flash address %3: expected "
                                     "%4, found %5.")
                          .arg(printable(camera.serial), printable(name),
                               hexAddress(compared.address),
                               hexByte(compared.expected), hexByte(compared.found)));
        result.difference =
            QJsonObject{{QStringLiteral("address"), static_cast<qint64>(compared.address)},
                        {QStringLiteral("expected"), compared.expected},
                        {QStringLiteral("found"), compared.found}};
        return ExitFailed;
    case firmware::FlashReader::Piece::Failed: break;
    }
    if (reader.stopped()) {
        report(QStringLiteral("Interrupted."));
        return InterruptGuard::exitCode();
    }
    // The window's text for a read-back that fails.
    report(QStringLiteral("Failure to Validate - Download Error"));
    return ExitFailed;
}

} // namespace

int verifyFirmware(const QString& file, const CommandOptions& options)
{
    const InterruptGuard interrupts;
    CommandResult result;
    result.command = QStringLiteral("verify");
    current = &result;
    const QString path = file.isEmpty() ? options.image : file;
    QByteArray bytes;
    if (!readGivenFile(path, bytes))
        return finishResult(options, result, ExitFailed, updateOutcomeName(UpdateOutcome::Refused));
    result.file = fileJson(path, bytes);
    std::optional<firmware::Backup> backup;
    if (file.isEmpty()) {
        QString problem;
        backup = firmware::parseBackup(bytes, &problem);
        if (!backup) {
            report(printable(path) + QLatin1Char(' ') + problem + QLatin1Char('.'));
            return finishResult(options, result, ExitFailed,
                                updateOutcomeName(UpdateOutcome::Refused));
        }
    }
    bool refused = false;
    const int code = withCamera(options.camera, [&](const FoundCamera& camera) -> int {
        kv::Factory::IFactoryCamera* factory = flashAccess(camera);
        if (!factory)
            return ExitFailed;
        if (backup) {
            // The backup's model is compared before the flash is read at all; the flash's size
            // must then agree with the code.
            firmware::FlashReader reader(factory);
            const std::optional<std::int32_t> model = FirmwareController::readCameraModel(factory);
            result.camera = cameraJson(camera, model, firmwareRevision(camera.camera));
            if (!model) {
                say(firmware::modelUnreadableText());
                return ExitFailed;
            }
            const firmware::RegionLayout layout =
                firmware::regionLayout(firmware::flashGeometryForModel(*model));
            if (backup->header.model != *model
                || backup->header.regionStart != layout.regionStart
                || backup->header.regionLength != static_cast<std::uint32_t>(layout.regionSize)) {
                report(QStringLiteral("%1 is a backup of a model %2 camera (%3); camera %4 is "
                                      "model %5.")
                           .arg(printable(path))
                           .arg(backup->header.model)
                           .arg(printable(backup->header.serial), printable(camera.serial))
                           .arg(*model));
                refused = true;
                return ExitFailed;
            }
            switch (firmware::checkFlashSize(reader, layout.regionSize)) {
            case firmware::FlashSize::Agrees: break;
            case firmware::FlashSize::Larger: say(firmware::flashLargerText(*model)); return ExitFailed;
            case firmware::FlashSize::StartUnreadable:
                say(firmware::flashStartUnreadableText());
                return ExitFailed;
            }
            return compareFlash(reader, camera, layout.regionStart, backup->data, path, options,
                                result);
        }

        firmware::FlashGeometry geometry;
        std::optional<std::int32_t> model;
        const FirmwareImage image = loadFile(factory, path, &geometry, &model, true);
        result.camera = cameraJson(camera, model, firmwareRevision(camera.camera));
        if (image.length == 0) {
            refused = true;
            return ExitFailed;
        }
        const firmware::RegionLayout layout =
            firmware::regionLayout(geometry, image.data.get(), image.length);
        if (layout.dataOffset < 0) {
            say(QStringLiteral("Invalid firmware file - no synchronisation word found"));
            refused = true;
            return ExitFailed;
        }
        // What a successful update leaves at the head of the update region: the bytes it never
        // writes (still erased) up to the synchronisation word, the word, and the file after its
        // first synchronisation word.
        const std::uint32_t regionStart = layout.regionStart;
        QByteArray expected(static_cast<int>(layout.syncWordAddress - regionStart), '\xFF');
        expected.append(reinterpret_cast<const char*>(firmware::SyncWord),
                        sizeof firmware::SyncWord);
        expected.append(reinterpret_cast<const char*>(image.data.get()) + layout.dataOffset,
                        layout.dataLength);
        firmware::FlashReader reader(factory);
        return compareFlash(reader, camera, regionStart, expected, path, options, result);
    }, CameraUse::Flash);
    const UpdateOutcome outcome = code == ExitSuccess ? UpdateOutcome::Succeeded
        : refused                                     ? UpdateOutcome::Refused
        : code >= 128                                 ? UpdateOutcome::Cancelled
                                                      : UpdateOutcome::Failed;
    return finishResult(options, result, code, updateOutcomeName(outcome));
}

int backupFlash(const CommandOptions& options)
{
    const InterruptGuard interrupts;
    CommandResult result;
    result.command = QStringLiteral("backup");
    current = &result;
    const QString& output = options.output;
    const bool toStandardOutput = output == QLatin1String("-");
    const auto refuse = [&](const QString& text, int code) {
        report(text);
        return finishResult(options, result, code, updateOutcomeName(UpdateOutcome::Refused));
    };
    // Decided before the camera is asked anything.
    if (toStandardOutput && isTerminal(stdout))
        return refuse(QStringLiteral("A backup is binary data: give --output FILE, or send "
                                     "standard output to a file or a pipe."),
                      ExitUsage);
    if (!toStandardOutput) {
        const QFileInfo info(output);
        if (info.isDir())
            return refuse(QStringLiteral("%1 is a folder.").arg(printable(output)), ExitFailed);
        if (info.exists() && !options.force)
            return refuse(QStringLiteral("%1 exists: give --force to replace it.")
                              .arg(printable(output)),
                          ExitFailed);
        if (!info.absoluteDir().exists())
            return refuse(QStringLiteral("%1: the folder %2 does not exist.")
                              .arg(printable(output), printable(info.absolutePath())),
                          ExitFailed);
    }

    const int code = withCamera(options.camera, [&](const FoundCamera& camera) -> int {
        kv::Factory::IFactoryCamera* factory = flashAccess(camera);
        if (!factory)
            return ExitFailed;
        // A misread model code would save the wrong part of the flash under the right name.
        firmware::FlashReader reader(factory);
        QString problem;
        const std::optional<std::int32_t> model =
            firmware::trustedCameraModel(factory, reader, &problem);
        result.camera = cameraJson(camera, model, firmwareRevision(camera.camera));
        if (!model) {
            report(problem + QStringLiteral(" Nothing was saved."));
            return ExitFailed;
        }
        const firmware::RegionLayout layout =
            firmware::regionLayout(firmware::flashGeometryForModel(*model));

        QByteArray region;
        {
            ProgressLine line(stderr, ProgressLine::modeFor(stderr, options.quiet));
            const bool read =
                readRegion(reader, layout.regionStart, layout.regionSize, region, &line);
            line.finish();
            if (!read)
                return InterruptGuard::requested() ? InterruptGuard::exitCode() : int(ExitFailed);
        }
        const QByteArray bytes =
            firmware::backupBytes(camera.serial, *model, layout.regionStart, region);
        result.file = fileJson(output, bytes);
        if (toStandardOutput) {
            if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout)
                    != static_cast<std::size_t>(bytes.size())
                || std::fflush(stdout) != 0) {
                report(QStringLiteral("Could not write the backup to standard output."));
                return ExitFailed;
            }
        } else {
            // Written beside its final name and renamed over it only when complete, so that an
            // interrupted or failed backup never leaves a partial file under that name.
            QSaveFile saved(output);
            if (!saved.open(QIODevice::WriteOnly) || saved.write(bytes) != bytes.size()
                || !saved.commit()) {
                report(QStringLiteral("Could not write %1: %2")
                           .arg(printable(output), saved.errorString()));
                return ExitFailed;
            }
        }
        // The history holds the backup, so that restore knows it as this camera's own.
        const QString unrecorded = firmware::recordBackup(
            UpdateHistory(), camera.serial, *model, layout.regionStart, region,
            toStandardOutput ? output : QFileInfo(output).absoluteFilePath());
        if (!unrecorded.isEmpty())
            report(unrecorded);
        const QString done = QStringLiteral("Saved the update region of camera %1 (%2 bytes from "
                                            "flash address %3) to %4.")
                                 .arg(printable(camera.serial))
                                 .arg(layout.regionSize)
                                 .arg(hexAddress(layout.regionStart),
                                      toStandardOutput ? QStringLiteral("standard output")
                                                       : printable(output));
        if (toStandardOutput)
            say(done);
        else
            tell(options, done);
        return ExitSuccess;
    }, CameraUse::Flash);
    const UpdateOutcome outcome = code == ExitSuccess ? UpdateOutcome::Succeeded
        : code >= 128                                 ? UpdateOutcome::Cancelled
                                                      : UpdateOutcome::Failed;
    return finishResult(options, result, code, updateOutcomeName(outcome));
}

int showCameraInfo(const CommandOptions& options)
{
    return withCamera(options.camera, [&](const FoundCamera& camera) -> int {
        const CameraReadout readout = readCamera(camera.camera, camera.connection);
        // The region's head is read only when asked for, so that info's calls stay the window's;
        // the history tells an erased head after an update that did not finish from a new one.
        std::optional<firmware::RegionState> state;
        if (options.region) {
            // The model code as the update trusts it, not the one read for the record.
            state = readout.modelCode
                ? readBootState(kv::interfaceCast<kv::Factory::IFactoryCamera>(camera.camera),
                                camera.serial, statusRecords(UpdateHistory(), camera.serial))
                : firmware::RegionState::Unknown;
        }
        if (options.json) {
            QJsonObject object = cameraReadoutJson(readout);
            object.insert(QStringLiteral("updateRegion"),
                          state ? QJsonValue(regionStateName(*state)) : QJsonValue());
            writeJsonDocument(object, ExitSuccess);
        } else {
            writeText(stdout, printableLines(cameraReadoutText(readout)));
            if (state)
                writeLine(stdout, QStringLiteral("  Update Region: %1").arg(regionStateName(*state)));
        }
        return ExitSuccess;
    });
}

int saveTwin(const CommandOptions& options)
{
    const QString& output = options.output;
    const std::optional<TwinFlash> flash = twinFlashFromName(options.flash);
    if (!flash) {
        report(QStringLiteral("--flash takes none, region or all, not '%1'.")
                   .arg(printable(options.flash)));
        return ExitUsage;
    }
    if (output == QLatin1String("-")) {
        report(QStringLiteral("A twin is a scenario file beside its flash image: give --output "
                              "FILE."));
        return ExitUsage;
    }
    // An earlier twin (or anything else) under that name is kept unless --force says otherwise.
    const QStringList targets = *flash == TwinFlash::None
        ? QStringList{output}
        : QStringList{output, twinImagePath(output)};
    for (const QString& target : targets) {
        const QFileInfo info(target);
        if (info.isDir()) {
            report(QStringLiteral("%1 is a folder.").arg(printable(target)));
            return ExitFailed;
        }
        if (info.exists() && !options.force) {
            report(QStringLiteral("%1 exists: give --force to replace it.").arg(printable(target)));
            return ExitFailed;
        }
    }
    const InterruptGuard interrupts;
    return withCamera(options.camera, [&](const FoundCamera& camera) -> int {
        TwinOptions twinOptions;
        twinOptions.flash = *flash;
        twinOptions.programVersion = QCoreApplication::applicationVersion();
        twinOptions.sdkLibraryPath = sdkLibraryInUse;
        ProgressLine line(stderr, ProgressLine::modeFor(stderr, options.quiet));
        twinOptions.progress = [&](qint64 done, qint64 total) {
            line.show(QStringLiteral("Reading flash:"),
                      static_cast<int>(done * 100 / std::max<qint64>(total, 1)));
            return !InterruptGuard::requested();
        };
        const CameraTwin twin =
            captureCameraTwin(camera.camera, camera.connection, twinOptions, output);
        line.finish();
        if (InterruptGuard::requested())
            return InterruptGuard::exitCode();
        if (!twin.problem.isEmpty()) {
            report(twin.problem);
            return ExitFailed;
        }
        const QString problem = saveCameraTwin(twin, output);
        if (!problem.isEmpty()) {
            report(problem);
            return ExitFailed;
        }
        if (options.json) {
            writeJsonDocument(
                QJsonObject{{QStringLiteral("camera"), cameraJson(camera, std::nullopt,
                                                                  std::nullopt)},
                            {QStringLiteral("scenario"), QFileInfo(output).absoluteFilePath()},
                            {QStringLiteral("flashImage"),
                             twin.flashImage.isEmpty()
                                 ? QJsonValue()
                                 : QJsonValue(QFileInfo(twinImagePath(output)).absoluteFilePath())}},
                ExitSuccess);
            return ExitSuccess;
        }
        writeLine(stdout, twin.flashImage.isEmpty()
                              ? QStringLiteral("Saved the twin of camera %1 to %2.")
                                    .arg(printable(camera.serial), printable(output))
                              : QStringLiteral("Saved the twin of camera %1 to %2, its flash to %3.")
                                    .arg(printable(camera.serial), printable(output),
                                         printable(twinImagePath(output))));
        return ExitSuccess;
    }, *flash == TwinFlash::None ? CameraUse::Settings : CameraUse::Flash);
}

namespace {

bool protectionOn(const CameraStatus& status)
{
    return status.flashStatus && (*status.flashStatus & kv::Factory::FlashStatusProtected) != 0;
}

// 0 when the protection is on and the camera boots an image (or, never updated, its factory
// firmware as shipped); 7 when it needs attention; 1 when the flash status could not be read.
int statusExitCode(const CameraStatus& status)
{
    if (!status.flashStatus)
        return ExitFailed;
    const bool boots = status.region == firmware::RegionState::Bootable
        || status.region == firmware::RegionState::Empty;
    return protectionOn(status) && boots ? ExitSuccess : ExitNeedsAttention;
}

QString statusAttentionText(const CameraStatus& status)
{
    if (!protectionOn(status))
        return QStringLiteral("The flash protection of camera %1 is off: an earlier update did not "
                              "finish. Run the update again.")
            .arg(printable(status.serial));
    return QStringLiteral("Camera %1: %2")
        .arg(printable(status.serial), regionStateSentence(status.region));
}

QJsonObject cameraStatusJson(const FoundCamera& camera, const CameraStatus& status)
{
    QJsonValue lastUpdate;
    if (status.lastUpdate) {
        const UpdateRecord& record = *status.lastUpdate;
        lastUpdate = QJsonObject{
            {QStringLiteral("start"), record.start.toUTC().toString(Qt::ISODate)},
            {QStringLiteral("end"), record.end.isValid()
                                        ? QJsonValue(record.end.toUTC().toString(Qt::ISODate))
                                        : QJsonValue()},
            {QStringLiteral("outcome"), record.outcome},
            {QStringLiteral("file"), record.filePath},
            {QStringLiteral("sha256"), record.sha256}};
    }
    return QJsonObject{
        {QStringLiteral("camera"), cameraJson(camera, status.model, std::nullopt)},
        {QStringLiteral("protection"),
         !status.flashStatus ? QStringLiteral("unknown")
                             : protectionOn(status) ? QStringLiteral("on") : QStringLiteral("off")},
        {QStringLiteral("flashStatus"), status.flashStatus ? QJsonValue(*status.flashStatus)
                                                           : QJsonValue()},
        {QStringLiteral("updateRegion"), regionStateName(status.region)},
        {QStringLiteral("lastUpdate"), lastUpdate},
        {QStringLiteral("fileCheck"),
         QJsonObject{{QStringLiteral("result"), regionMatchName(status.match)},
                     {QStringLiteral("detail"), status.matchDetail.isEmpty()
                                                    ? QJsonValue()
                                                    : QJsonValue(status.matchDetail)}}}};
}

} // namespace

int showStatus(const CommandOptions& options)
{
    return withCamera(options.camera, [&](const FoundCamera& camera) -> int {
        if (!flashAccess(camera))
            return ExitFailed;
        const CameraStatus status = cameraStatus(camera.camera, camera.serial,
                                                 statusRecords(UpdateHistory(), camera.serial));
        if (!options.json)
            writeText(stdout, printableLines(cameraStatusText(status)));
        int code = statusExitCode(status);
        if (!status.flashStatus) {
            report(QStringLiteral("Could not read the flash status of camera %1: %2")
                       .arg(printable(camera.serial), status.flashStatusProblem));
        } else if (code == ExitNeedsAttention) {
            setErrorMessage(statusAttentionText(status));
        }
        if (options.json)
            writeJsonDocument(cameraStatusJson(camera, status), code);
        return code;
    }, CameraUse::Flash);
}

void closeInterruptedRuns(bool tell)
{
    const QVector<UpdateRecord> closed =
        UpdateHistory().markInterrupted([](const UpdateRecord& record) {
            return CameraLock::isHeldElsewhere(record.serial);
        });
    if (!tell)
        return;
    for (const UpdateRecord& record : closed)
        writeLine(stderr, printable(interruptedRunText(record)));
}

int writeSupportReport(const CommandOptions& options)
{
    const QString& output = options.output;
    // A report is wanted most when something is wrong: without the SDK it is still written, with
    // the reason in its activity section, and the exit code says that the SDK did not start.
    QString failure;
    const std::unique_ptr<SdkSession> session = SdkSession::start(failure);
    QVector<CameraReadout> cameras;
    if (session) {
        // The cameras as the window lists them: those that say they are available.
        for (const FoundCamera& found : discover(session->gateway())) {
            if (found.available)
                cameras.append(readCamera(found.camera, found.connection));
        }
    } else {
        report(failure);
        ActivityLog::instance().add(failure);
    }
    const SupportReportInput input =
        collectSupportReport(QStringLiteral("vozavi-cli"),
                             session ? session->libraryPath() : QString(), cameras);
    const QString text = supportReportText(input);

    const int code = session ? ExitSuccess : ExitSdkUnavailable;
    if (output.isEmpty()) {
        if (options.json)
            return writeJsonDocument(QJsonObject{{QStringLiteral("output"), QJsonValue()},
                                                 {QStringLiteral("report"), text}},
                                     code);
        writeText(stdout, text);
    } else {
        QSaveFile file(output);
        const QByteArray bytes = text.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
            || !file.commit()) {
            report(QStringLiteral("Could not save the support report to %1: %2")
                       .arg(printable(output), file.errorString()));
            return ExitFailed;
        }
        if (options.json)
            return writeJsonDocument(
                QJsonObject{{QStringLiteral("output"), QFileInfo(output).absoluteFilePath()},
                            {QStringLiteral("report"), QJsonValue()}},
                code);
        writeLine(stdout, QStringLiteral("Support report saved to %1.").arg(printable(output)));
    }
    return code;
}

int showHistory(const CommandOptions& options)
{
    // With -n, only the end of the history that holds those runs is read.
    const auto wanted = [&options](const UpdateRecord& record) {
        return options.camera.serial.isEmpty() || record.serial == options.camera.serial;
    };
    const UpdateHistory history;
    const QVector<UpdateRecord> records = options.count > 0
        ? history.newestRecords(options.count, wanted)
        : history.newestRecords(std::numeric_limits<int>::max(), wanted);
    if (options.json) {
        QJsonArray updates;
        for (const UpdateRecord& record : qAsConst(records))
            updates.append(updateRecordJson(record));
        return writeJsonDocument(QJsonObject{{QStringLiteral("updates"), updates}}, ExitSuccess);
    }
    if (records.isEmpty())
        writeLine(stderr, QStringLiteral("No firmware updates recorded."));
    QStringList texts;
    for (UpdateRecord record : qAsConst(records)) {
        // Each text the history holds, escaped as one line: a file name with a line break or an
        // escape sequence in it stays on its line and leaves the terminal as it was.
        record.serial = printable(record.serial);
        record.connection = printable(record.connection);
        record.filePath = printable(record.filePath);
        record.outcome = printable(record.outcome);
        record.sha256 = printable(record.sha256);
        record.run = printable(record.run);
        // One line per phase for people; --json keeps every percentage.
        record.messages = collapsePercentages(record.messages);
        for (QString& message : record.messages)
            message = printable(message);
        texts.append(updateRecordText(record));
    }
    writeText(stdout, texts.join(QLatin1Char('\n')));
    return ExitSuccess;
}
