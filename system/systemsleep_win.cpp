// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: the thread that runs the update tells the system it is required for as long as the
// inhibitor lives (no sleep on the idle timer), and clears that when it goes. The window adds
// its own block of a shutdown or logout, which needs the window's handle.
#include "systemsleep.h"

#include <QCoreApplication>

#include <windows.h>

namespace {

class ExecutionStateInhibitor final : public SleepInhibitor {
public:
    ExecutionStateInhibitor()
    {
        held_ = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
        if (!held_)
            lastError_ = GetLastError();
    }
    ~ExecutionStateInhibitor() override
    {
        if (held_)
            SetThreadExecutionState(ES_CONTINUOUS);
    }
    ExecutionStateInhibitor(const ExecutionStateInhibitor&) = delete;
    ExecutionStateInhibitor& operator=(const ExecutionStateInhibitor&) = delete;

    bool isHeld() const override { return held_; }
    QString problem() const override
    {
        return held_ ? QString()
                     : QCoreApplication::translate("SleepInhibitor",
                                                   "The computer is not kept awake during this "
                                                   "update: the system refused (error %1).")
                           .arg(lastError_);
    }

private:
    bool held_ = false;
    unsigned long lastError_ = 0;
};

}   // namespace

std::unique_ptr<SleepInhibitor> systemSleepInhibitor()
{
    return std::make_unique<ExecutionStateInhibitor>();
}
