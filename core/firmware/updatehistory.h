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
// rotateIfLarger() (called at start-up) writes its newest half beside it and renames that over
// it: there is never a moment without a whole history.
//
// The history never blocks and never follows: it is opened without waiting (a FIFO at its path
// would otherwise hang the program), anything but an ordinary file (a folder, a FIFO, a symbolic
// link) is refused, and the wait for its lock is bounded (LockWaitMs). Every failure comes back
// with a reason, so that the programs can tell the owner that a record is missing. Readers that
// need the newest records read the file from its end, never the whole of a large history.
//
// Besides firmware runs the history holds the backups vozavi-cli takes (kind "backup"), so that
// a restore can tell a backup taken from this camera from data of unknown origin.

#include "firmware/updatestep.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <optional>

// The kind of a history record that is a backup, not a firmware run.
inline const QString UpdateKindBackup = QStringLiteral("backup");

// One firmware run, or one backup.
struct UpdateRecord {
    QDateTime start;   // UTC
    QDateTime end;     // UTC
    QString serial;
    QString connection;   // "usb" or "network"
    std::int32_t cameraModel = 0;
    std::uint32_t firmwareBefore = 0;   // the camera's firmware revision before the run
    QString filePath;
    qint64 fileSize = 0;
    QString sha256;         // lower-case hexadecimal
    QString outcome;        // succeeded, failed, cancelled, aborted, refused, protection-warning;
                            // started (no outcome yet), interrupted (never got one)
    QStringList messages;   // every message of the run, in order, without repeated percentages
    // Ties a run's started line to its outcome line; empty for a run recorded in one line.
    QString run;
    // Whether the computer was kept awake during the run; unknown (absent) in older lines.
    std::optional<bool> sleepInhibited;
    // The flash protection was already off when the run started: an earlier update did not
    // finish. Absent when not checked.
    std::optional<bool> protectionOffAtStart;
    // How many times the relock was sent on the way out; absent when the run did not get there.
    std::optional<int> relockTries;
    // The furthest phase the run entered, written by the session; absent in lines of earlier
    // versions and for a run that ended before the flash status was read.
    std::optional<UpdatePhase> phase;
    // "backup" for a backup of the update region (then `filePath` is where it was saved,
    // `regionStart` where the region starts and `sha256` that of the region's bytes); empty for a
    // firmware run.
    QString kind;
    std::optional<std::uint32_t> regionStart;

    bool isBackup() const { return kind == UpdateKindBackup; }
    // Whether the run got as far as the flash commands: from its phase, or for a line without
    // one, from what such a line says.
    bool reachedFlash() const;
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
// The phase's key in a history line: "checking", "unlocking", ... "relocking".
QString updatePhaseKey(UpdatePhase phase);
std::optional<UpdatePhase> updatePhaseOfKey(const QString& key);
// The record of a backup of camera `serial` of model `model`: `data` is the region read from
// `regionStart`, saved to `savedTo`.
UpdateRecord backupRecord(const QString& serial, std::int32_t model, std::uint32_t regionStart,
                          const QByteArray& data, const QString& savedTo);

Q_DECLARE_METATYPE(UpdateRecord)

class UpdateHistory {
public:
    static constexpr qint64 RotationSize = 1024 * 1024;
    // How long a writer waits for another program's hold on the history's lock before it gives
    // up and says so: a line takes milliseconds to write.
    static constexpr int LockWaitMs = 3000;
    // How far from its end markInterrupted() looks for runs without an outcome: every program
    // closes them at its start, so an open run is among the newest lines.
    static constexpr qint64 InterruptedScanSize = 4 * RotationSize;

    explicit UpdateHistory(const QString& path = defaultPath());

    // update-history.jsonl in QStandardPaths::AppDataLocation. Both programs name themselves
    // alike (organisation and application name) so that they share this file.
    static QString defaultPath();

    QString path() const { return path_; }

    // Whether a record could be written now: the folder can be made, the path is an ordinary file
    // or missing, it opens for appending and its lock can be had. False, with the reason in
    // *error, when not; nothing is written either way.
    bool canWrite(QString* error = nullptr) const;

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
    // The newest `count` records for which `wanted` holds (every record without it), oldest
    // first, a run as its latest line. Reads the file from its end only as far as it must.
    QVector<UpdateRecord> newestRecords(
        int count, const std::function<bool(const UpdateRecord&)>& wanted = {}) const;
    // The newest `count` records, oldest first.
    QVector<UpdateRecord> lastRecords(int count) const;
    // The newest firmware run of camera `serial` that reached the flash, if any.
    std::optional<UpdateRecord> lastFlashRunOf(const QString& serial) const;
    // Whether the history holds a backup of camera `serial` whose data has the SHA-256 `sha256`
    // (hexadecimal, either case).
    bool holdsBackup(const QString& serial, const QString& sha256) const;

    // When the file is larger than `limit` bytes, keeps the newest records that fit into half its
    // size (the newest one whole, whatever its size): they are written beside the file, synced,
    // and renamed over it, so that the path holds the old history or the new one, never neither
    // and never a part. True when the file was rewritten.
    bool rotateIfLarger(qint64 limit = RotationSize) const;

    // The steps of a rotation, for tests that stop one there (as a crash or a power loss would):
    // the new file opened beside the old, half of it written, all of it written, renamed over.
    enum class RotationStep { Opened,
                              HalfWritten,
                              Written,
                              Renamed };
    // Test seam: asked at each step; false stops the rotation there, as if the program ended.
    std::function<bool(RotationStep)> rotationGoesOn;
    // Test seam: the longest wait for the lock, in milliseconds.
    int lockWaitMs = LockWaitMs;

    // The lock file beside the history that every writer holds while it writes.
    QString lockPath() const { return path_ + QStringLiteral(".lock"); }

private:
    bool appendLocked(const UpdateRecord& record, QString* error) const;

    QString path_;
};
