// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/sdklogging.h"

#include <QSettings>

QString sdkLoggingKey()
{
    return QStringLiteral("enablelog");
}

bool sdkLoggingEnabled(const QSettings& settings)
{
    // QVariant::toBool turns a stored text such as "true" into on, and "false", "0" or an empty
    // text into off.
    return settings.value(sdkLoggingKey(), false).toBool();
}

void applySdkLogging(kv::IGateway* gateway, bool enabled)
{
    if (auto* debug = kv::interfaceCast<kv::IDebugControl>(gateway))
        debug->setLogLevel(0, enabled ? 5 : 0);
}
