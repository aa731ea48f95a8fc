#include "sdk.h"

QString resultText(kv::IResult* result)
{
    if (!result)
        return QStringLiteral("The camera SDK returned no result.");
    if (result->getStatus() == kv::ResultSuccess) {
        result->release();
        return QString();
    }
    // The error text belongs to the result object: copy it before the object is released.
    const char* error = result->getErrorText();
    QString text = QString::fromUtf8(error ? error : "");
    if (text.isEmpty())
        text = QStringLiteral("Unknown camera SDK error.");
    result->release();
    return text;
}
