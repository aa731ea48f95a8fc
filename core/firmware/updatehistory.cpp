// SPDX-License-Identifier: GPL-3.0-or-later
#include "updatehistory.h"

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

#if defined(Q_OS_UNIX)
#include <fcntl.h>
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

QByteArray readAllOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writers of the history hold this lock for the length of one write (or one start-up check). A
// holder that died leaves a lock the next writer takes over.
constexpr int LockTimeoutMs = 10000;

class HistoryLock {
public:
    explicit HistoryLock(const QString& path) : file_(path) { locked_ = file_.tryLock(LockTimeoutMs); }
    ~HistoryLock()
    {
        if (locked_)
            file_.unlock();
    }
    bool isLocked() const { return locked_; }

private:
    QLockFile file_;
    bool locked_ = false;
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

} // namespace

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

UpdateHistory::UpdateHistory(const QString& path) : path_(path) {}

QString UpdateHistory::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(HistoryFileName);
}

bool UpdateHistory::append(const UpdateRecord& record, QString* error) const
{
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(path_);
        return false;
    }
    const HistoryLock lock(lockPath());
    if (!lock.isLocked()) {
        if (error)
            *error = QStringLiteral("another program holds the lock %1").arg(lockPath());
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
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return fail(file.errorString());

    QByteArray line = QJsonDocument(updateRecordJson(record)).toJson(QJsonDocument::Compact);
    line += '\n';
    // A line cut short by a power loss has no line feed: the new record starts on its own line
    // so that it is not lost with the broken one.
    if (file.size() > 0) {
        QFile tail(path_);
        if (tail.open(QIODevice::ReadOnly) && tail.seek(tail.size() - 1)) {
            char last = '\n';
            if (tail.getChar(&last) && last != '\n')
                line.prepend('\n');
        }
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
    const HistoryLock lock(lockPath());
    if (!lock.isLocked()) {
        if (error)
            *error = QStringLiteral("another program holds the lock %1").arg(lockPath());
        return interrupted;
    }
    const QVector<UpdateRecord> records = recordsOf(readAllOf(path_));
    for (const UpdateRecord& started : records) {
        if (started.outcome != UpdateOutcomeStarted || (stillRunning && stillRunning(started)))
            continue;
        UpdateRecord record = started;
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

QVector<UpdateRecord> UpdateHistory::lastRecords(int count) const
{
    const QVector<UpdateRecord> records = read();
    const int first = std::max(0, records.size() - std::max(0, count));
    return records.mid(first);
}

bool UpdateHistory::rotateIfLarger(qint64 limit) const
{
    if (!QFileInfo::exists(path_) || QFileInfo(path_).size() <= limit)
        return false;
    const HistoryLock lock(lockPath());
    QFile file(path_);
    if (!lock.isLocked() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    // The newest whole records that fit into half the file, oldest of them first. A started line
    // whose run has a later line says nothing that line does not.
    const qint64 budget = bytes.size() / 2;
    const QList<QByteArray> lines = linesOf(bytes);
    QList<QByteArray> kept;
    QSet<QString> closedRuns;
    qint64 used = 0;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const std::optional<UpdateRecord> record = recordOfLine(*it);
        if (!record)
            continue;
        if (!record->run.isEmpty()) {
            if (record->outcome == UpdateOutcomeStarted && closedRuns.contains(record->run))
                continue;
            closedRuns.insert(record->run);
        }
        if (used + it->size() + 1 > budget)
            break;
        used += it->size() + 1;
        kept.prepend(*it);
    }

    QSaveFile rewrite(path_);
    if (!rewrite.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray& line : qAsConst(kept)) {
        rewrite.write(line);
        rewrite.write("\n", 1);
    }
    return rewrite.commit();
}
