// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Start-up of the camera SDK, shared by the window program and the terminal program: load the
// library, bind its two exports, create the one gateway, and at the end undo it in reverse. The
// object owns the library and the gateway; the program that holds it decides what happens between
// the steps (the window program opens its settings store after loading the library) and where
// close() falls in its shutdown.
//
// A step that fails leaves the process's exit code and one line saying what failed, so that a
// program started from a menu, which shows no window on these failures, still tells why.

#include "sdk/kv.h"
#include "sdk/libraryloader.h"

#include <QString>

class SdkStartup {
public:
    // The exit codes of the start-up failures.
    enum ExitCode { ExitNoLibrary = 1,
                    ExitMissingExport = 2,
                    ExitNoGateway = 3 };

    SdkStartup() = default;
    ~SdkStartup();
    SdkStartup(const SdkStartup&) = delete;
    SdkStartup& operator=(const SdkStartup&) = delete;

    // The steps, in this order; each returns false (and does nothing) once a step has failed.
    bool loadLibrary();
    bool bindExports();
    bool createGateway();
    // All three.
    bool start();

    // The gateway once created, else null. Valid until close().
    kv::IGateway* gateway() const { return gateway_; }

    // The library file loaded (or found and not loadable); empty when none was found.
    QString libraryPath() const { return QString::fromLocal8Bit(load_.path.c_str()); }

    // 0 while no step has failed, else the failure's exit code.
    int exitCode() const { return exitCode_; }
    // One line naming what failed: the library not found (with the folders searched) or not
    // loadable, the export missing, or the gateway not created. Empty while no step has failed.
    QString failure() const { return failure_; }

    // Deletes the gateway, then unloads the library; every SDK pointer is invalid afterwards.
    // Called by the destructor when the program has not called it.
    void close();

private:
    bool fail(int code, const QString& text);

    SdkLibraryLoad load_;
    kv::GetGatewayFunction getGateway_ = nullptr;
    kv::DeleteGatewayFunction deleteGateway_ = nullptr;
    kv::IGateway* gateway_ = nullptr;
    int exitCode_ = 0;
    QString failure_;
};
