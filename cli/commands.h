// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of vozavi-cli, each run once with its arguments already checked by the command
// line (commandline.h). Each returns an ExitCode. What a command finds goes to standard output,
// progress and the window's messages to standard error.

#include <QString>

struct CameraRequest {
    QString serial;
    bool usb = false;       // --usb: only cameras on USB
    bool network = false;   // --network: only cameras on the network
};

int listCameras(bool json);
int checkFirmwareFile(const QString& file, const CameraRequest& camera);
int flashFirmware(const QString& file, const CameraRequest& camera, bool confirmed);
int verifyFirmware(const QString& file, const CameraRequest& camera);
int backupFlash(const CameraRequest& camera, const QString& output);
// `region`: also the state of the update region (one read of its head).
int showCameraInfo(const CameraRequest& camera, bool json, bool region = false);
// Captures the camera as a simulator scenario in `output`; `flash` is none, region or all.
// Refuses to replace existing files unless `force`.
int saveTwin(const CameraRequest& camera, const QString& output, const QString& flash, bool force);
// The camera's flash protection as its status register shows it, what the camera boots, its last
// update and whether that update's file still matches the camera.
int showStatus(const CameraRequest& camera);
// Closes the runs of the update history that a program which ended mid-update left open, and
// with `tell` says so on standard error. Called at every start of the program.
void closeInterruptedRuns(bool tell);
// `output` empty: standard output.
int writeSupportReport(const QString& output);
int showHistory(bool json);
