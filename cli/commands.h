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
int showCameraInfo(const CameraRequest& camera, bool json);
// The camera's flash protection as its status register shows it.
int showStatus(const CameraRequest& camera);
// Closes the runs of the update history that a program which ended mid-update left open, and
// with `tell` says so on standard error. Called at every start of the program.
void closeInterruptedRuns(bool tell);
// `output` empty: standard output.
int writeSupportReport(const QString& output);
int showHistory(bool json);
