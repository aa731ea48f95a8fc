// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowwalk.h"

#include "sdk/activitylog.h"
#include "dlgabout.h"
#include "dlgactivitylog.h"
#include "dlgwebaddress.h"
#include "firmwarequestion.h"

#include <QMessageBox>
#include <QTimer>
#include <QUrl>

DemoWindow::DemoWindow(bool storedNightVision)
{
    // The value goes into the test's own ini file, so nothing outside the fixture is touched.
    settings.setValue(QStringLiteral("view/nightVision"), storedNightVision);
    // The sdk and settings members are declared before window, so they are built before this body
    // runs and destroyed after the window.
    window = std::make_unique<MainWindow>(sdk.gateway(), &settings);
}

DemoWindow::~DemoWindow() = default;

void DemoWindow::discover()
{
    // Stopping the timer keeps on_appReady from running a second time later; the slot is then
    // called by name through the meta-object system.
    window->findChild<QTimer*>(QStringLiteral("appReadyTimer"))->stop();
    QMetaObject::invokeMethod(window.get(), "on_appReady");
}

std::vector<std::unique_ptr<QWidget>> windowDialogs(QWidget* parent)
{
    std::vector<std::unique_ptr<QWidget>> dialogs;
    dialogs.push_back(std::make_unique<DlgAbout>(parent));
    dialogs.push_back(std::make_unique<DlgActivityLog>(ActivityLog::instance(), parent));
    dialogs.push_back(
        std::make_unique<DlgWebAddress>(QUrl(QStringLiteral("https://example.org/")), parent));
    auto question = std::make_unique<QMessageBox>(parent);
    // The box is prepared as the window prepares it but never executed.
    setUpFirmwareQuestion(*question);
    dialogs.push_back(std::move(question));
    return dialogs;
}

QList<QWidget*> widgetTree(QWidget* top)
{
    // The top widget comes first, then every descendant, since findChildren searches recursively.
    QList<QWidget*> widgets{top};
    widgets += top->findChildren<QWidget*>();
    return widgets;
}
