// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/fileversion.h"

// The fixed folders are the same texts on every system: they name Windows folders, and elsewhere
// the probe maps them onto the Wine prefix itself.

std::string systemFolder()
{
    return "C:\\Windows\\System32";
}

std::string commonFilesFolder()
{
    return "C:\\Program Files (x86)\\Common Files";
}
