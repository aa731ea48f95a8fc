// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LogindInhibitor: a "sleep:idle:shutdown" block inhibitor of systemd-logind, asked for over the
// system D-Bus (org.freedesktop.login1.Manager.Inhibit). logind holds off sleep, idle actions,
// shutdown and logout while the file descriptor it hands back is open; this object keeps it open
// for its life and closes it when it goes, so that every way out of an update lets the system
// sleep again. Without a system bus, or without logind on it, it holds nothing and says so.

#include "firmware/sleepinhibitor.h"

#include <QString>

class LogindInhibitor final : public SleepInhibitor {
public:
    // Connects to the bus at `address` (a D-Bus address) just for the request; the inhibitor
    // does not need the connection once the descriptor is here.
    explicit LogindInhibitor(const QString& address = systemBusAddress(), int timeoutMs = 5000);
    ~LogindInhibitor() override;
    LogindInhibitor(const LogindInhibitor&) = delete;
    LogindInhibitor& operator=(const LogindInhibitor&) = delete;

    bool isHeld() const override { return fd_ >= 0; }
    QString problem() const override { return problem_; }

    // Closes the descriptor now: the system may sleep again.
    void release();
    // The descriptor held (-1 when none), for the tests.
    int fileDescriptor() const { return fd_; }

    // DBUS_SYSTEM_BUS_ADDRESS when set, otherwise the system bus's well-known socket.
    static QString systemBusAddress();

private:
    int fd_ = -1;
    QString problem_;
};
