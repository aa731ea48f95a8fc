// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"

#include "activitylog.h"
#include "cameralock.h"
#include "cameras.h"
#include "camerareadout.h"
#include "camerastatus.h"
#include "cameratwin.h"
#include "exitcode.h"
#include "fileversion.h"
#include "firmwarecontroller.h"
#include "firmwarefile.h"
#include "firmwaresession.h"
#include "flashprogress.h"
#include "sdk.h"
#include "sdksession.h"
#include "statusfiles.h"
#include "supportreport.h"
#include "systemsleep.h"
#include "terminal.h"
#include "updatehistory.h"
#include "updaterecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace {

void report(const QString& text)
{
    writeLine(stderr, text);
}

// The SDK, started for one command; null (with the reason on standard error) when it could not
// be.
std::unique_ptr<SdkSession> startSdk()
{
    QString failure;
    std::unique_ptr<SdkSession> session = SdkSession::start(failure);
    if (!session)
        report(QStringLiteral("vozavi-cli: ") + failure);
    return session;
}

// The camera a command works with, found as the window finds cameras and chosen by serial
// number; on failure `exitCode` says why (the reason is on standard error).
bool findCamera(kv::IGateway* gateway, const CameraRequest& request, FoundCamera& camera,
                int& exitCode)
{
    const CameraChoice choice =
        chooseCamera(discoverCameras(gateway), request.serial, {request.usb, request.network});
    if (choice.result != CameraChoice::Chosen) {
        report(choice.problem);
        exitCode = choice.result == CameraChoice::NotFound ? ExitNoCamera : ExitUsage;
        return false;
    }
    if (!choice.camera.available) {
        report(QStringLiteral("Camera %1 reports that it is not available.").arg(request.serial));
        exitCode = ExitFailed;
        return false;
    }
    camera = choice.camera;
    return true;
}

// Reads `length` bytes of flash from `address` in the largest pieces the SDK allows and hands
// each piece to `take` (address, bytes, count), which returns false to stop early. Returns false
// when a read fails (reported by `readFailed` with the address and the SDK's text) or the user
// interrupts, each with its line on standard error.
bool readFlash(kv::Factory::IFactoryCamera* camera, std::uint32_t address, std::int64_t length,
               const std::function<bool(std::uint32_t, const std::uint8_t*, int)>& take,
               const std::function<QString(std::uint32_t, const QString&)>& readFailed)
{
    std::uint8_t buffer[kv::Factory::FlashMaxRead] = {};
    while (length > 0) {
        if (InterruptGuard::requested()) {
            report(QStringLiteral("Interrupted."));
            return false;
        }
        const int count = static_cast<int>(std::min<std::int64_t>(kv::Factory::FlashMaxRead,
                                                                   length));
        const QString failure =
            resultText(camera->readFlash(static_cast<std::uint8_t>(count), address));
        if (!failure.isEmpty()) {
            report(readFailed(address, failure));
            return false;
        }
        camera->getFlashReadData(buffer);
        if (!take(address, buffer, count))
            return true;
        address += static_cast<std::uint32_t>(count);
        length -= count;
    }
    return true;
}

// Starts the SDK and finds the camera the command asks for, which is marked active while `work`
// runs with it; the exit code of the step that failed, or the one `work` returns.
int withCamera(const CameraRequest& request, const std::function<int(const FoundCamera&)>& work)
{
    const std::unique_ptr<SdkSession> session = startSdk();
    if (!session)
        return ExitSdkUnavailable;
    FoundCamera camera;
    int exitCode = ExitFailed;
    if (!findCamera(session->gateway(), request, camera, exitCode))
        return exitCode;
    const ActiveCamera active(camera.camera);
    return work(camera);
}

kv::Factory::IFactoryCamera* flashAccess(const FoundCamera& camera)
{
    auto* factory = dynamic_cast<kv::Factory::IFactoryCamera*>(camera.camera);
    if (!factory)
        report(QStringLiteral("Camera %1 gives no access to its flash.").arg(camera.serial));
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

// Loads FILE with every check the update makes before it touches the flash, for the camera's
// model and geometry (left in *geometry), with the loader's message on standard error when it
// refuses the file.
FirmwareImage loadFile(kv::Factory::IFactoryCamera* camera, const QString& file,
                       firmware::FlashGeometry* geometry = nullptr)
{
    FirmwareController controller;
    QObject::connect(&controller, &FirmwareController::message, &report);
    controller.setCamera(camera);
    controller.setFileName(file.toUtf8().toStdString());
    // The model code decides the region, as in an update: only agreeing reads are trusted.
    const std::optional<std::int32_t> model = FirmwareController::readCameraModel(camera);
    if (camera && !model) {
        report(QStringLiteral("The camera's model could not be read reliably. Nothing was "
                              "changed."));
        return {};
    }
    FirmwareImage image = controller.loadFirmwareFile(model.value_or(0));
    if (geometry)
        *geometry = controller.flashGeometry();
    return image;
}

// Takes the camera's lock for a command that reads or writes its flash; false, with the reason
// on standard error, when another program holds it: nothing is then sent to the flash.
bool lockCamera(CameraLock& lock)
{
    if (lock.tryLock())
        return true;
    report(lock.problem());
    return false;
}

int exitCodeOf(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::Succeeded: return ExitSuccess;
    case UpdateOutcome::ProtectionWarning: return ExitProtectionWarning;
    default: return ExitFailed;
    }
}

} // namespace

int listCameras(bool json)
{
    const std::unique_ptr<SdkSession> session = startSdk();
    if (!session)
        return ExitSdkUnavailable;

    QJsonArray entries;
    QStringList lines;
    for (const FoundCamera& found : discoverCameras(session->gateway())) {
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
            if (auto* factory = dynamic_cast<kv::Factory::IFactoryCamera*>(found.camera)) {
                const std::int32_t code = factory->getCameraModel();
                entry[QStringLiteral("model")] = code;
                model = QString::number(code);
            }
            resultText(found.camera->queryInfo());
            kv::CameraInfo info = {};
            found.camera->getCameraInfo(&info);
            entry[QStringLiteral("firmwareRevision")] = static_cast<qint64>(info.firmwareRevision);
            firmware = QString::number(info.firmwareRevision);
        }
        entries.append(entry);
        lines.append(QStringLiteral("%1  %2  %3  model %4  firmware %5%6")
                         .arg(connectionName(found.connection), -7)
                         .arg(found.index)
                         .arg(found.serial, model, firmware,
                              found.available ? QString() : QStringLiteral("  unavailable")));
    }

    if (json) {
        const QJsonObject document{{QStringLiteral("cameras"), entries}};
        writeText(stdout, QString::fromUtf8(QJsonDocument(document).toJson()));
    } else if (lines.isEmpty()) {
        report(QStringLiteral("No cameras found"));
    } else {
        for (const QString& line : qAsConst(lines))
            writeLine(stdout, line);
    }
    return ExitSuccess;
}

int checkFirmwareFile(const QString& file, const CameraRequest& request)
{
    return withCamera(request, [&](const FoundCamera& camera) {
        auto* factory = dynamic_cast<kv::Factory::IFactoryCamera*>(camera.camera);
        const FirmwareImage image = loadFile(factory, file);
        if (image.length == 0)
            return ExitFailed;
        writeLine(stdout, QStringLiteral("%1 passes every check for camera %2.")
                              .arg(file, camera.serial));
        return ExitSuccess;
    });
}

int flashFirmware(const QString& file, const CameraRequest& request, bool confirmed)
{
    return withCamera(request, [&](const FoundCamera& camera) {
        const InterruptGuard interrupts;

        FirmwareSession session;
        FirmwareController& controller = session.controller();
        session.sleepInhibitor = systemSleepInhibitor;
        QObject::connect(&session, &FirmwareSession::notice, &report);
        // The controller asks once the file has passed every check and the flash status could be
        // read, before it lifts the protection. Ctrl+C before that point is a No.
        controller.askConfirmation = [&] {
            if (InterruptGuard::requested())
                return false;
            return confirmed
                || askYesNo(QStringLiteral("Update %1 with %2? [y/N]").arg(camera.serial, file));
        };
        FlashProgress progress(session, stderr, isTerminal(stderr));

        // Ctrl+C stops the update as the window's Cancel does: at the next safe point, with the
        // protection restored. The controller serves the event loop throughout the run, and takes
        // the request only once it can honour it, so it is repeated until the run ends.
        QTimer interruptWatch;
        interruptWatch.setInterval(50);
        QObject::connect(&interruptWatch, &QTimer::timeout, &controller, [&controller] {
            if (InterruptGuard::requested())
                controller.cancel();
        });
        interruptWatch.start();

        const UpdateOutcome outcome =
            session.run(camera.camera, camera.serial, connectionName(camera.connection), file);
        progress.finish();
        return exitCodeOf(outcome);
    });
}

int verifyFirmware(const QString& file, const CameraRequest& request)
{
    return withCamera(request, [&](const FoundCamera& camera) {
        const InterruptGuard interrupts;

        kv::Factory::IFactoryCamera* factory = flashAccess(camera);
        if (!factory)
            return ExitFailed;
        CameraLock lock(camera.serial, connectionName(camera.connection));
        if (!lockCamera(lock))
            return ExitFailed;
        firmware::FlashGeometry geometry;
        const FirmwareImage image = loadFile(factory, file, &geometry);
        if (image.length == 0)
            return ExitFailed;
        const firmware::RegionLayout layout =
            firmware::regionLayout(geometry, image.data.get(), image.length);
        if (layout.dataOffset < 0) {
            report(QStringLiteral("Invalid firmware file - no synchronisation word found"));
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
        bool differs = false;
        const bool read = readFlash(
            factory, regionStart, expected.size(),
            [&](std::uint32_t address, const std::uint8_t* bytes, int count) {
                const auto* want =
                    reinterpret_cast<const std::uint8_t*>(expected.constData())
                    + (address - regionStart);
                for (int i = 0; i < count; ++i) {
                    if (bytes[i] != want[i]) {
                        writeLine(stdout,
                                  QStringLiteral("Camera %1 differs from %2 at flash address %3: "
                                                 "expected %4, found %5.")
                                      .arg(camera.serial, file,
                                           hexAddress(address + static_cast<std::uint32_t>(i)),
                                           hexByte(want[i]), hexByte(bytes[i])));
                        differs = true;
                        return false;
                    }
                }
                return true;
            },
            // The window's text for a read-back that fails.
            [](std::uint32_t, const QString&) {
                return QStringLiteral("Failure to Validate - Download Error");
            });
        if (!read || differs)
            return ExitFailed;
        writeLine(stdout, QStringLiteral("Camera %1 holds %2.").arg(camera.serial, file));
        return ExitSuccess;
    });
}

int backupFlash(const CameraRequest& request, const QString& output)
{
    return withCamera(request, [&](const FoundCamera& camera) {
        const InterruptGuard interrupts;

        kv::Factory::IFactoryCamera* factory = flashAccess(camera);
        if (!factory)
            return ExitFailed;
        CameraLock lock(camera.serial, connectionName(camera.connection));
        if (!lockCamera(lock))
            return ExitFailed;
        // A misread model code would save the wrong part of the flash under the right name.
        const std::optional<std::int32_t> model = FirmwareController::readCameraModel(factory);
        if (!model) {
            report(QStringLiteral("The camera's model could not be read reliably. Nothing was "
                                  "saved."));
            return ExitFailed;
        }
        const firmware::RegionLayout layout =
            firmware::regionLayout(firmware::flashGeometryForModel(*model));

        // Written beside its final name and renamed over it only when complete, so that an
        // interrupted or failed backup never leaves a partial file under that name.
        QSaveFile saved(output);
        if (!saved.open(QIODevice::WriteOnly)) {
            report(QStringLiteral("Could not write %1: %2").arg(output, saved.errorString()));
            return ExitFailed;
        }
        const std::uint32_t regionStart = layout.regionStart;
        const bool read = readFlash(
            factory, regionStart, layout.regionSize,
            [&](std::uint32_t, const std::uint8_t* bytes, int count) {
                return saved.write(reinterpret_cast<const char*>(bytes), count) == count;
            },
            [](std::uint32_t address, const QString& failure) {
                return QStringLiteral("Could not read the camera's flash at address %1: %2")
                    .arg(hexAddress(address), failure);
            });
        if (!read) {
            saved.cancelWriting();
            return ExitFailed;
        }
        if (!saved.commit()) {
            report(QStringLiteral("Could not write %1: %2").arg(output, saved.errorString()));
            return ExitFailed;
        }
        writeLine(stdout, QStringLiteral("Saved the update region of camera %1 (%2 bytes from "
                                         "flash address %3) to %4.")
                              .arg(camera.serial)
                              .arg(layout.regionSize)
                              .arg(hexAddress(regionStart), output));
        return ExitSuccess;
    });
}

int showCameraInfo(const CameraRequest& request, bool json, bool region)
{
    return withCamera(request, [&](const FoundCamera& camera) {
        const CameraReadout readout = readCamera(camera.camera, camera.connection);
        // The region's head is read only when asked for, so that info's calls stay the window's;
        // the history tells an erased head after an update that did not finish from a new one.
        std::optional<firmware::RegionState> state;
        if (region) {
            state = readout.modelCode
                ? bootState(readRegionState(
                                dynamic_cast<kv::Factory::IFactoryCamera*>(camera.camera),
                                *readout.modelCode),
                            lastUpdateOf(UpdateHistory().read(), camera.serial))
                : firmware::RegionState::Unknown;
        }
        if (json) {
            QJsonObject object = cameraReadoutJson(readout);
            if (state)
                object.insert(QStringLiteral("updateRegion"), regionStateName(*state));
            writeText(stdout, QString::fromUtf8(QJsonDocument(object).toJson()));
        } else {
            writeText(stdout, cameraReadoutText(readout));
            if (state)
                writeLine(stdout, QStringLiteral("  Update Region: %1").arg(regionStateName(*state)));
        }
        return ExitSuccess;
    });
}

int saveTwin(const CameraRequest& request, const QString& output, const QString& flashName,
             bool force)
{
    const std::optional<TwinFlash> flash = twinFlashFromName(flashName);
    if (!flash) {
        report(QStringLiteral("vozavi-cli: --flash takes none, region or all, not '%1'.")
                   .arg(flashName));
        return ExitUsage;
    }
    // An earlier twin (or anything else) under that name is kept unless --force says otherwise.
    const QStringList targets = *flash == TwinFlash::None
        ? QStringList{output}
        : QStringList{output, twinImagePath(output)};
    if (!force) {
        for (const QString& target : targets) {
            if (QFileInfo::exists(target)) {
                report(QStringLiteral("%1 exists already; give --force to replace it.")
                           .arg(target));
                return ExitFailed;
            }
        }
    }
    const std::unique_ptr<SdkSession> session = startSdk();
    if (!session)
        return ExitSdkUnavailable;
    FoundCamera camera;
    int exitCode = ExitFailed;
    if (!findCamera(session->gateway(), request, camera, exitCode))
        return exitCode;
    const InterruptGuard interrupts;
    // Reading the flash is a flash operation like a backup: not while another program updates
    // the camera, whose read-back the reads would share the camera with.
    CameraLock lock(camera.serial, connectionName(camera.connection));
    if (*flash != TwinFlash::None && !lockCamera(lock))
        return ExitFailed;

    TwinOptions options;
    options.flash = *flash;
    options.programVersion = QCoreApplication::applicationVersion();
    options.sdkLibraryPath = session->libraryPath();
    const bool terminal = isTerminal(stderr);
    int shown = -1;
    options.progress = [&](qint64 done, qint64 total) {
        const int percent = static_cast<int>(done * 100 / std::max<qint64>(total, 1));
        if (percent != shown && (terminal || percent % 10 == 0)) {
            shown = percent;
            const QString line = QStringLiteral("Reading flash: %1%").arg(percent);
            if (terminal)
                writeText(stderr, QStringLiteral("\r") + line);
            else
                writeLine(stderr, line);
        }
        return !InterruptGuard::requested();
    };
    const CameraTwin twin =
        captureCameraTwin(camera.camera, camera.connection, options, output);
    if (terminal && shown >= 0)
        writeText(stderr, QStringLiteral("\n"));
    if (!twin.problem.isEmpty()) {
        report(twin.problem);
        return ExitFailed;
    }
    const QString problem = saveCameraTwin(twin, output);
    if (!problem.isEmpty()) {
        report(problem);
        return ExitFailed;
    }
    writeLine(stdout, twin.flashImage.isEmpty()
                          ? QStringLiteral("Saved the twin of camera %1 to %2.")
                                .arg(camera.serial, output)
                          : QStringLiteral("Saved the twin of camera %1 to %2, its flash to %3.")
                                .arg(camera.serial, output, twinImagePath(output)));
    return ExitSuccess;
}


int showStatus(const CameraRequest& request)
{
    return withCamera(request, [&](const FoundCamera& camera) {
        if (!flashAccess(camera))
            return ExitFailed;
        // The comparison with the last update's file reads the region as verify does.
        CameraLock lock(camera.serial, connectionName(camera.connection));
        if (!lockCamera(lock))
            return ExitFailed;
        const CameraStatus status =
            cameraStatus(camera.camera, camera.serial, UpdateHistory().read());
        writeText(stdout, cameraStatusText(status));
        if (!status.flashStatus) {
            report(QStringLiteral("Could not read the flash status of camera %1: %2")
                       .arg(camera.serial, status.flashStatusProblem));
            return ExitFailed;
        }
        return ExitSuccess;
    });
}

void closeInterruptedRuns(bool tell)
{
    const QVector<UpdateRecord> closed =
        UpdateHistory().markInterrupted([](const UpdateRecord& record) {
            return CameraLock::isHeldElsewhere(record.serial, record.connection);
        });
    if (!tell)
        return;
    for (const UpdateRecord& record : closed)
        report(interruptedRunText(record));
}

int writeSupportReport(const QString& output)
{
    SupportReportInput input;
    input.created = QDateTime::currentDateTime();
    input.programVersion = QCoreApplication::applicationVersion();
    input.driverVersion =
        QString::fromStdString(fileVersionString(systemFolder() + "\\kvapi.dll"));
    input.statusRows = installedStatusRows();

    // A report is wanted most when something is wrong: without the SDK it is still written, with
    // the reason in its activity section, and the exit code says that the SDK did not start.
    QString failure;
    const std::unique_ptr<SdkSession> session = SdkSession::start(failure);
    if (session) {
        input.sdkLibraryPath = session->libraryPath();
        input.sdkLibraryVersion =
            QString::fromStdString(fileVersionString(input.sdkLibraryPath.toStdString()));
        // The cameras as the window lists them: those that say they are available.
        for (const FoundCamera& found : discoverCameras(session->gateway())) {
            if (found.available)
                input.cameras.append(readCamera(found.camera, found.connection));
        }
    } else {
        report(QStringLiteral("vozavi-cli: ") + failure);
        ActivityLog::instance().add(failure);
    }
    input.history = UpdateHistory().lastRecords(SupportReportHistoryRecords);
    input.activity = ActivityLog::instance().entries();
    const QString text = supportReportText(input);

    if (output.isEmpty()) {
        writeText(stdout, text);
    } else {
        QSaveFile file(output);
        const QByteArray bytes = text.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
            || !file.commit()) {
            report(QStringLiteral("Could not save the support report to %1: %2")
                       .arg(output, file.errorString()));
            return ExitFailed;
        }
        writeLine(stdout, QStringLiteral("Support report saved to %1.").arg(output));
    }
    return session ? ExitSuccess : ExitSdkUnavailable;
}

int showHistory(bool json)
{
    const QVector<UpdateRecord> records = UpdateHistory().read();
    if (json) {
        QJsonArray updates;
        for (const UpdateRecord& record : records)
            updates.append(updateRecordJson(record));
        const QJsonObject document{{QStringLiteral("updates"), updates}};
        writeText(stdout, QString::fromUtf8(QJsonDocument(document).toJson()));
        return ExitSuccess;
    }
    if (records.isEmpty())
        report(QStringLiteral("No firmware updates recorded."));
    QStringList texts;
    for (const UpdateRecord& record : records)
        texts.append(updateRecordText(record));
    writeText(stdout, texts.join(QLatin1Char('\n')));
    return ExitSuccess;
}
