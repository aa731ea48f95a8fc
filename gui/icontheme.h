// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The icons of message boxes and of the file dialog come from an icon theme. Outside a desktop
// session (a window manager alone, a virtual display) Qt knows no theme and falls back to its own
// small bitmaps, blurred on a screen of twice the usual density. The program then takes an
// installed theme that draws them at every size.

#include <QString>
#include <QStringList>

// The themes taken, in order of preference, when the desktop names none.
QStringList fallbackIconThemes();

// Chooses the first of fallbackIconThemes() installed in one of searchPaths (a folder holding
// <theme>/index.theme) when current names no theme or only the bare "hicolor"; otherwise, and
// when none is installed, current.
QString chosenIconTheme(const QString& current, const QStringList& searchPaths);

// Sets the application's icon theme to chosenIconTheme() of Qt's current one. Called once the
// application object exists.
void useInstalledIconTheme();
