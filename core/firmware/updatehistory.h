// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The update history: one JSON object per line in update-history.jsonl in the program's data
// folder, one line for every firmware run that got as far as loading a file. It answers the
// owner's and support's question "what was flashed into this camera, and when". Widget-free; the
// window and the terminal program share it.
//
// A run appends its line and flushes it when it ends. A last line cut short by a power loss is
// skipped when the file is read, and the next append starts on a line of its own. When the file
// has grown past RotationSize, rotateIfLarger() (called at start-up) rewrites it atomically with
// its newest half.

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>

// One firmware run.
struct UpdateRecord {
    QDateTime start;              // UTC
    QDateTime end;                // UTC
    QString serial;
    QString connection;           // "usb" or "network"
    std::int32_t cameraModel = 0;
    std::uint32_t firmwareBefore = 0;   // the camera's firmware revision before the run
    QString filePath;
    qint64 fileSize = 0;
    QString sha256;               // lower-case hexadecimal
    QString outcome;              // succeeded, failed, cancelled, aborted, refused, protection-warning
    QStringList messages;         // every message of the run, in order, without repeated percentages
};

QJsonObject updateRecordJson(const UpdateRecord& record);
// No value when the object is not a history record (a line of something else, or cut short).
std::optional<UpdateRecord> updateRecordFromJson(const QJsonObject& object);
// A few lines for people: when, which camera, which file, the outcome, then the messages.
QString updateRecordText(const UpdateRecord& record);

Q_DECLARE_METATYPE(UpdateRecord)

class UpdateHistory {
public:
    static constexpr qint64 RotationSize = 1024 * 1024;

    explicit UpdateHistory(const QString& path = defaultPath());

    // update-history.jsonl in QStandardPaths::AppDataLocation. Both programs name themselves
    // alike (organisation and application name) so that they share this file.
    static QString defaultPath();

    QString path() const { return path_; }

    // Appends the record as one line and flushes it; creates the folder and the file when
    // missing. False, with a reason in *error, when it could not be written.
    bool append(const UpdateRecord& record, QString* error = nullptr) const;

    // Every readable record, oldest first; lines that are not a whole record are skipped.
    QVector<UpdateRecord> read() const;
    // The newest `count` records, oldest first.
    QVector<UpdateRecord> lastRecords(int count) const;

    // When the file is larger than `limit` bytes, rewrites it atomically keeping the newest
    // records that fit into half its size. True when the file was rewritten.
    bool rotateIfLarger(qint64 limit = RotationSize) const;

private:
    QString path_;
};
