// SPDX-License-Identifier: GPL-3.0-or-later
// The two exports of the simulated camera SDK: plain C functions, as in the real library.

#include "files.h"
#include "objects.h"
#include "scenario.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <map>
#include <memory>

#if defined(_WIN32)
#define KVSIM_EXPORT extern "C" __declspec(dllexport)
#else
#define KVSIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// A scenario is a few kilobytes; anything near this is a mistake, not a camera set-up.
constexpr qint64 MaxScenarioBytes = 4 * 1024 * 1024;

// Gateways handed out and not yet deleted; any left are freed when the library is unloaded.
std::map<const kv::IGateway*, std::unique_ptr<SimGateway>>& gateways()
{
    static std::map<const kv::IGateway*, std::unique_ptr<SimGateway>> all;
    return all;
}

void report(const QString& source, const ScenarioProblem& problem)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(problemLine(source, problem)));
    std::fflush(stderr);
}

// Where the demo cameras keep their flash images.
QString demoDataDir()
{
    const QString overridden = qEnvironmentVariable("KVSIM_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
         + QStringLiteral("/VAVozavi-sim");
}

void loadScenario(SimGateway& gateway)
{
    QString source;
    QString baseDir;
    QByteArray json;
    const QString path = qEnvironmentVariable("KVSIM_SCENARIO");
    if (path.isEmpty()) {
        source = QStringLiteral("built-in demo scenario");
        baseDir = demoDataDir();
        if (!QDir().mkpath(baseDir)) {
            // A rehearsal without persistence beats no cameras at all.
            report(source, {QStringLiteral("flash"),
                            QStringLiteral("cannot create the folder %1, the flash lives in memory").arg(baseDir)});
            baseDir.clear();
        }
        json = demoScenario(baseDir);
    } else {
        source = path;
        baseDir = QFileInfo(path).absolutePath();
        QString error;
        if (!readRegularFile(path, MaxScenarioBytes, &json, &error)) {
            report(source, {QStringLiteral("(file)"), QStringLiteral("cannot read the file: %1").arg(error)});
            return;
        }
    }

    QList<ScenarioProblem> warnings;
    ScenarioProblem problem;
    const std::optional<Scenario> scenario = parseScenario(json, baseDir, &warnings, &problem);
    for (const ScenarioProblem& warning : qAsConst(warnings))
        report(source, warning);
    if (!scenario) {
        report(source, problem);
        return;
    }
    if (!gateway.build(*scenario, &problem))
        report(source, problem);
}

}   // namespace

KVSIM_EXPORT kv::IGateway* getGateway()
{
    try {
        auto gateway = std::make_unique<SimGateway>(qEnvironmentVariable("KVSIM_TRACE"));
        gateway->context().trace.write("gateway", "getGateway", QByteArray());
        loadScenario(*gateway);
        kv::IGateway* handle = gateway->face();
        gateways().emplace(handle, std::move(gateway));
        return handle;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvapi simulator: cannot create the gateway: %s\n", error.what());
        return nullptr;
    }
}

KVSIM_EXPORT void deleteGateway(kv::IGateway* gateway)
{
    auto& all = gateways();
    const auto it = all.find(gateway);
    if (it == all.end())
        return;
    it->second->context().trace.write("gateway", "deleteGateway", QByteArray());
    all.erase(it);
}
