// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdksession.h"

#include "sdklogging.h"

#include <QSettings>

std::unique_ptr<SdkSession> SdkSession::start(QString& failure)
{
    std::unique_ptr<SdkSession> session(new SdkSession);
    SdkStartup& sdk = session->startup;
    if (!sdk.loadLibrary()) {
        failure = sdk.failure();
        return nullptr;
    }

    // The window's store: an owner who turned on the SDK's logging there gets it here too.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("Korvane"), QStringLiteral("VAVozavi"));
    const bool enableLog = sdkLoggingEnabled(settings);

    if (!sdk.bindExports() || !sdk.createGateway()) {
        failure = sdk.failure();
        return nullptr;
    }
    applySdkLogging(sdk.gateway(), enableLog);
    return session;
}
