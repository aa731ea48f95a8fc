// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UpdateProgressClock: what a firmware update is doing now, how long it has been going and about
// how long it still takes, worked out from nothing but the controller's steps (UpdateStep: a phase
// and its percentage) and a clock. Widget-free; the FirmwareSession of a run owns one, so that the
// camera panel and the terminal program show the same figures.
//
// The time counts from the unlock that follows the user's Yes (loading and the question take no
// time worth showing). The estimate of the time remaining extrapolates the current phase from its
// own percentages; while the upload runs, the read-back that follows is reckoned at the rate the
// upload shows (a read-back moves 104 bytes per two calls, a write 64 per call). Before the
// first transfer percentage the time the transfer will take is not known yet: the estimate then
// covers the erase only and says so (remainingIsLowerBound).

#include "firmware/firmwarefile.h"
#include "firmware/updatestep.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class UpdateProgressClock {
public:
    // The clock counts in units of 100 ns, as the controller's; the default is monotonic.
    explicit UpdateProgressClock(std::function<std::int64_t()> clock100ns = {});

    // A run begins (it is loading its file); forgets the last one.
    void begin();
    // The controller's step: the phase it is in and, after the phase's start, its percentage.
    void onStep(const UpdateStep& step);
    void onDone();
    // Forgets everything: idle, as after construction.
    void reset();

    // True from begin() until done.
    bool isRunning() const { return running; }
    // "Loading", "Checking", "Unlocking", "Invalidating", "Erasing", "Uploading", "Validating",
    // "Finalizing", "Locking"; empty when idle.
    QString phase() const;
    // Milliseconds since the flash was unlocked (up to done, once the run has ended); 0 before.
    std::int64_t elapsedMs() const;
    // Milliseconds the run will still take, when there is a basis for it.
    std::optional<std::int64_t> remainingMs() const;
    // True when the remaining time leaves out phases whose length is not known yet.
    bool remainingIsLowerBound() const;

    // One line for a status display: "Erasing - 0:12 elapsed, about 0:07 left" (or "at least",
    // or no estimate at all), in the language of the installed translation; empty when idle.
    QString summary() const;

    // m:ss, or h:mm:ss from an hour on; negative durations read as 0:00.
    static QString formatDuration(std::int64_t milliseconds);

private:
    enum class Phase {
        Idle,
        Loading,
        Checking,
        Unlocking,
        Invalidating,
        Erasing,
        Uploading,
        Validating,
        Finalizing,
        Locking
    };
    const char* phaseSource() const;
    // Progress of one phase: its start, and the first and latest percentage with their times.
    struct Track {
        std::int64_t start = -1;
        int firstValue = -1;
        std::int64_t firstTime = 0;
        int lastValue = -1;
        std::int64_t lastTime = 0;
        // The erase's percentages count from 0 at the phase's start; the transfers' start at the
        // share of the file before the synchronisation word.
        bool fromZero = false;
        // Time the whole phase takes at its rate so far, when known.
        std::optional<double> projectedTotal() const;
        std::optional<double> projectedLeft(std::int64_t now) const;
    };

    static Phase phaseOf(UpdatePhase phase);
    void enter(Phase next);
    std::int64_t now() const;
    Track* currentTrack();

    std::function<std::int64_t()> clock;
    bool running = false;
    Phase current = Phase::Idle;
    std::int64_t unlockedAt = -1;
    std::int64_t endedAt = -1;
    Track erase;
    Track upload;
    Track validate;
};

// Tells which of the controller's messages only repeat the percentage before them: the controller
// reports a percentage after every chunk it writes or reads, thousands of times at one figure, and
// the history and the activity log keep each figure once. Fed the controller's steps and then
// asked about the message that follows each.
class ProgressRepeats {
public:
    void onStep(const UpdateStep& step);
    // True when the message just reported repeats the percentage before it; the question is
    // answered once per step.
    bool messageRepeats();

private:
    UpdateStep last{UpdatePhase::Checking, UpdateStep::NoPercent};
    bool repeated = false;
};

// About how long an update of `dataBytes` of configuration data takes on a camera of `geometry`:
// the erase of the update region with its pauses, then the writes and the read-back at the pace
// of a camera on USB, or of one on the network (each call about four times as long). For the
// question before an update.
std::int64_t expectedUpdateMs(firmware::FlashGeometry geometry, std::int64_t dataBytes,
                              bool network = false);
