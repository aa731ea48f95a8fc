// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/sdk.h"

QString resultText(kv::IResult* result)
{
    if (!result)
        return QStringLiteral("The camera SDK returned no result.");
    if (result->getStatus() == kv::ResultSuccess) {
        result->release();
        return QString();
    }
    // A failure stays the SDK's (see the header): copied from, never released.
    const char* error = result->getErrorText();
    const QString text = QString::fromUtf8(error ? error : "");
    return text.isEmpty() ? QStringLiteral("Unknown camera SDK error.") : text;
}
