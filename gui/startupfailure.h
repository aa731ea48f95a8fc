// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window program shows when the camera SDK cannot be started: a message box in the
// program's language naming the library it looked for, where, and what to install. The exit code
// and the line on standard error stay as they are for scripts; the box is for an owner who
// started the program from a menu and would otherwise see nothing at all.

#include <QString>
#include <QStringList>

class QMessageBox;

struct StartupFailure {
    int exitCode = 0;
    QString libraryName;   // the file name searched for
    QString libraryPath;   // the file found; empty when none was found
    QStringList folders;   // the folders searched
    QString detail;        // the line written to standard error
};

// Gives a message box the failure's title, texts and icon, in the installed translation.
void setUpStartupFailureBox(QMessageBox& box, const StartupFailure& failure);

// True when a window can be shown at all: a program started without a display ends with its
// exit code and its line, as it always did, instead of failing to open one.
bool canShowStartupFailure();
