#pragma once
// SdkSession: the camera SDK for the length of one command, started and ended in the window's
// order. Start-up loads the library, opens the settings store, looks up both exports, creates the
// one gateway and applies the stored logging choice; the end deletes the gateway exactly once and
// then unloads the library. Every SDK object a command used is invalid once the session is gone.

#include "kv.h"
#include "libraryloader.h"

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

    kv::IGateway* gateway() const { return gateway_; }

private:
    SdkSession() = default;

    SdkLibrary library_ = nullptr;
    kv::DeleteGatewayFunction deleteGateway_ = nullptr;
    kv::IGateway* gateway_ = nullptr;
};
