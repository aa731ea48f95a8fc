// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The name both programs give themselves to Qt: organisation "Korvane", application "VAVozavi".
// QStandardPaths builds the program's data folder from it, so the window and the terminal program
// share one update history (and the settings store uses the same pair).

#include <QCoreApplication>
#include <QString>

inline void setProgramIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("VAVozavi"));
}
