// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SdkSession: the camera SDK for the length of one command, started and ended in the window's
// order on the start-up code both programs share: load the library, open the settings store,
// bind both exports, create the one gateway, apply the stored logging choice; at the end delete
// the gateway exactly once and then unload the library. Every SDK object a command used is
// invalid once the session is gone.

#include "sdk/kv.h"
#include "sdk/sdkstartup.h"

#include <QString>

#include <memory>

class SdkSession {
public:
    // Starts the SDK. On failure returns null and sets `failure` to one line saying which step
    // failed (library, export or gateway).
    static std::unique_ptr<SdkSession> start(QString& failure);

    ~SdkSession();
    SdkSession(const SdkSession&) = delete;
    SdkSession& operator=(const SdkSession&) = delete;

    kv::IGateway* gateway() const { return startup.gateway(); }
    // The SDK library file loaded.
    QString libraryPath() const { return startup.libraryPath(); }

private:
    SdkSession() = default;

    SdkStartup startup;   // deletes the gateway and unloads the library when the session goes
};
