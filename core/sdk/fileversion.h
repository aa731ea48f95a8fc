// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file version probe: the version of an installed file, read from its Windows version
// resource without running it, and the two fixed folders under which the program looks for the
// driver and runtime libraries it reports on.

#include <string>

// Four decimal numbers joined by dots (for example 10.0.19041.1), or the empty text when the
// version cannot be read for any reason.
std::string fileVersionString(std::string path);

// "C:\Windows\System32" and "C:\Program Files (x86)\Common Files", no trailing separator.
std::string systemFolder();
std::string commonFilesFolder();
