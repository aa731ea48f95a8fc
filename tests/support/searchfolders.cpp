// SPDX-License-Identifier: GPL-3.0-or-later
#include "searchfolders.h"

#include "sdk/libraryloader.h"

#include <QtGlobal>

QStringList sdkFoldersWithSearchPath(const QByteArray& searchPath)
{
    // Both the value and whether the variable exists are kept, since a variable that is set but
    // empty and one that is unset are put back in different ways.
    const QByteArray saved = qgetenv("LD_LIBRARY_PATH");
    const bool wasSet = qEnvironmentVariableIsSet("LD_LIBRARY_PATH");
    if (searchPath.isNull())
        qunsetenv("LD_LIBRARY_PATH");
    else
        qputenv("LD_LIBRARY_PATH", searchPath);
    QStringList folders;
    // The folders are listed while the test's value is in place.
    for (const std::string& folder : sdkLibraryFolders())
        folders << QString::fromStdString(folder);
    if (wasSet)
        qputenv("LD_LIBRARY_PATH", saved);
    else
        qunsetenv("LD_LIBRARY_PATH");
    return folders;
}
