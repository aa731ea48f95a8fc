// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/updatehistory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <iterator>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace {

const QString HistoryFileName = QStringLiteral("update-history.jsonl");

QString utcText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime utcFromText(const QString& text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : time;
}

// The lines of a history file's bytes, without their line feeds; a last line without one is
// included (it may be cut short, which the caller's parse finds out).
QList<QByteArray> linesOf(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::optional<UpdateRecord> recordOfLine(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return updateRecordFromJson(document.object());
}

// The records of a history file's bytes: a run's latest line stands in the place of its first.
QVector<UpdateRecord> recordsOf(const QByteArray& bytes)
{
    QVector<UpdateRecord> records;
    QHash<QString, int> runs;
    const auto lines = linesOf(bytes);
    for (const QByteArray& line : lines) {
        std::optional<UpdateRecord> record = recordOfLine(line);
        if (!record)
            continue;
        if (!record->run.isEmpty()) {
            const auto seen = runs.constFind(record->run);
            if (seen != runs.constEnd()) {
                records[*seen] = std::move(*record);
                continue;
            }
            runs.insert(record->run, records.size());
        }
        records.append(std::move(*record));
    }
    return records;
}

// Opens the history (or a file beside it) without ever waiting and without following a link:
// anything but an ordinary file is refused, so that a FIFO put at its path cannot hang the program
// and a link cannot send its lines elsewhere. `mode` is ReadOnly, or ReadWrite | Append (the file
// is created when missing). False, with the reason, when it could not be opened.
bool openOrdinary(QFile& file, QIODevice::OpenMode mode, QString* reason)
{
    const auto fail = [&](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };
    const QString path = file.fileName();
#if defined(Q_OS_UNIX)
    // Checked on what was opened, not by a look at the path first: the path may change between
    // the look and the open.
    const bool writes = (mode & QIODevice::WriteOnly) != 0;
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK
                    | (writes ? O_RDWR | O_APPEND | O_CREAT : O_RDONLY);
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0) {
        const int code = errno;
        if (code == ELOOP)
            return fail(QStringLiteral("%1 is a symbolic link, not an ordinary file").arg(path));
        if (code == ENXIO || code == EISDIR)
            return fail(QStringLiteral("%1 is not an ordinary file").arg(path));
        return fail(QStringLiteral("cannot open %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(code))));
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("%1 is not an ordinary file").arg(path));
    }
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
#else
    const QFileInfo info(path);
    if (info.isSymLink())
        return fail(QStringLiteral("%1 is a symbolic link, not an ordinary file").arg(path));
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("%1 is not an ordinary file").arg(path));
    if (!file.open(mode))
        return fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    return true;
#endif
}

QByteArray readAllOf(const QString& path)
{
    QFile file(path);
    return openOrdinary(file, QIODevice::ReadOnly, nullptr) ? file.readAll() : QByteArray();
}

// Hands `take` the whole lines of the history's last `limit` bytes (all of it when negative),
// newest first, until it returns false. Reads backwards in pieces, so that the newest records of
// a large history cost what they take, not what the file holds. A line cut by the limit is left
// out.
void forEachLineFromEnd(const QString& path, qint64 limit,
                        const std::function<bool(const QByteArray&)>& take)
{
    constexpr qint64 Piece = 64 * 1024;
    QFile file(path);
    if (!openOrdinary(file, QIODevice::ReadOnly, nullptr))
        return;
    const qint64 size = file.size();
    const qint64 floor = limit < 0 ? 0 : std::max<qint64>(0, size - limit);
    qint64 position = size;
    QByteArray carried;   // the start of a line whose beginning is not read yet
    while (position > floor) {
        const qint64 length = std::min(Piece, position - floor);
        position -= length;
        if (!file.seek(position))
            return;
        QByteArray buffer = file.read(length);
        if (buffer.size() != length)
            return;
        buffer += carried;
        int end = buffer.size();
        while (end > 0) {
            const int newline = buffer.lastIndexOf('\n', end - 1);
            if (newline < 0)
                break;
            const QByteArray line = buffer.mid(newline + 1, end - newline - 1);
            if (!line.isEmpty() && !take(line))
                return;
            end = newline;
        }
        carried = buffer.left(end);
    }
    if (floor == 0 && !carried.isEmpty())
        take(carried);
}

// Writers of the history hold this lock for the length of one write (or one start-up check), for
// at most the caller's wait. A holder that died leaves a lock the next writer takes over.
class HistoryLock {
public:
    HistoryLock(const QString& path, int waitMs) : file_(path)
    {
        // A lock path that is not an ordinary file would make the lock read a FIFO or a folder.
        const QFileInfo info(path);
        if (info.isSymLink() || (info.exists() && !info.isFile())) {
            problem_ = QStringLiteral("%1 is not an ordinary file").arg(path);
            return;
        }
        locked_ = file_.tryLock(waitMs);
        if (!locked_)
            problem_ = file_.error() == QLockFile::LockFailedError
                         ? QStringLiteral("another program has held the history's lock %1 for more than %2 "
                                          "seconds")
                               .arg(path)
                               .arg(waitMs / 1000.0)
                         : QStringLiteral("cannot take the history's lock %1").arg(path);
    }
    ~HistoryLock()
    {
        if (locked_)
            file_.unlock();
    }
    bool isLocked() const { return locked_; }
    QString problem() const { return problem_; }

private:
    QLockFile file_;
    bool locked_ = false;
    QString problem_;
};

// To the disk, not just to the system: a power loss right after must not lose the line.
bool syncToDisk(QFile& file)
{
#if defined(Q_OS_UNIX)
    return ::fsync(file.handle()) == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(file.handle()) == 0;
#else
    return true;
#endif
}

// A new file's name in its folder survives a power loss only once the folder is synced too.
void syncFolder(const QString& folder)
{
#if defined(Q_OS_UNIX)
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder)
#endif
}

const char* const PhaseKeys[] = {"checking", "unlocking", "invalidating", "erasing",
                                 "uploading", "verifying", "finalizing", "relocking"};
static_assert(std::size(PhaseKeys) == static_cast<std::size_t>(UpdatePhase::Relocking) + 1,
              "one key per phase");

}   // namespace

QJsonObject updateRecordJson(const UpdateRecord& record)
{
    QJsonObject object{
        {QStringLiteral("start"), utcText(record.start)},
        {QStringLiteral("end"), utcText(record.end)},
        {QStringLiteral("serial"), record.serial},
        {QStringLiteral("connection"), record.connection},
        {QStringLiteral("model"), record.cameraModel},
        {QStringLiteral("firmwareBefore"), static_cast<qint64>(record.firmwareBefore)},
        {QStringLiteral("file"), record.filePath},
        {QStringLiteral("fileSize"), record.fileSize},
        {QStringLiteral("sha256"), record.sha256},
        {QStringLiteral("outcome"), record.outcome},
        {QStringLiteral("messages"), QJsonArray::fromStringList(record.messages)},
    };
    if (!record.run.isEmpty())
        object.insert(QStringLiteral("run"), record.run);
    if (record.sleepInhibited)
        object.insert(QStringLiteral("sleepInhibited"), *record.sleepInhibited);
    if (record.protectionOffAtStart)
        object.insert(QStringLiteral("protectionOffAtStart"), *record.protectionOffAtStart);
    if (record.relockTries)
        object.insert(QStringLiteral("relockTries"), *record.relockTries);
    if (record.phase)
        object.insert(QStringLiteral("phase"), updatePhaseKey(*record.phase));
    if (!record.kind.isEmpty())
        object.insert(QStringLiteral("kind"), record.kind);
    if (record.regionStart)
        object.insert(QStringLiteral("regionStart"), static_cast<qint64>(*record.regionStart));
    return object;
}

std::optional<UpdateRecord> updateRecordFromJson(const QJsonObject& object)
{
    // The outcome is written with every other field; a record without it is not one of ours.
    const QJsonValue outcome = object.value(QStringLiteral("outcome"));
    if (!outcome.isString())
        return std::nullopt;
    UpdateRecord record;
    record.start = utcFromText(object.value(QStringLiteral("start")).toString());
    record.end = utcFromText(object.value(QStringLiteral("end")).toString());
    record.serial = object.value(QStringLiteral("serial")).toString();
    record.connection = object.value(QStringLiteral("connection")).toString();
    record.cameraModel = object.value(QStringLiteral("model")).toInt();
    record.firmwareBefore = static_cast<std::uint32_t>(
        object.value(QStringLiteral("firmwareBefore")).toDouble());
    record.filePath = object.value(QStringLiteral("file")).toString();
    record.fileSize = static_cast<qint64>(object.value(QStringLiteral("fileSize")).toDouble());
    record.sha256 = object.value(QStringLiteral("sha256")).toString();
    record.outcome = outcome.toString();
    const QJsonArray messages = object.value(QStringLiteral("messages")).toArray();
    for (const QJsonValue& message : messages)
        record.messages.append(message.toString());
    record.run = object.value(QStringLiteral("run")).toString();
    const QJsonValue sleepInhibited = object.value(QStringLiteral("sleepInhibited"));
    if (sleepInhibited.isBool())
        record.sleepInhibited = sleepInhibited.toBool();
    const QJsonValue relockTries = object.value(QStringLiteral("relockTries"));
    if (relockTries.isDouble())
        record.relockTries = relockTries.toInt();
    const QJsonValue protectionOff = object.value(QStringLiteral("protectionOffAtStart"));
    if (protectionOff.isBool())
        record.protectionOffAtStart = protectionOff.toBool();
    record.phase = updatePhaseOfKey(object.value(QStringLiteral("phase")).toString());
    record.kind = object.value(QStringLiteral("kind")).toString();
    const QJsonValue regionStart = object.value(QStringLiteral("regionStart"));
    if (regionStart.isDouble())
        record.regionStart = static_cast<std::uint32_t>(regionStart.toDouble());
    return record;
}

bool UpdateRecord::reachedFlash() const
{
    if (isBackup())
        return false;
    if (phase)
        return *phase != UpdatePhase::Checking;
    // A line without a phase: written by an earlier version, or by a run that ended before the
    // flash status was read. A started line is written only once the owner has said yes, and
    // these outcomes come only after the first flash command.
    if (!run.isEmpty() || outcome == QLatin1String("succeeded")
        || outcome == QLatin1String("cancelled") || outcome == QLatin1String("protection-warning"))
        return true;
    // Earlier versions said nothing else about a failed run: their message before the first
    // flash command tells.
    return outcome == QLatin1String("failed")
        && messages.contains(QStringLiteral("Unlocking Flash memory for bulk I/O..."));
}

QString updatePhaseKey(UpdatePhase phase)
{
    return QString::fromLatin1(PhaseKeys[static_cast<int>(phase)]);
}

std::optional<UpdatePhase> updatePhaseOfKey(const QString& key)
{
    for (int phase = 0; phase < int(std::size(PhaseKeys)); ++phase) {
        if (key == QLatin1String(PhaseKeys[phase]))
            return static_cast<UpdatePhase>(phase);
    }
    return std::nullopt;
}

UpdateRecord backupRecord(const QString& serial, std::int32_t model, std::uint32_t regionStart,
                          const QByteArray& data, const QString& savedTo)
{
    UpdateRecord record;
    record.kind = UpdateKindBackup;
    record.start = QDateTime::currentDateTimeUtc();
    record.end = record.start;
    record.serial = serial;
    record.cameraModel = model;
    record.regionStart = regionStart;
    record.filePath = savedTo;
    record.fileSize = data.size();
    record.sha256 = QString::fromLatin1(
        QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    record.outcome = QStringLiteral("succeeded");
    // An id of its own, as every record of a run has.
    record.run = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return record;
}

QString updateRecordText(const UpdateRecord& record)
{
    const QString end = record.end.isValid() ? utcText(record.end) : QStringLiteral("(no end)");
    QString text = QStringLiteral("%1 to %2  %3 (%4, model %5, firmware %6)  %7\n")
                       .arg(utcText(record.start), end, record.serial, record.connection)
                       .arg(record.cameraModel)
                       .arg(record.firmwareBefore)
                       .arg(record.outcome);
    if (record.isBackup())
        text += QStringLiteral("  backup of the update region from flash address 0x%1\n")
                    .arg(QString::number(record.regionStart.value_or(0), 16).toUpper());
    text += QStringLiteral("  file %1 (%2 bytes, SHA-256 %3)\n")
                .arg(record.filePath)
                .arg(record.fileSize)
                .arg(record.sha256);
    if (record.protectionOffAtStart.value_or(false))
        text += QStringLiteral("  The flash protection was off when this update started: an "
                               "earlier update did not finish.\n");
    if (record.sleepInhibited)
        text += *record.sleepInhibited ? QStringLiteral("  The computer was kept awake.\n")
                                       : QStringLiteral("  The computer was not kept awake.\n");
    for (const QString& message : record.messages)
        text += QStringLiteral("  | ") + message + QLatin1Char('\n');
    return text;
}

QString interruptedRunText(const UpdateRecord& record)
{
    return QStringLiteral("The update of camera %1 started %2 with %3 did not finish: the program "
                          "running it ended. Run the update again.")
        .arg(record.serial, utcText(record.start), record.filePath);
}

UpdateHistory::UpdateHistory(const QString& path) : path_(path) { }

QString UpdateHistory::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(HistoryFileName);
}

bool UpdateHistory::canWrite(QString* error) const
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!QDir().mkpath(QFileInfo(path_).absolutePath()))
        return fail(QStringLiteral("cannot create the folder of %1").arg(path_));
    const HistoryLock lock(lockPath(), lockWaitMs);
    if (!lock.isLocked())
        return fail(lock.problem());
    const bool created = !QFileInfo::exists(path_);
    QFile file(path_);
    QString reason;
    if (!openOrdinary(file, QIODevice::ReadWrite | QIODevice::Append, &reason))
        return fail(reason);
    // The open may have created the file: an empty history is none, and reads alike.
    const bool empty = file.size() == 0;
    file.close();
    if (created && empty)
        QFile::remove(path_);
    return true;
}

bool UpdateHistory::append(const UpdateRecord& record, QString* error) const
{
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(path_);
        return false;
    }
    const HistoryLock lock(lockPath(), lockWaitMs);
    if (!lock.isLocked()) {
        if (error)
            *error = lock.problem();
        return false;
    }
    return appendLocked(record, error);
}

bool UpdateHistory::appendStarted(UpdateRecord& record, QString* error) const
{
    if (record.run.isEmpty())
        record.run = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.outcome = UpdateOutcomeStarted;
    return append(record, error);
}

bool UpdateHistory::appendLocked(const UpdateRecord& record, QString* error) const
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!QDir().mkpath(QFileInfo(path_).absolutePath()))
        return fail(QStringLiteral("cannot create the folder of %1").arg(path_));

    const bool created = !QFileInfo::exists(path_);
    // Unbuffered: the line goes out in one write, never in pieces another program's line could
    // fall between.
    QFile file(path_);
    QString reason;
    if (!openOrdinary(file, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered,
                      &reason))
        return fail(reason);

    QByteArray line = QJsonDocument(updateRecordJson(record)).toJson(QJsonDocument::Compact);
    line += '\n';
    // A line cut short by a power loss has no line feed: the new record starts on its own line
    // so that it is not lost with the broken one.
    const qint64 size = file.size();
    if (size > 0 && file.seek(size - 1)) {
        char last = '\n';
        if (file.getChar(&last) && last != '\n')
            line.prepend('\n');
    }
    if (file.write(line) != line.size() || !file.flush())
        return fail(file.errorString());
    if (!syncToDisk(file))
        return fail(QStringLiteral("cannot sync %1 to the disk").arg(path_));
    if (created)
        syncFolder(QFileInfo(path_).absolutePath());
    return true;
}

QVector<UpdateRecord> UpdateHistory::markInterrupted(
    const std::function<bool(const UpdateRecord&)>& stillRunning, QString* error) const
{
    QVector<UpdateRecord> interrupted;
    if (!QFileInfo::exists(path_))
        return interrupted;
    // Under the lock from the read to the last line written: a run that ends meanwhile writes its
    // outcome line either before the read (and is not unfinished) or after the check (and is
    // still running at the check, as it holds its camera's lock until its outcome is written).
    const HistoryLock lock(lockPath(), lockWaitMs);
    if (!lock.isLocked()) {
        if (error)
            *error = lock.problem();
        return interrupted;
    }
    // A run's latest line is the first of it met from the end.
    QVector<UpdateRecord> open;
    QSet<QString> seen;
    forEachLineFromEnd(path_, InterruptedScanSize, [&](const QByteArray& line) {
        std::optional<UpdateRecord> record = recordOfLine(line);
        if (!record || record->run.isEmpty() || seen.contains(record->run))
            return true;
        seen.insert(record->run);
        if (record->outcome == UpdateOutcomeStarted)
            open.prepend(std::move(*record));
        return true;
    });
    for (int i = 0; i < open.size(); ++i) {
        UpdateRecord& record = open[i];
        if (stillRunning && stillRunning(record))
            continue;
        record.outcome = UpdateOutcomeInterrupted;
        record.messages.append(QStringLiteral("The program running this update ended before the "
                                              "update finished."));
        if (!appendLocked(record, error))
            break;
        interrupted.append(record);
    }
    return interrupted;
}

QVector<UpdateRecord> UpdateHistory::read() const
{
    return recordsOf(readAllOf(path_));
}

QVector<UpdateRecord> UpdateHistory::newestRecords(
    int count, const std::function<bool(const UpdateRecord&)>& wanted) const
{
    if (count <= 0)
        return {};
    // A run stands in the place of its first line, which lies before its latest one: once enough
    // records are found, a little more of the file is read for the first lines of their runs.
    constexpr qint64 Slack = 256 * 1024;
    struct Found {
        qint64 firstLine;   // counted from the newest line
        UpdateRecord record;
        bool wanted;
    };
    QVector<Found> found;
    QHash<QString, int> runs;
    int wantedFound = 0;
    qint64 line = 0;
    qint64 slackRead = 0;
    forEachLineFromEnd(path_, -1, [&](const QByteArray& bytes) {
        const qint64 here = line++;
        if (wantedFound >= count) {
            slackRead += bytes.size() + 1;
            if (slackRead > Slack)
                return false;
        }
        std::optional<UpdateRecord> record = recordOfLine(bytes);
        if (!record)
            return true;
        if (!record->run.isEmpty()) {
            const auto seen = runs.constFind(record->run);
            if (seen != runs.constEnd()) {
                found[*seen].firstLine = here;
                return true;
            }
            runs.insert(record->run, found.size());
        }
        const bool isWanted = !wanted || wanted(*record);
        if (isWanted)
            ++wantedFound;
        found.append({here, std::move(*record), isWanted});
        return true;
    });
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.firstLine < b.firstLine; });
    QVector<UpdateRecord> newest;
    for (const Found& entry : qAsConst(found)) {
        if (newest.size() == count)
            break;
        if (entry.wanted)
            newest.append(entry.record);
    }
    std::reverse(newest.begin(), newest.end());
    return newest;
}

QVector<UpdateRecord> UpdateHistory::lastRecords(int count) const
{
    return newestRecords(count);
}

std::optional<UpdateRecord> UpdateHistory::lastFlashRunOf(const QString& serial) const
{
    const QVector<UpdateRecord> runs = newestRecords(1, [&serial](const UpdateRecord& record) {
        return record.serial == serial && record.reachedFlash();
    });
    return runs.isEmpty() ? std::nullopt : std::optional<UpdateRecord>(runs.first());
}

bool UpdateHistory::holdsBackup(const QString& serial, const QString& sha256) const
{
    const QString hash = sha256.toLower();
    return !newestRecords(1, [&](const UpdateRecord& record) {
                return record.isBackup() && record.serial == serial
                    && record.sha256.toLower() == hash;
            }).isEmpty();
}

bool UpdateHistory::rotateIfLarger(qint64 limit) const
{
    const QFileInfo info(path_);
    if (!info.isFile() || info.isSymLink() || info.size() <= limit)
        return false;
    const HistoryLock lock(lockPath(), lockWaitMs);
    if (!lock.isLocked())
        return false;
    const auto goesOn = [this](RotationStep step) {
        return !rotationGoesOn || rotationGoesOn(step);
    };

    // The newest whole records that fit into half the file, oldest of them first; the newest one
    // is kept whatever its size. A started line whose run has a later line says nothing that line
    // does not. Only that much of the file is read.
    const qint64 budget = info.size() / 2;
    QList<QByteArray> kept;
    QSet<QString> closedRuns;
    qint64 used = 0;
    forEachLineFromEnd(path_, -1, [&](const QByteArray& line) {
        const std::optional<UpdateRecord> record = recordOfLine(line);
        if (!record)
            return true;
        if (!record->run.isEmpty()) {
            if (record->outcome == UpdateOutcomeStarted && closedRuns.contains(record->run))
                return true;
            closedRuns.insert(record->run);
        }
        if (!kept.isEmpty() && used + line.size() + 1 > budget)
            return false;
        used += line.size() + 1;
        kept.prepend(line);
        return true;
    });

    if (kept.isEmpty())
        return false;
    // Written beside the history and renamed over it once complete and synced: never truncated
    // first, so that a program that ends on the way leaves the old history whole.
    QSaveFile rewrite(path_);
    if (!rewrite.open(QIODevice::WriteOnly) || !goesOn(RotationStep::Opened))
        return false;
    for (int i = 0; i < kept.size(); ++i) {
        if (i == kept.size() / 2 && !goesOn(RotationStep::HalfWritten))
            return false;
        if (rewrite.write(kept[i]) != kept[i].size() || rewrite.write("\n", 1) != 1)
            return false;
    }
    if (!goesOn(RotationStep::Written) || !rewrite.commit())
        return false;
    goesOn(RotationStep::Renamed);
    return true;
}
