// SPDX-License-Identifier: GPL-3.0-or-later
#include "updatehistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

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

} // namespace

QJsonObject updateRecordJson(const UpdateRecord& record)
{
    return QJsonObject{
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
    for (const QJsonValue& message : object.value(QStringLiteral("messages")).toArray())
        record.messages.append(message.toString());
    return record;
}

QString updateRecordText(const UpdateRecord& record)
{
    QString text = QStringLiteral("%1 to %2  %3 (%4, model %5, firmware %6)  %7\n")
                       .arg(utcText(record.start), utcText(record.end), record.serial,
                            record.connection)
                       .arg(record.cameraModel)
                       .arg(record.firmwareBefore)
                       .arg(record.outcome);
    text += QStringLiteral("  file %1 (%2 bytes, SHA-256 %3)\n")
                .arg(record.filePath)
                .arg(record.fileSize)
                .arg(record.sha256);
    for (const QString& message : record.messages)
        text += QStringLiteral("  | ") + message + QLatin1Char('\n');
    return text;
}

UpdateHistory::UpdateHistory(const QString& path) : path_(path) {}

QString UpdateHistory::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(HistoryFileName);
}

bool UpdateHistory::append(const UpdateRecord& record, QString* error) const
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!QDir().mkpath(QFileInfo(path_).absolutePath()))
        return fail(QStringLiteral("cannot create the folder of %1").arg(path_));

    QFile file(path_);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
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
    return true;
}

QVector<UpdateRecord> UpdateHistory::read() const
{
    QVector<UpdateRecord> records;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray& line : linesOf(file.readAll())) {
        if (std::optional<UpdateRecord> record = recordOfLine(line))
            records.append(*record);
    }
    return records;
}

QVector<UpdateRecord> UpdateHistory::lastRecords(int count) const
{
    const QVector<UpdateRecord> records = read();
    const int first = std::max(0, records.size() - std::max(0, count));
    return records.mid(first);
}

bool UpdateHistory::rotateIfLarger(qint64 limit) const
{
    QFile file(path_);
    if (!file.exists() || file.size() <= limit || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    // The newest whole records that fit into half the file, oldest of them first.
    const qint64 budget = bytes.size() / 2;
    const QList<QByteArray> lines = linesOf(bytes);
    QList<QByteArray> kept;
    qint64 used = 0;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!recordOfLine(*it))
            continue;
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
