// SPDX-License-Identifier: GPL-3.0-or-later
#include "icontheme.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

// The order is the preference: chosenIconTheme returns the first of these found installed, so
// Adwaita wins when both it and breeze are present.
QStringList fallbackIconThemes()
{
    return {QStringLiteral("Adwaita"), QStringLiteral("breeze"), QStringLiteral("oxygen")};
}

QString chosenIconTheme(const QString& current, const QStringList& searchPaths)
{
    // An empty name or the bare "hicolor" counts as no theme; any other name the desktop set is
    // kept, whether or not it is installed.
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return current;
    const QStringList themes = fallbackIconThemes();
    // Themes form the outer loop, so a preferred theme in a later folder beats a lesser one in an
    // earlier folder: Adwaita found only in the second folder still wins over breeze in the first.
    for (const QString& theme : themes) {
        for (const QString& folder : searchPaths) {
            if (QFileInfo(QDir(folder).filePath(theme + QLatin1String("/index.theme"))).isFile())
                return theme;
        }
    }
    // Nothing installed: the current name comes back unchanged, possibly empty.
    return current;
}

void useInstalledIconTheme()
{
    // Qt searches its own folders only on some platforms; the system's icon folders are added.
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList systemFolders = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    for (const QString& folder : systemFolders) {
        // Duplicates are skipped, so Qt's own folders keep their place ahead of the system's.
        if (!paths.contains(folder))
            paths << folder;
    }
    const QString theme = chosenIconTheme(QIcon::themeName(), paths);
    // No change of theme means no change at all: Qt's search paths are left as they were.
    if (theme == QIcon::themeName())
        return;
    // The extended paths have to be set, since the chosen theme may lie only in a system folder Qt
    // did not search.
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}
