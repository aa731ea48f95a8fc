// SPDX-License-Identifier: GPL-3.0-or-later
// vozavi-cli: the window's cameras and its firmware update from a terminal, with no display. The
// commands run on the same start-up, camera discovery and firmware controller as the window; this
// file only creates the application object the controller and the argument parser need.

#include "buildconfig.h"
#include "commandline.h"
#include "sdk/localnames.h"
#include "sdk/programidentity.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Arguments and file names that are not valid UTF-8 keep their bytes.
    useEscapingLocaleCodec();
    // The window's name to Qt, so that both programs keep one update history.
    setProgramIdentity();
    QCoreApplication::setApplicationVersion(QStringLiteral(VOZAVI_VERSION));
    return runCommandLine(QCoreApplication::arguments());
}
