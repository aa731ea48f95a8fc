#include "sdksession.h"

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
    const bool enableLog = settings.value(QStringLiteral("enablelog"), false).toBool();

    if (!sdk.bindExports() || !sdk.createGateway()) {
        failure = sdk.failure();
        return nullptr;
    }
    if (auto* debug = dynamic_cast<kv::IDebugControl*>(sdk.gateway()))
        debug->setLogLevel(0, enableLog ? 5 : 0);
    return session;
}
