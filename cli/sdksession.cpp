// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdksession.h"

#include "runlog.h"
#include "sdk/sdklogging.h"

#include <QSettings>

std::unique_ptr<SdkSession> SdkSession::start(QString& failure)
{
    std::unique_ptr<SdkSession> session(new SdkSession);
    SdkStartup& sdk = session->startup;
    logStep(QStringLiteral("Loading the camera SDK"));
    if (!sdk.loadLibrary()) {
        failure = sdk.failure();
        logStep(failure);
        return nullptr;
    }
    logSdkCall(QStringLiteral("loaded %1").arg(sdk.libraryPath()));

    // The window's store: an owner who turned on the SDK's logging there gets it here too.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("Korvane"), QStringLiteral("VAVozavi"));
    // A logged run has the SDK log too, whatever the window's choice.
    const bool enableLog = sdkLoggingEnabled(settings) || runLogging();

    if (!sdk.bindExports() || !sdk.createGateway()) {
        failure = sdk.failure();
        logStep(failure);
        return nullptr;
    }
    logSdkCall(QStringLiteral("gateway getGateway() -> ok"));
    applySdkLogging(sdk.gateway(), enableLog);
    if (kv::interfaceCast<kv::IDebugControl>(sdk.gateway()))
        logSdkCall(QStringLiteral("gateway setLogLevel(0,%1)").arg(enableLog ? 5 : 0));
    return session;
}

SdkSession::~SdkSession()
{
    logSdkCall(QStringLiteral("gateway deleteGateway()"));
}
