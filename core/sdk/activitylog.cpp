// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/activitylog.h"

#include <algorithm>

// Keeps a bounded deque of timestamped texts, dropping the oldest when full, and emits a signal
// for each append, replacement and clear. addProgress folds consecutive percentages of one step
// into a single entry by replacing the newest one, using a flag that add clears and addProgress
// sets afterwards. Readers copy entries out oldest first or render them as lines through lineOf.
// Capacity is clamped to at least 1, so the trimming loop always leaves room.
ActivityLog::ActivityLog(int capacity, QObject* parent)
    : QObject(parent), capacity_(std::max(1, capacity))
{
    qRegisterMetaType<ActivityEntry>();
}

ActivityLog& ActivityLog::instance()
{
    static ActivityLog log;
    return log;
}

void ActivityLog::add(const QString& text)
{
    if (text.isEmpty())
        return;
    while (size() >= capacity_)
        entries_.pop_front();
    entries_.push_back({clock(), text});
    newestIsProgress_ = false;
    emit entryAdded(entries_.back());
}

void ActivityLog::addProgress(const QString& text)
{
    if (text.isEmpty())
        return;
    const auto step = [](const QString& line) {
        // Text before the last colon: "Uploading Flash Sectors: 41%" gives "Uploading Flash
        // Sectors"; with no colon, left(-1) returns the whole text.
        return line.left(line.lastIndexOf(QLatin1Char(':')));
    };
    if (newestIsProgress_ && !entries_.empty() && step(entries_.back().text) == step(text)) {
        entries_.back() = {clock(), text};
        emit newestEntryReplaced(entries_.back());
        return;
    }
    add(text);
    // Set only after add, which clears the flag.
    newestIsProgress_ = true;
}

void ActivityLog::addFailedCall(const QString& operation, const QString& serial,
                                const QString& errorText)
{
    // In the language of the installed translation, like the rest of what the window shows.
    add(tr("%1 failed on %2: %3")
            .arg(operation, serial.isEmpty() ? tr("a camera without serial number") : serial,
                 errorText));
}

QVector<ActivityEntry> ActivityLog::entries() const
{
    return lastEntries(size());
}

QVector<ActivityEntry> ActivityLog::lastEntries(int count) const
{
    // A negative count gives no entries; a count above size gives all of them.
    const int first = std::max(0, size() - std::max(0, count));
    QVector<ActivityEntry> result;
    result.reserve(size() - first);
    for (auto it = entries_.begin() + first; it != entries_.end(); ++it)
        result.append(*it);
    return result;
}

void ActivityLog::clear()
{
    entries_.clear();
    newestIsProgress_ = false;
    emit cleared();
}

QString ActivityLog::lineOf(const ActivityEntry& entry)
{
    return entry.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral("  ")
         + entry.text;
}

QString ActivityLog::text() const
{
    QString result;
    for (const ActivityEntry& entry : entries_)
        result += lineOf(entry) + QLatin1Char('\n');
    return result;
}
