// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoding and formatting of what a sensor reports, kept free of widgets so that the sensor panel
// and its tests share one definition: the models whose calibration is the eGain alone, the eGain
// rule, the number texts of the panel and the RBI preflash duration conversion.

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

// The eGain selector handed to queryEGain/getEGain for sensor models whose calibration consists
// of the eGain alone; no value for every model that delivers a full calibration record.
std::optional<int> eGainOnlySelector(std::int32_t model);

// The 32 bits of an IEEE-754 single as the SDK delivers them, and back.
float floatFromBits(std::uint32_t bits);
std::uint32_t bitsOfFloat(float value);

// True for a NaN: exponent bits all ones and a non-zero fraction (the all-ones pattern of
// unwritten calibration memory is one). Judged on the bits, so that no conversion of the value
// can hide or invent one. Infinities are not NaN.
bool isNaNPattern(std::uint32_t bits);

// Shortest general text with at most `significantDigits` significant digits, as C's %g with that
// precision writes it: no trailing zeros, exponent form for large and small values, a tie rounded
// to the even digit, the sign of negative zero kept. The digits are the same in every locale;
// the locale gives the decimal separator, the signs and the exponent character (the C locale: a
// point, whatever the user's locale).
QString generalNumber(double value, int significantDigits, const QLocale& locale = QLocale::c());

// A pixel size in micrometres: general form with 6 significant digits (4.54, 9; 4,54 in German).
QString pixelSizeText(float micrometres, const QLocale& locale = QLocale::c());

// The eGain text: 2 significant digits followed by " e-/ADU". No value for a NaN pattern, which
// the panel shows as a corrupted eGain.
std::optional<QString> eGainText(std::uint32_t bits, const QLocale& locale = QLocale::c());

// The substrate voltage text: decimal millivolts followed by " mV".
QString substrateText(std::uint32_t millivolts);

// The RBI preflash duration box shows seconds; the camera keeps milliseconds. The box value is
// rounded to the nearest millisecond rather than truncated: the seconds shown are a decimal
// fraction that binary floating point holds only approximately (2.005 s is 2004.999... ms), and
// truncating would write a millisecond less than the owner sees. Out-of-range values are clamped
// to the signed 32-bit range.
std::int32_t durationMilliseconds(double seconds);
double durationSeconds(std::int32_t milliseconds);
