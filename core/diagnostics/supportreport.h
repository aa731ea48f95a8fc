// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The support report: one plain-text document an owner can send to support when something goes
// wrong. It names the program and its build, the operating system, the camera SDK in use, the
// installed driver files, every camera found with everything the panels show for it (never a
// passphrase), the latest firmware runs of the update history and this run's activity log.
//
// Built from plain inputs by a widget-free function, so that the window's Help menu, the terminal
// program and the tests make the same text.

#include "sdk/activitylog.h"
#include "readouts/camerareadout.h"
#include "diagnostics/statustext.h"
#include "firmware/updatehistory.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <vector>

// How many of the newest update history records the report lists.
constexpr int SupportReportHistoryRecords = 20;

struct SupportReportInput {
    QDateTime created;     // when the report was made, local time
    QString programName;   // the program that made it: VAVozavi or vozavi-cli
    QString programVersion;
    QString sdkLibraryPath;              // the SDK library the program loaded; empty when unknown
    QString sdkLibraryVersion;           // its file version; empty when it has none
    QString driverVersion;               // as the main window shows it
    std::vector<StatusRow> statusRows;   // the about box's System Status table
    QVector<CameraReadout> cameras;
    QVector<UpdateRecord> history;     // oldest first; the newest SupportReportHistoryRecords are
                                       // listed in full, the older ones counted
    QVector<ActivityEntry> activity;   // oldest first
    // Set: paths under this folder are shown as ~/..., so that the report does not carry the
    // owner's name where the folder bears it. Empty: paths are shown as they are.
    QString homeFolder;
    // The camera the window shows and what its update region says it boots (read when the
    // report is made); empty and no value without one.
    QString cameraShown;
    std::optional<QString> cameraShownRegion;   // "bootable", "empty", "invalidated", "unknown"
    // The camera twins saved since the program started, newest last.
    QStringList twinsSaved;
};

// The build: compiler, Qt version built with and run on, architecture.
QString buildDescription();
// The operating system as QSysInfo reports it.
QString systemDescription();

QString supportReportText(const SupportReportInput& input);

// The report's inputs as both programs gather them, so that the window and the terminal program
// give the same report: the program's name (VAVozavi or vozavi-cli) and version, the SDK library it loaded (empty when
// none) and its version, the driver's version, the installed files, the cameras as the caller
// read them, the whole update history (the report lists the newest runs and counts the older
// ones), this run's activity log and the home folder, which the report shows as ~.
SupportReportInput collectSupportReport(const QString& programName, const QString& sdkLibraryPath,
                                        const QVector<CameraReadout>& cameras,
                                        const UpdateHistory& history = UpdateHistory());

// "VAVozavi-support-<yyyyMMdd-HHmm>.txt" for the given local time.
QString supportReportFileName(const QDateTime& time);
