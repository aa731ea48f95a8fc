// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/updateprogress.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace {

// Looks the text up under the context "UpdateProgressClock", the same context under which every
// string in this file is marked with QT_TRANSLATE_NOOP, so the marked strings are found in the
// installed translation.
QString translated(const char* source)
{
    return QCoreApplication::translate("UpdateProgressClock", source);
}

// The clock counts in 100 ns ticks, so one millisecond is 10000 ticks; every stored time and
// projection is in ticks until it is divided by this.
constexpr std::int64_t TicksPerMs = 10000;   // 100 ns units

// Time of the read-back per time of the upload, for the same bytes: a read-back moves 104 bytes
// with two calls, a write 64 bytes with one.
constexpr double ValidatePerUpload = (2.0 / 104.0) / (1.0 / 64.0);
// The pause after the erase.
constexpr std::int64_t PauseAfterEraseTicks = 100 * TicksPerMs;

// The default clock: the steady clock converted to 100 ns ticks, so wall-clock changes do not
// disturb elapsed or remaining times.
std::int64_t monotonicNow()
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}   // namespace

// An empty clock function falls back to monotonicNow. The erase track counts from zero, so a
// single erase percentage already gives an estimate.
UpdateProgressClock::UpdateProgressClock(std::function<std::int64_t()> clock100ns)
    : clock(clock100ns ? std::move(clock100ns) : std::function<std::int64_t()>(monotonicNow))
{
    erase.fromZero = true;
}

// A time of -1 means not yet reached. fromZero is set again after the erase Track is replaced.
void UpdateProgressClock::reset()
{
    running = false;
    current = Phase::Idle;
    unlockedAt = -1;
    endedAt = -1;
    erase = Track();
    erase.fromZero = true;
    upload = Track();
    validate = Track();
}

std::int64_t UpdateProgressClock::now() const
{
    return clock();
}

// A track's start is taken only the first time its phase is entered, so leaving a phase and coming
// back keeps the phase's original start.
void UpdateProgressClock::enter(Phase next)
{
    current = next;
    if (Track* track = currentTrack(); track && track->start < 0)
        track->start = now();
}

// Only the erase, upload and validation phases report percentages that are tracked; every other
// phase has no track.
UpdateProgressClock::Track* UpdateProgressClock::currentTrack()
{
    switch (current) {
    case Phase::Erasing: return &erase;
    case Phase::Uploading: return &upload;
    case Phase::Validating: return &validate;
    default: return nullptr;
    }
}

void UpdateProgressClock::begin()
{
    reset();
    running = true;
    current = Phase::Loading;
}

// Steps before begin() or after onDone() are ignored. unlockedAt is taken on each move into
// Unlocking, and elapsed time counts from there. A track keeps its first percentage and time and
// overwrites the latest, which is all projectedTotal needs.
void UpdateProgressClock::onStep(const UpdateStep& step)
{
    if (!running)
        return;
    const Phase next = phaseOf(step.phase);
    if (next != current) {
        if (next == Phase::Unlocking)
            unlockedAt = now();
        enter(next);
    }
    if (!step.hasPercent())
        return;
    Track* track = currentTrack();
    if (!track)
        return;
    const std::int64_t time = now();
    if (track->firstValue < 0) {
        track->firstValue = step.percent;
        track->firstTime = time;
    }
    track->lastValue = step.percent;
    track->lastTime = time;
}

// Maps the session's phases onto the clock's own: Verifying becomes Validating and Relocking
// becomes Locking. A value outside the enum falls through to Idle.
UpdateProgressClock::Phase UpdateProgressClock::phaseOf(UpdatePhase phase)
{
    switch (phase) {
    case UpdatePhase::Checking: return Phase::Checking;
    case UpdatePhase::Unlocking: return Phase::Unlocking;
    case UpdatePhase::Invalidating: return Phase::Invalidating;
    case UpdatePhase::Erasing: return Phase::Erasing;
    case UpdatePhase::Uploading: return Phase::Uploading;
    case UpdatePhase::Verifying: return Phase::Validating;
    case UpdatePhase::Finalizing: return Phase::Finalizing;
    case UpdatePhase::Relocking: return Phase::Locking;
    }
    return Phase::Idle;
}

// Stops the clock and freezes elapsedMs at endedAt; calls when not running change nothing.
void UpdateProgressClock::onDone()
{
    if (!running)
        return;
    running = false;
    current = Phase::Idle;
    endedAt = now();
}

// The untranslated English phase names, using the same words as phaseSource for the same phases.
QString updatePhaseName(UpdatePhase phase)
{
    switch (phase) {
    case UpdatePhase::Checking: return QStringLiteral("Checking");
    case UpdatePhase::Unlocking: return QStringLiteral("Unlocking");
    case UpdatePhase::Invalidating: return QStringLiteral("Invalidating");
    case UpdatePhase::Erasing: return QStringLiteral("Erasing");
    case UpdatePhase::Uploading: return QStringLiteral("Uploading");
    case UpdatePhase::Verifying: return QStringLiteral("Validating");
    case UpdatePhase::Finalizing: return QStringLiteral("Finalizing");
    case UpdatePhase::Relocking: return QStringLiteral("Locking");
    }
    return QString();
}

// The phase names in English; summary() shows them in the language of the installed translation.
const char* UpdateProgressClock::phaseSource() const
{
    switch (current) {
    case Phase::Idle: return nullptr;
    case Phase::Loading: return QT_TRANSLATE_NOOP("UpdateProgressClock", "Loading");
    case Phase::Checking: return QT_TRANSLATE_NOOP("UpdateProgressClock", "Checking");
    case Phase::Unlocking: return QT_TRANSLATE_NOOP("UpdateProgressClock", "Unlocking");
    case Phase::Invalidating: return QT_TRANSLATE_NOOP("UpdateProgressClock", "Invalidating");
    case Phase::Erasing: return QT_TRANSLATE_NOOP("UpdateProgressClock", "Erasing");
    case Phase::Uploading: return QT_TRANSLATE_NOOP("UpdateProgressClock", "Uploading");
    case Phase::Validating: return QT_TRANSLATE_NOOP("UpdateProgressClock", "Validating");
    case Phase::Finalizing: return QT_TRANSLATE_NOOP("UpdateProgressClock", "Finalizing");
    case Phase::Locking: return QT_TRANSLATE_NOOP("UpdateProgressClock", "Locking");
    }
    return nullptr;
}

// The untranslated English name of the current phase; empty when idle.
QString UpdateProgressClock::phase() const
{
    const char* source = phaseSource();
    return source ? QString::fromLatin1(source) : QString();
}

// Zero until the unlock began. For example, unlockedAt 0 and now 25,000,000 ticks give 2500 ms; a
// clock that went backwards gives 0.
std::int64_t UpdateProgressClock::elapsedMs() const
{
    if (unlockedAt < 0)
        return 0;
    const std::int64_t end = running ? now() : endedAt;
    return std::max<std::int64_t>(0, end - unlockedAt) / TicksPerMs;
}

std::optional<double> UpdateProgressClock::Track::projectedTotal() const
{
    // The rate from the first percentage to the latest one; with a single percentage, and only
    // where the phase counts from 0, from the phase's start.
    double fromValue = firstValue;
    double fromTime = static_cast<double>(firstTime);
    if (lastValue <= firstValue || lastTime <= firstTime) {
        if (!fromZero || lastValue <= 0 || lastTime <= start)
            return std::nullopt;
        fromValue = 0;
        fromTime = static_cast<double>(start);
    }
    const double rate = (lastValue - fromValue) / (static_cast<double>(lastTime) - fromTime);
    return (static_cast<double>(lastTime) - static_cast<double>(start))
         + (100.0 - lastValue) / rate;
}

// The projected total minus the time already spent in the phase, never below zero.
std::optional<double> UpdateProgressClock::Track::projectedLeft(std::int64_t time) const
{
    const std::optional<double> total = projectedTotal();
    if (!total)
        return std::nullopt;
    return std::max(0.0, *total - static_cast<double>(time - start));
}

// While erasing, the pause after the erase is added. While uploading, the validation is added as
// the upload total times ValidatePerUpload; dereferencing projectedLeft there is sound because
// projectedTotal already had a value. Finalizing and locking count as nothing left.
std::optional<std::int64_t> UpdateProgressClock::remainingMs() const
{
    const std::int64_t time = now();
    std::optional<double> left;
    switch (current) {
    case Phase::Erasing:
        if ((left = erase.projectedLeft(time)))
            *left += static_cast<double>(PauseAfterEraseTicks);
        break;
    case Phase::Uploading:
        if (const std::optional<double> total = upload.projectedTotal())
            left = *upload.projectedLeft(time) + *total * ValidatePerUpload;
        break;
    case Phase::Validating:
        left = validate.projectedLeft(time);
        break;
    case Phase::Finalizing:
    case Phase::Locking:
        left = 0.0;
        break;
    default:
        break;
    }
    if (!left)
        return std::nullopt;
    return static_cast<std::int64_t>(*left) / TicksPerMs;
}

// While erasing, the remaining time covers only the erase and its pause, not the upload and
// validation that follow.
bool UpdateProgressClock::remainingIsLowerBound() const
{
    return current == Phase::Erasing;
}

// Negative input shows as 0:00. For example, 65,000 ms gives "1:05", and 3,725,000 ms gives 1 hour
// with "2:05" padded to "02:05", so "1:02:05".
QString UpdateProgressClock::formatDuration(std::int64_t milliseconds)
{
    const std::int64_t seconds = std::max<std::int64_t>(0, milliseconds) / 1000;
    const std::int64_t hours = seconds / 3600;
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return minutesAndSeconds;
    return QStringLiteral("%1:%2").arg(hours).arg(minutesAndSeconds.rightJustified(5, QLatin1Char('0')));
}

// Empty when not running. Before the unlock only the phase name is shown; afterwards the elapsed
// time is added, and the remaining time when it can be projected.
QString UpdateProgressClock::summary() const
{
    if (!running)
        return QString();
    const char* source = phaseSource();
    const QString phaseText = source ? translated(source) : QString();
    if (unlockedAt < 0)
        return phaseText;
    const QString elapsed = formatDuration(elapsedMs());
    const std::optional<std::int64_t> left = remainingMs();
    if (!left)
        return translated(QT_TRANSLATE_NOOP("UpdateProgressClock", "%1 - %2 elapsed"))
            .arg(phaseText, elapsed);
    return translated(remainingIsLowerBound()
                          ? QT_TRANSLATE_NOOP("UpdateProgressClock", "%1 - %2 elapsed, at least %3 left")
                          : QT_TRANSLATE_NOOP("UpdateProgressClock", "%1 - %2 elapsed, about %3 left"))
        .arg(phaseText, elapsed, formatDuration(*left));
}

// A step counts as repeated only when it carries a percentage and equals the previous step.
void ProgressRepeats::onStep(const UpdateStep& step)
{
    repeated = step.hasPercent() && step == last;
    last = step;
}

// Reads and clears the flag, so each repeat is reported once.
bool ProgressRepeats::messageRepeats()
{
    const bool answer = repeated;
    repeated = false;
    return answer;
}

// Example on USB with a sectorCount of 64 and 104,000 bytes: 32 × (300 + 1.6) + 100 = 9751.2 ms of
// erase, plus (1625 + 2000) calls × 0.2 ms = 725 ms, which truncates to 10476 ms.
std::int64_t expectedUpdateMs(firmware::FlashGeometry geometry, std::int64_t dataBytes,
                              bool network)
{
    // Each sector of the region: its erase, a 300 ms pause, the busy polls and two checking
    // reads; then a 100 ms pause. A call to a camera on USB takes about 0.2 ms, on the network
    // about four times as long; a write carries 64 bytes, a read-back 104 bytes in two calls.
    const double CallMs = network ? 0.8 : 0.2;
    const std::int64_t sectors = geometry.sectorCount / 2;
    const double erase = static_cast<double>(sectors) * (300.0 + 8 * CallMs) + 100.0;
    const double transfer =
        (static_cast<double>(dataBytes) / 64.0 + static_cast<double>(dataBytes) / 104.0 * 2.0)
        * CallMs;
    return static_cast<std::int64_t>(erase + transfer);
}
