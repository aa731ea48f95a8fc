// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test fixture: the simulated camera SDK loaded with dlopen, exactly as the program loads the
// real library, and configured by a scenario that the test builds. The fixture writes the
// scenario to a temporary folder, points KVSIM_SCENARIO and KVSIM_TRACE at it (and, for the
// built-in demo scenario, KVSIM_DATA_DIR, so that the demo's flash images stay in that folder
// too), calls the library's getGateway export and, when it goes, deleteGateway. What the
// simulator reports on standard error while it reads the scenario is kept in loadMessages() and
// passed on to the real standard error.

#include "sdk/kv.h"

#include <QByteArray>
#include <QJsonObject>
#include <QLibrary>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class SimSdk {
public:
    // Loads the simulator with the given scenario (JSON text). An empty scenario leaves
    // KVSIM_SCENARIO unset, so the simulator uses its built-in demo scenario.
    explicit SimSdk(const QByteArray& scenarioJson);
    explicit SimSdk(const QJsonObject& scenario);
    // Loads the simulator with KVSIM_SCENARIO naming this file as it is (it may be missing or
    // unreadable, to see how the simulator copes).
    struct ScenarioFile {
        QString path;
    };
    explicit SimSdk(const ScenarioFile& scenario);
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
    // Deletes the gateway and creates a new one from the same scenario, as a second run of the
    // program would.
    void reload();

    // The lines the simulator wrote to standard error during the last getGateway.
    QStringList loadMessages() const { return loadMessages_; }

private:
    void load(const QByteArray& scenarioJson, const QString& scenarioPath = QString());
    void createGateway();

    QTemporaryDir dir_;
    QString tracePath_;
    std::unique_ptr<QLibrary> library_;
    kv::IGateway* gateway_ = nullptr;
    kv::GetGatewayFunction getGateway_ = nullptr;
    kv::DeleteGatewayFunction deleteGateway_ = nullptr;
    QStringList loadMessages_;
};
