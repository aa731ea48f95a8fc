// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of vozavi-cli: the command, its arguments and options, checked before anything
// reaches the camera SDK, so that a mistyped command never starts an update.

#include <QStringList>

// Runs the command that `arguments` (the program name first) name and returns the exit code.
int runCommandLine(const QStringList& arguments);
