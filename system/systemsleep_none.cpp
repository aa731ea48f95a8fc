// SPDX-License-Identifier: GPL-3.0-or-later
// Systems with neither logind nor the Windows execution state: nothing holds sleep off, and the
// update says so once.
#include "systemsleep.h"

#include <QCoreApplication>

namespace {

class NoInhibitor final : public SleepInhibitor {
public:
    bool isHeld() const override { return false; }
    QString problem() const override
    {
        return QCoreApplication::translate("SleepInhibitor",
                                           "The computer is not kept awake during this update: "
                                           "this system offers no way to ask.");
    }
};

}   // namespace

std::unique_ptr<SleepInhibitor> systemSleepInhibitor()
{
    return std::make_unique<NoInhibitor>();
}
