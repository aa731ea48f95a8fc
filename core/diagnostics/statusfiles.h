// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The driver and runtime files whose installed versions the about box's System Status table and
// the support report list: the camera SDK and its wrapper, the ASCOM camera and filter-wheel
// drivers, the FTDI USB libraries and the Npcap packet-capture libraries. Widget-free.

#include "diagnostics/statustext.h"

#include <QString>

#include <string>
#include <vector>

struct StatusFile {
    QString name;       // as the table's "Filename" column shows it
    std::string path;   // full path under the fixed system folders
};

// The files in table order.
std::vector<StatusFile> statusFiles();

// Each file with its installed version, or "Not Installed" when none can be read: the rows of
// the System Status table.
std::vector<StatusRow> installedStatusRows();
