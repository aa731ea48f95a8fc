// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/camerastatus.h"

#include "firmware/firmwarecontroller.h"
#include "firmware/firmwareimage.h"
#include "firmware/flashbackup.h"
#include "firmware/flashreader.h"
#include "sdk/sdk.h"

#include <QCryptographicHash>

#include <algorithm>

QString regionStateName(firmware::RegionState state)
{
    switch (state) {
    case firmware::RegionState::Bootable: return QStringLiteral("bootable");
    case firmware::RegionState::Empty: return QStringLiteral("empty");
    case firmware::RegionState::Invalidated: return QStringLiteral("invalidated");
    case firmware::RegionState::Unknown: break;
    }
    return QStringLiteral("unknown");
}

QString regionStateSentence(firmware::RegionState state)
{
    switch (state) {
    case firmware::RegionState::Bootable: return QStringLiteral("The camera boots its update image.");
    case firmware::RegionState::Empty:
        return QStringLiteral("The camera boots its factory firmware (no update image).");
    case firmware::RegionState::Invalidated:
        return QStringLiteral("The camera boots its factory firmware: the last update did not "
                              "finish.");
    case firmware::RegionState::Unknown: break;
    }
    return QStringLiteral("Which firmware the camera boots could not be read.");
}

firmware::RegionState readRegionState(kv::Factory::IFactoryCamera* camera, std::int32_t model)
{
    if (!camera)
        return firmware::RegionState::Unknown;
    firmware::FlashReader reader(camera);
    return readRegionState(reader, model);
}

// The update region begins where the model's image size ends, so its head is read at that offset:
// with an image size of 0x100000, RegionHeadSize bytes are read from flash address 0x100000. A
// non-empty text from read means the read failed, and the state is then Unknown rather than a
// classification of the buffer.
firmware::RegionState readRegionState(firmware::FlashReader& reader, std::int32_t model)
{
    const auto regionStart =
        static_cast<std::uint32_t>(firmware::flashGeometryForModel(model).imageSize);
    std::uint8_t data[firmware::RegionHeadSize] = {};
    if (!reader.read(regionStart, firmware::RegionHeadSize, data).isEmpty())
        return firmware::RegionState::Unknown;
    return firmware::regionStateOfHead(data);
}

bool runReachedFlash(const UpdateRecord& record)
{
    return record.reachedFlash();
}

// Asks the history for only the serial's newest run that reached flash. The vector holds that one
// record or none, which lastUpdateOf then finds again.
QVector<UpdateRecord> statusRecords(const UpdateHistory& history, const QString& serial)
{
    const std::optional<UpdateRecord> last = history.lastFlashRunOf(serial);
    return last ? QVector<UpdateRecord>{*last} : QVector<UpdateRecord>();
}

std::optional<UpdateRecord> lastUpdateOf(const QVector<UpdateRecord>& history,
                                         const QString& serial)
{
    // Walks from the newest record backwards, so the first hit is the last run of this serial that
    // reached flash. Records of other serials, and runs that never touched the flash, are passed
    // over: for serial A in [A succeeded, B, A refused at the question], the first A record is
    // returned.
    for (auto record = history.crbegin(); record != history.crend(); ++record) {
        if (record->serial == serial && runReachedFlash(*record))
            return *record;
    }
    return std::nullopt;
}

firmware::RegionState bootState(firmware::RegionState head,
                                const std::optional<UpdateRecord>& lastUpdate)
{
    // Only an Empty head is reread. When a last update is recorded and its outcome text is not the
    // Succeeded name, the erase happened but the write did not finish, so it is Invalidated.
    // Bootable, Invalidated and Unknown heads, and an Empty head with no update or a successful
    // one, are returned unchanged.
    if (head == firmware::RegionState::Empty && lastUpdate
        && lastUpdate->outcome != updateOutcomeName(UpdateOutcome::Succeeded))
        return firmware::RegionState::Invalidated;
    return head;
}

firmware::RegionState readBootState(kv::Factory::IFactoryCamera* camera, const QString& serial,
                                    const QVector<UpdateRecord>& history)
{
    if (!camera)
        return firmware::RegionState::Unknown;
    // A misread model code would look at the wrong part of the flash.
    firmware::FlashReader reader(camera);
    // The model is read through the same reader that then reads the head, and no problem text is
    // asked for. Without a trusted model the state is Unknown and the flash is not read.
    const std::optional<std::int32_t> model =
        firmware::trustedCameraModel(camera, reader, nullptr);
    if (!model)
        return firmware::RegionState::Unknown;
    return bootState(readRegionState(reader, *model), lastUpdateOf(history, serial));
}

QString regionMatchName(RegionMatch match)
{
    switch (match) {
    case RegionMatch::NoUpdate: return QStringLiteral("no-update");
    case RegionMatch::FileMissing: return QStringLiteral("file-missing");
    case RegionMatch::FileChanged: return QStringLiteral("file-changed");
    case RegionMatch::FileRefused: return QStringLiteral("file-refused");
    case RegionMatch::Matches: return QStringLiteral("matches");
    case RegionMatch::Differs: return QStringLiteral("differs");
    case RegionMatch::ReadFailed: break;
    }
    return QStringLiteral("read-failed");
}

RegionMatch compareRegionWithFile(kv::Factory::IFactoryCamera* camera, std::int32_t model,
                                  const QString& file, QString* detail)
{
    return compareRegionWithImage(camera, model, FirmwareImageSource::file(file), detail);
}

RegionMatch compareRegionWithImage(kv::Factory::IFactoryCamera* camera, std::int32_t model,
                                   const FirmwareImageSource& source, QString* detail)
{
    // Writes only when the caller passed a detail pointer, so callers passing nullptr still get
    // the result.
    const auto say = [detail](const QString& text) {
        if (detail)
            *detail = text;
    };
    ImageRefusal refusal;
    // The source runs the update's checks for this model. A zero-length image means it refused,
    // and the refusal's English text becomes the detail.
    const FirmwareImage image = source.imageFor(model, QString(), &refusal);
    if (image.length == 0) {
        say(refusal.english);
        return RegionMatch::FileRefused;
    }
    // The offset just past the file's first synchronisation word; negative when the file has none.
    const std::int32_t afterSync = firmware::configurationStart(image.data.get(), image.length);
    if (afterSync < 0) {
        say(QStringLiteral("Invalid firmware file - no synchronisation word found"));
        return RegionMatch::FileRefused;
    }
    // What a successful update leaves at the head of the region: four bytes it never writes,
    // the synchronisation word, and the file after its first synchronisation word.
    QByteArray expected(4, '\xFF');
    // Expected layout, worked: for a 1000-byte file whose first synchronisation word ends at
    // offset 40, expected holds 4 erased bytes, then the synchronisation word, then the file's
    // last 960 bytes.
    expected.append(reinterpret_cast<const char*>(firmware::SyncWord), sizeof firmware::SyncWord);
    expected.append(reinterpret_cast<const char*>(image.data.get()) + afterSync,
                    image.length - afterSync);

    const auto regionStart =
        static_cast<std::uint32_t>(firmware::flashGeometryForModel(model).imageSize);
    return compareRegionWithBytes(camera, regionStart, expected, detail);
}

RegionMatch compareRegionWithBytes(kv::Factory::IFactoryCamera* camera, std::uint32_t regionStart,
                                   const QByteArray& expected, QString* detail)
{
    const auto say = [detail](const QString& text) {
        if (detail)
            *detail = text;
    };
    firmware::FlashReader reader(camera);
    // Reads the flash from regionStart for expected.size() bytes and reports Same, Different with
    // the first differing address, or Failed with a failure text.
    const firmware::FlashReader::Comparison compared = reader.compare(
        regionStart, reinterpret_cast<const std::uint8_t*>(expected.constData()),
        expected.size());
    switch (compared.result) {
    case firmware::FlashReader::Piece::Same: return RegionMatch::Matches;
    case firmware::FlashReader::Piece::Different:
        // The address is shown as eight upper-case hex digits: 0x1A2B becomes 0x00001A2B.
        say(QStringLiteral("first difference at flash address 0x%1")
                .arg(QString::number(compared.address, 16)
                         .toUpper()
                         .rightJustified(8, QLatin1Char('0'))));
        return RegionMatch::Differs;
    // Failed, and any value outside the three enumerators, falls out of the switch to ReadFailed
    // with the reader's failure text as the detail.
    case firmware::FlashReader::Piece::Failed: break;
    }
    say(compared.failure);
    return RegionMatch::ReadFailed;
}

CameraStatus cameraStatus(kv::ICamera* camera, const QString& serial,
                          const QVector<UpdateRecord>& history)
{
    CameraStatus status;
    status.serial = serial;
    // Set before any camera access, so a camera without the factory interface still reports its
    // history. It then keeps no flash status, no model, Unknown head and region, and match
    // NoUpdate.
    status.lastUpdate = lastUpdateOf(history, serial);
    auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera);
    if (!factory)
        return status;
    // An empty result text means the status read succeeded. Only then is the register value
    // fetched.
    status.flashStatusProblem = resultText(factory->readFlashStatus());
    if (status.flashStatusProblem.isEmpty())
        status.flashStatus = factory->getFlashStatus();
    // A misread model code would look at the wrong part of the flash.
    firmware::FlashReader reader(factory);
    QString problem;
    // When the model cannot be trusted, its reason goes into matchDetail. The match stays NoUpdate
    // and nothing further is read.
    status.model = firmware::trustedCameraModel(factory, reader, &problem);
    if (!status.model) {
        status.matchDetail = problem;
        return status;
    }
    // head keeps the raw reading. region is what bootState makes of it with the history, which is
    // what the text shows.
    status.head = readRegionState(reader, *status.model);
    status.region = bootState(status.head, status.lastUpdate);
    if (!status.lastUpdate)
        return status;

    const QString file = status.lastUpdate->filePath;
    const FirmwareImageSource source = FirmwareImageSource::file(file);
    // Any failure to open the recorded file, whatever its cause, counts as FileMissing.
    if (source.opening() != FileOpening::Opened) {
        status.match = RegionMatch::FileMissing;
        return status;
    }
    // A restored backup: the history holds the SHA-256 of the image it gave back, which is what
    // the region is compared with.
    if (source.bytes().startsWith(firmware::BackupMagic)) {
        // The backup is parsed and its restorable image taken. The image's SHA-256, which toHex
        // gives in lower case, must equal the recorded hash lowered. A parse failure, a missing
        // image or a different hash each give FileChanged.
        const std::optional<firmware::Backup> backup = firmware::parseBackup(source.bytes());
        const std::optional<QByteArray> image =
            backup ? firmware::restorableImage(*backup) : std::nullopt;
        if (!image
            || QString::fromLatin1(QCryptographicHash::hash(*image, QCryptographicHash::Sha256)
                                       .toHex())
                   != status.lastUpdate->sha256.toLower()) {
            status.match = RegionMatch::FileChanged;
            return status;
        }
        // The backup's header names its own region start, used here instead of the model's
        // geometry.
        status.match = compareRegionWithBytes(factory, backup->header.regionStart, *image,
                                              &status.matchDetail);
        return status;
    }
    // For an ordinary file, the source's hash is compared with the recorded one in lower case.
    if (source.sha256() != status.lastUpdate->sha256.toLower()) {
        status.match = RegionMatch::FileChanged;
        return status;
    }
    // compareRegionWithImage reruns the update's checks for this model, so a file that no longer
    // passes them gives FileRefused here.
    status.match = compareRegionWithImage(factory, *status.model, source, &status.matchDetail);
    return status;
}

QString cameraStatusText(const CameraStatus& status)
{
    QString text;
    if (status.flashStatus) {
        // Every update restores the protection on its way out: a flash found without it was
        // left so by an update that did not finish.
        const bool protectedFlash = (*status.flashStatus & kv::Factory::FlashStatusProtected) != 0;
        // The register is shown as at least two upper-case hex digits: a status of 5 prints as
        // "05".
        text += QStringLiteral("Flash protection: %1 (status 0x%2)\n")
                    .arg(protectedFlash ? QStringLiteral("on")
                                        : QStringLiteral("off - an earlier update did not finish"),
                         QString::number(*status.flashStatus, 16)
                             .toUpper()
                             .rightJustified(2, QLatin1Char('0')));
    } else {
        text += QStringLiteral("Flash protection: unknown - the status could not be read: %1\n")
                    .arg(status.flashStatusProblem);
    }
    // The region line shows the boot state, not the raw head: an erased head after an unfinished
    // update reads "invalidated".
    text += QStringLiteral("Update region: %1 (%2)\n")
                .arg(regionStateName(status.region), regionStateSentence(status.region));
    // With no recorded update, the "File matches" line is left out.
    if (!status.lastUpdate) {
        text += QStringLiteral("Last update: none recorded\n");
        return text;
    }
    const UpdateRecord& record = *status.lastUpdate;
    // The start time is written in UTC, ISO format, whatever its zone in the record.
    text += QStringLiteral("Last update: %1, %2, %3\n")
                .arg(record.start.toUTC().toString(Qt::ISODate), record.outcome, record.filePath);
    QString match;
    // The three cases that carry a reason (refused, differs, read failed) add matchDetail to their
    // text.
    switch (status.match) {
    case RegionMatch::NoUpdate: match = QStringLiteral("not compared"); break;
    case RegionMatch::FileMissing: match = QStringLiteral("not compared: the file is gone"); break;
    case RegionMatch::FileChanged:
        match = QStringLiteral("not compared: the file changed since the update");
        break;
    case RegionMatch::FileRefused:
        match = QStringLiteral("not compared: ") + status.matchDetail;
        break;
    case RegionMatch::Matches: match = QStringLiteral("the update region holds this file"); break;
    case RegionMatch::Differs:
        match = QStringLiteral("the update region does not hold this file (%1)")
                    .arg(status.matchDetail);
        break;
    case RegionMatch::ReadFailed:
        match = QStringLiteral("the flash could not be read: ") + status.matchDetail;
        break;
    }
    text += QStringLiteral("File matches: %1\n").arg(match);
    return text;
}
