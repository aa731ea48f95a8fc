// SPDX-License-Identifier: GPL-3.0-or-later
#include "startupfailure.h"

#include "updateoutcome.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {
// Gives tr() under the context "StartupFailure".
struct StartupFailureText {
    Q_DECLARE_TR_FUNCTIONS(StartupFailure)
};
}   // namespace

// The informative text depends on whether a file was found: with no path it lists the searched
// folders joined by ", ", otherwise it names the file that could not be used; then it gives the
// install advice with the library name.
void setUpStartupFailureBox(QMessageBox& box, const StartupFailure& failure)
{
    box.setWindowTitle(programTitle());
    box.setIcon(QMessageBox::Critical);
    box.setText(StartupFailureText::tr("VA Vozavi cannot start: the camera SDK library %1 is "
                                       "missing or cannot be used.")
                    .arg(failure.libraryName));
    QString where;
    if (failure.libraryPath.isEmpty()) {
        where = StartupFailureText::tr("The program looked for it in these folders: %1.")
                    .arg(failure.folders.join(QStringLiteral(", ")));
    } else {
        where = StartupFailureText::tr("The program found %1, but it is not a camera SDK "
                                       "library it can use.")
                    .arg(failure.libraryPath);
    }
    box.setInformativeText(
        where + QStringLiteral("\n\n")
        + StartupFailureText::tr("Install the camera driver package, which provides %1, or "
                                 "install VA Vozavi again; then start the program again.")
              .arg(failure.libraryName));
    // QMessageBox shows the detailed text behind its details button.
    box.setDetailedText(failure.detail);
    box.setStandardButtons(QMessageBox::Close);
    box.setAccessibleName(box.text());
}

bool canShowStartupFailure()
{
#ifdef Q_OS_WIN
    return true;
#else
    // Only whether one of these variables is set is checked, not whether a display answers.
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#endif
}
