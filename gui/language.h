// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's language: the program's own translation (vavozavi_<language>.qm) and Qt's
// (qtbase_<language>.qm, for the buttons of message boxes and file dialogs), installed on the
// application for one locale. main() calls it once with the system's locale; tests call it with
// the locale they want and with an English locale to go back. The locale also becomes the default
// one, so that numbers are written the way of the same language. The terminal program never does:
// what it prints is read by scripts.

#include <QLocale>
#include <QStringList>

// Where the program's .qm files are looked for: share/VAVozavi/translations beside the program's
// bin folder (an installed program, and a build run from build/bin), then a translations folder
// beside the program (a Windows installation).
QStringList translationFolders();

// Removes the translators an earlier call installed, then installs the program's and Qt's for
// the locale. Returns whether the program's own translation was found; English needs none.
bool installTranslations(const QLocale& locale, const QStringList& folders = translationFolders());
