// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The update history: one JSON object per line in update-history.jsonl in the program's data
// folder, one line for every firmware run that got as far as loading a file. It answers the
// owner's and support's question "what was flashed into this camera, and when". Widget-free; the
// window and the terminal program share it.
//
// A run that is about to touch the flash first appends a "started" line (appendStarted), and
// its outcome line when it ends; both carry the run's id, and the outcome line supersedes the
// started one when the file is read. A run that never got its outcome line (its program was
// killed, the computer lost power) is found by markInterrupted() at the next start of either
// program and closed with the outcome "interrupted". A run that only touches nothing (refused,
// aborted at the question) writes its outcome line alone, as every run once did: lines without
// a run id stay valid records.
//
// Every line goes to the disk before the call returns (flushed and synced), with one write, under
// a lock file beside the history, so that the window and any number of vozavi-cli runs can append
// at once. A last line cut short by a power loss is skipped when the file is read, and the next
// append starts on a line of its own. When the file has grown past RotationSize,
// rotateIfLarger() (called at start-up) rewrites it atomically with its newest half.

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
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
    QString outcome;              // succeeded, failed, cancelled, aborted, refused, protection-warning;
                                  // started (no outcome yet), interrupted (never got one)
    QStringList messages;         // every message of the run, in order, without repeated percentages
    // Ties a run's started line to its outcome line; empty for a run recorded in one line.
    QString run;
    // Whether the computer was kept awake during the run; unknown (absent) in older lines.
    std::optional<bool> sleepInhibited;
    // The flash protection was already off when the run started: an earlier update did not
    // finish. Absent when not checked.
    std::optional<bool> protectionOffAtStart;
    // How many times the relock was sent on the way out; absent when the run did not get there.
    std::optional<int> relockTries;
};

// The outcomes of the two-line record.
inline const QString UpdateOutcomeStarted = QStringLiteral("started");
inline const QString UpdateOutcomeInterrupted = QStringLiteral("interrupted");

QJsonObject updateRecordJson(const UpdateRecord& record);
// No value when the object is not a history record (a line of something else, or cut short).
std::optional<UpdateRecord> updateRecordFromJson(const QJsonObject& object);
// A few lines for people: when, which camera, which file, the outcome, then the messages.
QString updateRecordText(const UpdateRecord& record);
// One line for the activity log about a run found interrupted at start-up.
QString interruptedRunText(const UpdateRecord& record);

Q_DECLARE_METATYPE(UpdateRecord)

class UpdateHistory {
public:
    static constexpr qint64 RotationSize = 1024 * 1024;

    explicit UpdateHistory(const QString& path = defaultPath());

    // update-history.jsonl in QStandardPaths::AppDataLocation. Both programs name themselves
    // alike (organisation and application name) so that they share this file.
    static QString defaultPath();

    QString path() const { return path_; }

    // Appends the record as one line and syncs it to the disk; creates the folder and the file
    // when missing. A record with a run id is that run's outcome line. False, with a reason in
    // *error, when it could not be written.
    bool append(const UpdateRecord& record, QString* error = nullptr) const;
    // Appends the "started" line of a run about to touch the flash: gives the record a new run id
    // (when it has none) and the outcome "started". The run's outcome line is then an append()
    // of the same record with its outcome.
    bool appendStarted(UpdateRecord& record, QString* error = nullptr) const;

    // Closes every run that has a started line and no outcome line, and whose program is gone
    // (stillRunning says no; the programs ask whether the camera's lock is held elsewhere), with
    // an "interrupted" line. Returns those runs as now recorded, oldest first, for the activity
    // log. Both programs call it at start, before anything else touches the history.
    QVector<UpdateRecord> markInterrupted(const std::function<bool(const UpdateRecord&)>& stillRunning,
                                          QString* error = nullptr) const;

    // Every readable record, oldest first; lines that are not a whole record are skipped. A run's
    // record is its latest line, in the place of its first.
    QVector<UpdateRecord> read() const;
    // The newest `count` records, oldest first.
    QVector<UpdateRecord> lastRecords(int count) const;

    // When the file is larger than `limit` bytes, rewrites it atomically keeping the newest
    // records that fit into half its size. True when the file was rewritten.
    bool rotateIfLarger(qint64 limit = RotationSize) const;

    // The lock file beside the history that every writer holds while it writes.
    QString lockPath() const { return path_ + QStringLiteral(".lock"); }

private:
    bool appendLocked(const UpdateRecord& record, QString* error) const;

    QString path_;
};
