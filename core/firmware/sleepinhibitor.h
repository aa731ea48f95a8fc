// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SleepInhibitor: keeps the computer from sleeping, and the session from ending, for as long as
// it lives. A firmware update holds one from before the first flash command to its very end, so
// that an idle timer, a closed lid or a logout does not stop it halfway with the protection off.
//
// The core only knows this interface; the programs make the real one from the system library
// (system/systemsleep.h), which talks to the platform, and hand the core a SleepInhibitorFactory.
// Tests hand it fakes.

#include <QString>

#include <functional>
#include <memory>

class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;   // lets the system sleep again

    // True when the system agreed to stay awake.
    virtual bool isHeld() const = 0;
    // When it did not: one line for the activity log or standard error saying so and why. The
    // update goes on all the same. Empty when held.
    virtual QString problem() const = 0;
};

// Makes the inhibitor for one run; called once at its start.
using SleepInhibitorFactory = std::function<std::unique_ptr<SleepInhibitor>()>;
