// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a firmware update stands, as data: the phase the flash procedure is in and how much of
// that phase is done. The controller reports one UpdateStep when it enters a phase and one after
// every percentage, beside its messages for people, so that the window's bar, the time estimate,
// the terminal's progress line and the history read figures instead of texts.

#include <QMetaType>
#include <QString>

enum class UpdatePhase {
    Checking,       // reading the flash status before the question
    Unlocking,      // lifting the write protection
    Invalidating,   // clearing the old image's synchronisation word
    Erasing,        // erasing the update region sector by sector
    Uploading,      // writing the configuration data
    Verifying,      // reading it all back
    Finalizing,     // writing the synchronisation word
    Relocking,      // restoring the write protection
};

struct UpdateStep {
    UpdatePhase phase = UpdatePhase::Checking;
    // Share of the phase done, 0 to 100; NoPercent when the phase has just been entered.
    int percent = NoPercent;
    static constexpr int NoPercent = -1;

    bool hasPercent() const { return percent != NoPercent; }
    bool operator==(const UpdateStep& other) const
    {
        return phase == other.phase && percent == other.percent;
    }
    bool operator!=(const UpdateStep& other) const { return !(*this == other); }
};

// The phase's name as the window and the terminal show it: "Checking", "Unlocking",
// "Invalidating", "Erasing", "Uploading", "Validating", "Finalizing", "Locking".
QString updatePhaseName(UpdatePhase phase);

Q_DECLARE_METATYPE(UpdateStep)
