// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into the terminal program by the sweeps that run it thousands of times: its sleeps
// (the pauses after each sector erase) return at once. The simulated flash counts its busy time
// in status reads, not in time, so nothing else changes.

#include <ctime>

extern "C" {

__attribute__((visibility("default"))) int nanosleep(const struct timespec*, struct timespec* left)
{
    if (left)
        *left = timespec{};
    return 0;
}

__attribute__((visibility("default"))) int clock_nanosleep(clockid_t, int, const struct timespec*,
                                                            struct timespec* left)
{
    if (left)
        *left = timespec{};
    return 0;
}
}
