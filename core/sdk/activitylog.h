// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ActivityLog: what happened during this run of the program, for the owner to read in the window
// or hand to support. Every status text the program shows, every SDK call that failed (with the
// operation, the camera's serial number and the SDK's error text) and every firmware message is
// appended with its local time. The log lives in memory only and keeps the newest entries up to
// its capacity.
//
// One process-wide instance (instance()) serves the whole program: the window, its panels and the
// terminal program write to it from the GUI (main) thread. Widget-free, so both shells and the
// tests link it. A passphrase never reaches it: callers pass texts that contain none.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

#include <deque>
#include <functional>

struct ActivityEntry {
    QDateTime time;   // local time
    QString text;
};

class ActivityLog : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultCapacity = 5000;

    explicit ActivityLog(int capacity = DefaultCapacity, QObject* parent = nullptr);

    // The log of this run of the program.
    static ActivityLog& instance();

    // Appends one entry; an empty text is not worth an entry and is skipped. A firmware update's
    // repeated percentages never get here: its session passes each figure once.
    void add(const QString& text);
    // Appends the percentage of a step in progress ("Uploading Flash Sectors: 41%"). When the
    // newest entry is a percentage of the same step (the same text before its last colon), this
    // one takes its place instead, so that a step's percentages leave one line, the latest.
    void addProgress(const QString& text);
    // Appends "<operation> failed on <serial>: <errorText>".
    void addFailedCall(const QString& operation, const QString& serial, const QString& errorText);

    int capacity() const { return capacity_; }
    int size() const { return static_cast<int>(entries_.size()); }
    // Oldest first.
    QVector<ActivityEntry> entries() const;
    // The newest `count` entries (all when there are fewer), oldest first.
    QVector<ActivityEntry> lastEntries(int count) const;
    void clear();

    // "yyyy-MM-dd HH:mm:ss.zzz  <text>": one line of the log as it is shown, copied and saved.
    static QString lineOf(const ActivityEntry& entry);
    // Every entry as one line, oldest first, each line ended by a line feed.
    QString text() const;

    // The clock that stamps entries; tests replace it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

signals:
    // An entry was appended; when the log was full, its oldest entry was dropped first.
    void entryAdded(const ActivityEntry& entry);
    // The newest entry, a percentage, was replaced by the next percentage of its step.
    void newestEntryReplaced(const ActivityEntry& entry);
    void cleared();

private:
    int capacity_;
    std::deque<ActivityEntry> entries_;
    bool newestIsProgress_ = false;
};

Q_DECLARE_METATYPE(ActivityEntry)
