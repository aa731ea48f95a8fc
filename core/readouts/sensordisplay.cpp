// SPDX-License-Identifier: GPL-3.0-or-later
#include "readouts/sensordisplay.h"

#include <QByteArray>
#include <QCoreApplication>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {
// The eGain-only sensor models and the selector each takes.
struct EGainOnlyModel {
    std::int32_t model;
    int selector;
};

constexpr EGainOnlyModel eGainOnlyModels[] = {
    {0x300, 1},
    {0x301, 1},
    {0x600, 1},
    {0x500, 0},
    {0x501, 0},
};

constexpr std::uint32_t exponentMask = 0x7F800000u;
constexpr std::uint32_t fractionMask = 0x007FFFFFu;
}   // namespace

std::optional<int> eGainOnlySelector(std::int32_t model)
{
    for (const EGainOnlyModel& entry : eGainOnlyModels) {
        if (entry.model == model)
            return entry.selector;
    }
    return std::nullopt;
}

float floatFromBits(std::uint32_t bits)
{
    static_assert(sizeof(float) == sizeof(std::uint32_t), "float is an IEEE-754 single");
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t bitsOfFloat(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool isNaNPattern(std::uint32_t bits)
{
    return (bits & exponentMask) == exponentMask && (bits & fractionMask) != 0;
}

QString generalNumber(double value, int significantDigits, const QLocale& locale)
{
    // The C library's own %g, not Qt's 'g' form: Qt rounds a tie up (1.25 to two digits gives
    // 1.3) and drops the sign of negative zero, where C rounds the exact decimal value to even
    // (1.2) and writes -0.
    const int length = std::snprintf(nullptr, 0, "%.*g", significantDigits, value);
    if (length <= 0)
        return QString();
    QByteArray text(length, '\0');
    std::snprintf(text.data(), static_cast<size_t>(length) + 1, "%.*g", significantDigits, value);
    // Once the Qt application exists the C library formats in the user's locale; the panel shows
    // numbers with a point whatever the locale, so its decimal separator is put back.
    const QByteArray point(std::localeconv()->decimal_point);
    if (!point.isEmpty() && point != ".")
        text.replace(point, ".");
    // Then each character is written as the locale writes it.
    QString shown;
    shown.reserve(text.size());
    for (const char c : qAsConst(text)) {
        if (c >= '0' && c <= '9')
            shown += QChar(locale.zeroDigit().unicode() + (c - '0'));
        else if (c == '.')
            shown += locale.decimalPoint();
        else if (c == '-')
            shown += locale.negativeSign();
        else if (c == '+')
            shown += locale.positiveSign();
        else if (c == 'e')
            shown += locale.exponential();
        else
            shown += QLatin1Char(c);   // inf, nan
    }
    return shown;
}

QString pixelSizeText(float micrometres, const QLocale& locale)
{
    return generalNumber(static_cast<double>(micrometres), 6, locale);
}

std::optional<QString> eGainText(std::uint32_t bits, const QLocale& locale)
{
    if (isNaNPattern(bits))
        return std::nullopt;
    return QCoreApplication::translate("SensorInfoView", "%1 e-/ADU")
        .arg(generalNumber(static_cast<double>(floatFromBits(bits)), 2, locale));
}

QString substrateText(std::uint32_t millivolts)
{
    return QCoreApplication::translate("SensorInfoView", "%1 mV").arg(millivolts);
}

std::int32_t durationMilliseconds(double seconds)
{
    const double milliseconds = std::round(seconds * 1000.0);
    if (std::isnan(milliseconds))
        return 0;
    if (milliseconds < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (milliseconds > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(milliseconds);
}

double durationSeconds(std::int32_t milliseconds)
{
    return milliseconds / 1000.0;
}
