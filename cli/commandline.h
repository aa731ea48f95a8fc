// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of vozavi-cli: the command, its arguments and options, checked before anything
// reaches the camera SDK, so that a mistyped command never starts an update. Help and the version
// never run a command; a mistyped command or option gets the nearest valid one suggested.

#include <QString>
#include <QStringList>

// Runs the command that `arguments` (the program name first) name and returns the exit code.
int runCommandLine(const QStringList& arguments);

// The distance between two words: insertions, deletions, substitutions and swaps of two
// neighbouring letters, each counting one.
int editDistance(const QString& a, const QString& b);
// The candidate nearest to `typed`, when one is near enough to be what was meant; empty
// otherwise.
QString nearest(const QString& typed, const QStringList& candidates);
