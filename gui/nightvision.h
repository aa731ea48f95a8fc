// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Night vision: the whole application in red on black, so that an observer at the telescope
// keeps the eyes dark-adapted. The palette gives every colour; what no palette reaches (the
// style's translucent white edges, the icons of message boxes, the logo) the night style passes
// through redRendering(). The main window's View > Night Vision switches it on and off at once
// and keeps the choice in the settings.
//
// The colour rule every part of the night window keeps: no green or blue above
// NightGreenBlueLimit, and text against its background at least MinimumNightContrast : 1, with
// luminance taken from the red channel alone (the only light the night window gives).

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>

class QSize;

namespace nightvision {

constexpr int NightGreenBlueLimit = 16;
constexpr double MinimumNightContrast = 4.5;

// The red-on-black palette, for every colour group.
QPalette palette();

// Relative luminance of the red channel (sRGB decoded, 0 for black, 1 for full red).
double redLuminance(const QColor& colour);
// (lighter + 0.05) / (darker + 0.05) of the two red luminances.
double redContrast(const QColor& a, const QColor& b);
// Whether a colour keeps to the night rule: green and blue at most NightGreenBlueLimit.
bool isNightColour(const QColor& colour);

// The picture in red: each pixel's red, or its grey level where that is brighter, becomes its
// red component; green and blue go, transparency stays.
QImage redRendering(const QImage& image);

// Switches the application's night vision on or off (the style, the palette, the tool tips).
// Widgets that draw pictures of their own follow through their PaletteChange event.
void apply(bool on);
bool isOn();

}   // namespace nightvision

// The program's logo, drawn from its vector original at the device pixel ratio, in red under
// night vision.
QPixmap logoPixmap(const QSize& size, qreal devicePixelRatio, bool night);
// The window icon, from the same original at the usual icon sizes.
QIcon logoIcon();
