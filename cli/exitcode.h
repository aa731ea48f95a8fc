// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exit codes of vozavi-cli, as scripts see them. They are listed in --help and in the man page;
// a new one goes to both.

enum ExitCode : int {
    ExitSuccess = 0,             // done; for verify: the camera holds the file
    ExitFailed = 1,              // the operation failed or was refused, or the camera reported an error
    ExitUsage = 2,               // unknown command or option, missing argument, ambiguous camera,
                                 // an update with neither a terminal to ask on nor --yes
    ExitNoCamera = 3,            // no camera with that serial number
    ExitSdkUnavailable = 4,      // the camera SDK could not be started
    ExitProtectionWarning = 5,   // the update ended with the flash left unprotected
    ExitInvalidated = 6,         // the update failed, was cancelled or was stopped by a signal
                                 // after the old image was invalidated: the camera boots its
                                 // factory firmware
    ExitNeedsAttention = 7,      // status: the flash protection is off, or the camera does not
                                 // boot an image (its region is invalidated, empty or unknown)
};
// A command that a signal stopped before it changed anything dies of that signal once it has
// stopped safely (the shell reports 128 and the signal's number); runCommandLine raises it again.
