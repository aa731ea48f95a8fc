/*
 * Turns raw sensor values into display text. Models that take a fixed selector are looked up in a
 * small table. Float values arrive as raw bits and are reinterpreted; a NaN pattern means the
 * value is absent. Numbers are formatted with Qt's C-locale 'g' form. Durations convert between
 * seconds and clamped whole milliseconds.
 */
#include "sensordisplay.h"

#include <QCoreApplication>

#include <cmath>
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
} // namespace

std::optional<int> eGainOnlySelector(std::int32_t model)
{
    // A linear search: a model missing from the table gives nullopt.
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
    // memcpy copies the bits without breaking the type-aliasing rules.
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
    // In an IEEE-754 single a NaN has every exponent bit set and a nonzero fraction; infinity has
    // a zero fraction, so it is not treated as absent and gets shown.
    return (bits & exponentMask) == exponentMask && (bits & fractionMask) != 0;
}

QString generalNumber(double value, int significantDigits)
{
    // Qt's 'g' form is C's %g in the C locale, whatever locale the user runs.
    return QString::number(value, 'g', significantDigits);
}

QString pixelSizeText(float micrometres)
{
    return generalNumber(static_cast<double>(micrometres), 6);
}

std::optional<QString> eGainText(std::uint32_t bits)
{
    if (isNaNPattern(bits))
        return std::nullopt;
    return QCoreApplication::translate("SensorInfoView", "%1 e-/ADU")
        .arg(generalNumber(static_cast<double>(floatFromBits(bits)), 2));
}

QString substrateText(std::uint32_t millivolts)
{
    return QCoreApplication::translate("SensorInfoView", "%1 mV").arg(millivolts);
}

std::int32_t durationMilliseconds(double seconds)
{
    // Rounded to the nearest millisecond: 2.5 s gives 2500.
    const double milliseconds = std::round(seconds * 1000.0);
    // NaN gives 0. Infinities and values outside the int32 range are clamped, so 3e6 s (3e9 ms)
    // becomes 2147483647.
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
