// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/fileversion.h"
#include "sdk/peversion.h"

// Everywhere but Windows: the file is read as bytes by our own PE reader. Windows paths on drive
// C: are looked up in the user's Wine prefix, where Windows programs and drivers install.

std::string fileVersionString(std::string path)
{
    return peVersionFromFile(hostPathForWindowsPath(path, wineDriveC()));
}
