// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of vozavi-cli, each run once with its arguments already checked by the command
// line (commandline.h). Each returns an ExitCode. What a command finds goes to standard output,
// progress and the window's messages to standard error; with --json standard output carries one
// JSON document and nothing else.

#include "firmwarefile.h"
#include "updateprogress.h"

#include <QString>

#include <cstdint>

struct CameraRequest {
    QString serial;
    bool usb = false;       // --usb: only cameras on USB
    bool network = false;   // --network: only cameras on the network
};

struct CommandOptions {
    CameraRequest camera;
    bool json = false;    // --json
    bool serials = false; // --serials (list)
    bool yes = false;     // --yes
    bool quiet = false;   // --quiet
    bool force = false;   // --force
    QString output;       // --output; "-" for standard output
    QString image;        // --image (verify)
    int count = 0;        // -n (history); 0 for all
    bool region = false;  // --region (info)
    bool foreign = false; // --foreign (restore)
    QString flash = QStringLiteral("none");   // --flash (twin): none, region or all
};

int listCameras(const CommandOptions& options);
int checkFirmwareFile(const QString& file, const CommandOptions& options);
int flashFirmware(const QString& file, const CommandOptions& options);
// Writes a backup made by backupFlash back into the camera, through the same update as flash.
int restoreBackup(const QString& backup, const CommandOptions& options);
// `file` empty: the backup named by options.image.
int verifyFirmware(const QString& file, const CommandOptions& options);
int backupFlash(const CommandOptions& options);
// With options.region also the state of the update region (one read of its head).
int showCameraInfo(const CommandOptions& options);
// Captures the camera as a simulator scenario in options.output; options.flash is none, region
// or all. Refuses to replace existing files unless options.force.
int saveTwin(const CommandOptions& options);
// The camera's flash protection as its status register shows it, what the camera boots, its last
// update and whether that update's file still matches the camera.
int showStatus(const CommandOptions& options);
// Closes the runs of the update history that a program which ended mid-update left open, and
// with `tell` says so on standard error. Called at every start of the program.
void closeInterruptedRuns(bool tell);
// options.output empty: standard output.
int writeSupportReport(const CommandOptions& options);
int showHistory(const CommandOptions& options);

