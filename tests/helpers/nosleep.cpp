// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into the terminal program by the tests that run it: its sleeps (the pauses after
// each sector erase) return at once. With NOSLEEP_MOVES_CLOCK set, its monotonic clocks move on
// by what the sleeps asked for, so that the program measures the pace of an update (its redraws,
// the time elapsed and left) as if it had waited; without, they stand still over a sleep. The
// simulated flash counts its busy time in status reads, not in time, so nothing else changes.

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>

namespace {

// Nanoseconds the sleeps asked for, added to every monotonic clock.
std::atomic<long long> slept{0};

using ClockGetTime = int (*)(clockid_t, struct timespec*);

ClockGetTime systemClock()
{
    static const ClockGetTime clock =
        reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return clock;
}

bool monotonic(clockid_t clock)
{
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW
        || clock == CLOCK_MONOTONIC_COARSE || clock == CLOCK_BOOTTIME;
}

constexpr long long NsPerSecond = 1'000'000'000;

long long nanoseconds(const struct timespec& time)
{
    return static_cast<long long>(time.tv_sec) * NsPerSecond + time.tv_nsec;
}

void sleepFor(long long duration)
{
    static const bool clockMoves = std::getenv("NOSLEEP_MOVES_CLOCK") != nullptr;
    if (clockMoves && duration > 0)
        slept += duration;
}

}   // namespace

extern "C" {

__attribute__((visibility("default"))) int clock_gettime(clockid_t clock, struct timespec* now)
{
    const int result = systemClock()(clock, now);
    if (result == 0 && monotonic(clock)) {
        const long long moved = nanoseconds(*now) + slept.load();
        now->tv_sec = static_cast<time_t>(moved / NsPerSecond);
        now->tv_nsec = static_cast<long>(moved % NsPerSecond);
    }
    return result;
}

__attribute__((visibility("default"))) int nanosleep(const struct timespec* duration,
                                                     struct timespec* left)
{
    if (duration)
        sleepFor(nanoseconds(*duration));
    if (left)
        *left = timespec{};
    return 0;
}

__attribute__((visibility("default"))) int clock_nanosleep(clockid_t clock, int flags,
                                                           const struct timespec* time,
                                                           struct timespec* left)
{
    if (time && !(flags & TIMER_ABSTIME)) {
        sleepFor(nanoseconds(*time));
    } else if (time && monotonic(clock)) {
        // Until a time on the clock that the sleeps move.
        struct timespec now = {};
        clock_gettime(clock, &now);
        sleepFor(nanoseconds(*time) - nanoseconds(now));
    }
    if (left)
        *left = timespec{};
    return 0;
}
}
