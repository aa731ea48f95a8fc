#pragma once
// Test fixture: the simulated camera SDK loaded with dlopen, exactly as the program loads the
// real library, and configured by a scenario that the test builds. The fixture writes the
// scenario to a temporary folder, points KVSIM_SCENARIO and KVSIM_TRACE at it, calls the
// library's getGateway export and, when it goes, deleteGateway.

#include "kv.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SimSdk {
public:
    // Loads the simulator with the given scenario (JSON text). An empty scenario leaves
    // KVSIM_SCENARIO unset, so the simulator uses its built-in demo scenario.
    explicit SimSdk(const QByteArray& scenarioJson);
    explicit SimSdk(const QJsonObject& scenario);
    ~SimSdk();
    SimSdk(const SimSdk&) = delete;
    SimSdk& operator=(const SimSdk&) = delete;

    // Path of the simulator library built beside the tests.
    static QString libraryPath();

    bool isLoaded() const { return gateway_ != nullptr; }
    kv::IGateway* gateway() const { return gateway_; }

    // Convenience for tests: runs the gateway's query and returns camera i of that list.
    kv::ICamera* usbCamera(unsigned index = 0);
    kv::ICamera* networkCamera(unsigned index = 0);

    // Lines of the call trace written so far, and a way to start counting afresh.
    QStringList trace() const;
    void clearTrace();
    // Trace lines that contain the given text.
    QStringList traceMatching(const QString& text) const;

    // A path inside the fixture's temporary folder (for flash images and other files).
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    QString tracePath() const { return tracePath_; }

    // Deletes the gateway now (the destructor then does nothing more than unloading).
    void unload();

private:
    void load(const QByteArray& scenarioJson);

    QTemporaryDir dir_;
    QString tracePath_;
    void* handle_ = nullptr;
    kv::IGateway* gateway_ = nullptr;
    kv::DeleteGatewayFunction deleteGateway_ = nullptr;
};
