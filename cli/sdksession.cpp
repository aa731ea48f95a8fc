#include "sdksession.h"

#include <QSettings>

std::unique_ptr<SdkSession> SdkSession::start(QString& failure)
{
    std::unique_ptr<SdkSession> session(new SdkSession);
    session->library_ = loadSdkLibrary();
    if (!session->library_) {
        failure = QStringLiteral("The camera SDK library could not be loaded.");
        return nullptr;
    }

    // The window's store: an owner who turned on the SDK's logging there gets it here too.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("Korvane"), QStringLiteral("VAVozavi"));
    const bool enableLog = settings.value(QStringLiteral("enablelog"), false).toBool();

    const auto getGateway =
        reinterpret_cast<kv::GetGatewayFunction>(sdkSymbol(session->library_, "getGateway"));
    session->deleteGateway_ =
        reinterpret_cast<kv::DeleteGatewayFunction>(sdkSymbol(session->library_, "deleteGateway"));
    if (!getGateway || !session->deleteGateway_) {
        failure = QStringLiteral("The camera SDK library lacks the export %1.")
                      .arg(QLatin1String(getGateway ? "deleteGateway" : "getGateway"));
        return nullptr;
    }

    session->gateway_ = getGateway();
    if (!session->gateway_) {
        failure = QStringLiteral("The camera SDK created no gateway.");
        return nullptr;
    }
    if (auto* debug = dynamic_cast<kv::IDebugControl*>(session->gateway_))
        debug->setLogLevel(0, enableLog ? 5 : 0);
    return session;
}

SdkSession::~SdkSession()
{
    if (gateway_)
        deleteGateway_(gateway_);
    unloadSdkLibrary(library_);
}
