// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of vozavi-cli, each run once with its arguments already checked by the command
// line (commandline.h) and found in the command table (commandtable.h). Each returns an ExitCode.
// What a command finds goes to standard output, progress and the window's messages to standard
// error; with --json standard output carries one JSON document and nothing else. The handlers
// live in commands/, one file per command or family of commands.

#include "firmware/firmwarefile.h"
#include "firmware/updateprogress.h"

#include <QString>
#include <QStringList>

#include <cstdint>

struct CameraRequest {
    QString serial;
    bool usb = false;       // --usb: only cameras on USB
    bool network = false;   // --network: only cameras on the network
};

struct CommandOptions {
    CameraRequest camera;
    bool json = false;                        // --json
    bool serials = false;                     // --serials (list)
    bool yes = false;                         // --yes
    bool quiet = false;                       // --quiet
    bool force = false;                       // --force
    QString output;                           // --output; "-" for standard output
    QString image;                            // --image (verify)
    int count = 0;                            // -n (history); 0 for all
    bool region = false;                      // --region (info)
    bool foreign = false;                     // --foreign (restore)
    QString flash = QStringLiteral("none");   // --flash (twin): none, region or all
};

namespace cli {

struct CommandResult;

// Whether a command holds the camera's lock while it works with the camera.
enum class CameraUse {
    None,             // asks no camera anything
    Settings,         // reads settings (info, check): no lock
    Flash,            // reads or writes the flash: the lock, or nothing at all is sent to the camera
    FlashWhenSaved,   // the lock when --flash saves some of the flash (twin), none otherwise
};

// What a command works with while it runs: what the command line gave it, and what it has found
// so far. One for each run of a command; the handlers and their helpers share it.
struct CommandContext {
    CommandOptions options;
    QStringList arguments;   // the positional arguments, as many as the table names
    CameraUse cameraUse = CameraUse::Settings;
    CommandResult* result = nullptr;   // the result being made, when the command makes one
    QString sdkLibrary;                // the SDK library the command's session loaded

    // The n-th positional argument; empty when not given (verify --image).
    QString argument(int n = 0) const { return arguments.value(n); }
};

using CommandHandler = int (*)(CommandContext& context);

}   // namespace cli

using cli::CommandContext;

int listCameras(CommandContext& context);
int checkFirmwareFile(CommandContext& context);
int flashFirmware(CommandContext& context);
// Writes a backup made by backupFlash back into the camera, through the same update as flash.
int restoreBackup(CommandContext& context);
// The file argument, or when it is empty the backup named by options.image.
int verifyFirmware(CommandContext& context);
int backupFlash(CommandContext& context);
// With options.region also the state of the update region (one read of its head).
int showCameraInfo(CommandContext& context);
// Captures the camera as a simulator scenario in options.output; options.flash is none, region
// or all. Refuses to replace existing files unless options.force.
int saveTwin(CommandContext& context);
// The camera's flash protection as its status register shows it, what the camera boots, its last
// update and whether that update's file still matches the camera.
int showStatus(CommandContext& context);
// Closes the runs of the update history that a program which ended mid-update left open, and
// with `tell` says so on standard error. Called at every start of the program.
void closeInterruptedRuns(bool tell);
// options.output empty: standard output.
int writeSupportReport(CommandContext& context);
int showHistory(CommandContext& context);
// The help, or with an argument that command's help.
int showHelp(CommandContext& context);
