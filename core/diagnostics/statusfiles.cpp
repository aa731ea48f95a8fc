// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/statusfiles.h"

#include "sdk/fileversion.h"

#include <QCoreApplication>

namespace {

// One table row: the file name shown, a function that returns the base folder, and the rest of the
// path, with backslash separators, appended to it.
struct StatusFileEntry {
    const char* name;
    std::string (*folder)();
    const char* appended;
};

// The order of this array is the order of the status table and of the report's System Status
// section.
const StatusFileEntry kStatusFiles[] = {
    {"kvapi.dll", systemFolder, "\\kvapi.dll"},
    {"KVAPIWrapper.dll", systemFolder, "\\KVAPIWrapper.dll"},
    {"ASCOM.RUVavidav.Camera.dll", commonFilesFolder, "\\ASCOM\\Camera\\ASCOM.RUVavidav.Camera.dll"},
    {"ASCOM.RUVavidav.CameraExt.dll", commonFilesFolder,
     "\\ASCOM\\Camera\\ASCOM.RUVavidav.CameraExt.dll"},
    {"ASCOM.RUVavidav.FilterWheel.dll", commonFilesFolder,
     "\\ASCOM\\FilterWheel\\ASCOM.RUVavidav.FilterWheel.dll"},
    {"ftd2xx.dll", systemFolder, "\\ftd2xx.dll"},
    {"ftd3xx.dll", systemFolder, "\\ftd3xx.dll"},
    {"wpcap.dll", systemFolder, "\\Npcap\\wpcap.dll"},
    {"packet.dll", systemFolder, "\\Npcap\\packet.dll"},
};

}   // namespace

std::vector<StatusFile> statusFiles()
{
    std::vector<StatusFile> files;
    for (const StatusFileEntry& entry : kStatusFiles)
        files.push_back({QString::fromLatin1(entry.name), entry.folder() + entry.appended});
    return files;
}

std::vector<StatusRow> installedStatusRows()
{
    std::vector<StatusRow> rows;
    for (const StatusFile& file : statusFiles()) {
        // An empty version string is taken to mean the file is absent or its version cannot be
        // read.
        const std::string version = fileVersionString(file.path);
        // The "DlgAbout" translation context makes this text match the about box's own
        // translation.
        rows.push_back({file.name, version.empty()
                                       ? QCoreApplication::translate("DlgAbout", "Not Installed")
                                       : QString::fromStdString(version)});
    }
    return rows;
}
