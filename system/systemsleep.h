// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The platform's way of keeping the computer awake during an update, behind the core's
// SleepInhibitor: systemd-logind's block inhibitor over the system D-Bus on Linux,
// SetThreadExecutionState on Windows. Both programs link this library and pass
// systemSleepInhibitor to the core as its SleepInhibitorFactory.

#include "firmware/sleepinhibitor.h"

#include <memory>

// What the inhibitor tells the system, and the system may show to the user.
inline constexpr const char* SleepInhibitorWho = "VA Vozavi";
inline constexpr const char* SleepInhibitorWhy = "Updating camera firmware";

// Asks the system to stay awake until the returned object goes. Never fails: when the system
// cannot be asked, the object says so in problem().
std::unique_ptr<SleepInhibitor> systemSleepInhibitor();
