// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SDK's logging, as the owner chose it with the window's View > Enable Logging: one boolean
// "enablelog" in the settings store of Korvane/VAVozavi (default off). Both programs read it at
// start-up, so an owner who turned on the SDK's logging in the window gets it in the terminal too.
// The program writes no log of its own; logging is the SDK's.

#include "sdk/kv.h"

#include <QString>

class QSettings;

// The settings key: "enablelog".
QString sdkLoggingKey();

// The owner's choice as the store holds it; off when the store has none.
bool sdkLoggingEnabled(const QSettings& settings);

// Sets the SDK's log level: 5 when enabled, 0 when not. A gateway without debug control is left
// alone.
void applySdkLogging(kv::IGateway* gateway, bool enabled);
