// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window on the simulator's demo cameras, after its first discovery, and every dialog it
// opens, for the tests that walk all of them (night vision, translations, screen readers).

#include "mainwindow.h"
#include "simsdk.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class QMessageBox;

struct DemoWindow {
    // A settings store of the test's own; night vision as stored before the window is made.
    explicit DemoWindow(bool storedNightVision = false);
    ~DemoWindow();

    // Runs the first discovery at once instead of a second after construction.
    void discover();

    SimSdk sdk{QByteArray()};
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    std::unique_ptr<MainWindow> window;
};

// The dialogs of the window, built as the window builds them but not run: the about box, the
// activity log, the web address box, the firmware question. Deleted with the list.
std::vector<std::unique_ptr<QWidget>> windowDialogs(QWidget* parent);

// The widget and every widget below it.
QList<QWidget*> widgetTree(QWidget* top);
