// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "sdk/activitylog.h"
#include "buildconfig.h"
#include "readouts/camerareadout.h"
#include "firmware/camerastatus.h"
#include "firmware/cameratwin.h"
#include "dlgabout.h"
#include "dlgactivitylog.h"
#include "readouts/discovery.h"
#include "dlgwebaddress.h"
#include "sdk/fileversion.h"
#include "nightvision.h"
#include "sdk/sdk.h"
#include "sdk/sdklogging.h"
#include "shutdownblock.h"
#include "diagnostics/statusfiles.h"
#include "diagnostics/supportreport.h"
#include "firmware/updatehistory.h"
#include "waitcursor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QSaveFile>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QScreen>
#include <QSessionManager>
#include <QStandardPaths>
#include <QSettings>
#include <QStatusBar>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>

namespace {

// Role under which a list item keeps its camera pointer, stored as an integer of pointer width.
constexpr int CameraRole = Qt::UserRole + 1;

const QString NightVisionKey = QStringLiteral("view/nightVision");
const QString GeometryKey = QStringLiteral("window/geometry");
const QString MaximizedKey = QStringLiteral("window/maximized");

// What a window manager typically adds around the client area (title bar and borders). Qt knows
// the real frame only once the window is shown; the first placement has to guess it.
const QMargins TypicalFrame(8, 32, 8, 8);

kv::ICamera* cameraOfItem(const QListWidgetItem* item)
{
    const auto value = item->data(CameraRole).toULongLong();
    return reinterpret_cast<kv::ICamera*>(static_cast<quintptr>(value));
}

void setActive(kv::ICamera* camera, bool active)
{
    if (auto* connection = kv::interfaceCast<kv::V2::IConnectionManager>(camera))
        connection->setActive(active);
}


}   // namespace

QRect windowPlacement(const QRect& stored, const QList<QRect>& availableScreens,
                      const QSize& preferred, const QMargins& frame)
{
    if (availableScreens.isEmpty())
        return QRect(stored.isValid() ? stored.topLeft() : QPoint(), preferred);

    // Shrinks the client area until the window with its frame fits the area, then moves it in.
    auto fitInto = [&frame](QRect client, const QRect& area) {
        const QRect room = area.marginsRemoved(frame);
        client.setSize(client.size().boundedTo(room.size()));
        client.moveLeft(qBound(room.left(), client.left(), room.right() - client.width() + 1));
        client.moveTop(qBound(room.top(), client.top(), room.bottom() - client.height() + 1));
        return client;
    };

    if (stored.isValid()) {
        // Restored only on a screen that is still there: a window last shown on a monitor that
        // has been unplugged would otherwise open where nobody can see it.
        for (const QRect& area : availableScreens) {
            if (area.contains(stored.center()))
                return fitInto(stored, area);
        }
    }
    const QRect& primary = availableScreens.first();
    QRect client(QPoint(), preferred);
    client.moveCenter(primary.center());
    return fitInto(client, primary);
}

QString architectureSuffix(const QString& buildCpuArchitecture)
{
    return buildCpuArchitecture.contains(QLatin1String("64")) ? QStringLiteral(" (x64)")
                                                              : QStringLiteral(" (x86)");
}

MainWindow::MainWindow(kv::IGateway* gateway, QSettings* settings, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), gateway(gateway), settings(settings)
{
    ui->setupUi(this);
    preferredSize = size();
    statusLabel.setObjectName(QStringLiteral("statusLabel"));
    statusLabel.setAccessibleDescription(tr("Status"));
    // Some messages (a refused firmware file names the archive address) are longer than the
    // window is wide: they wrap onto more lines instead of widening the window past the screen,
    // where their end could not be read. The label shares the width of the status bar with the
    // button tips shown at its left, and keeps its texts at the right as before.
    statusLabel.setWordWrap(true);
    statusLabel.setMinimumWidth(1);
    statusLabel.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    statusLabel.setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Read once: the probe looks at the installed SDK file, which does not change during a run.
    ui->txtDriverVersion->setText(
        QString::fromStdString(fileVersionString(systemFolder() + "\\kvapi.dll")));

    setWindowTitle(windowTitle() + architectureSuffix(QSysInfo::buildCpuArchitecture()));

    // A hint in the status bar reaches only the mouse: it is the tool tip as well, which the
    // keyboard (Shift+F1, or the focus in a menu) brings up too.
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (widget->toolTip().isEmpty() && !widget->statusTip().isEmpty())
            widget->setToolTip(widget->statusTip());
    }
    const QList<QMenu*> menus = ui->menuBar->findChildren<QMenu*>();
    for (QMenu* menu : menus) {
        menu->setToolTipsVisible(true);
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions) {
            if (!action->statusTip().isEmpty())
                action->setToolTip(action->statusTip());
        }
    }

    connect(ui->widgetDeviceDetails, &CameraView::statusNotification, this,
            &MainWindow::on_statusNotification);
    // Arrow keys, Home, End and a click all make an entry current: the camera shown follows.
    for (QListWidget* list : {ui->listUsbDevices, ui->listWifiDevices}) {
        connect(list, &QListWidget::currentItemChanged, this, &MainWindow::followCurrentItem);
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
    }
    connect(ui->widgetDeviceDetails, &CameraView::firmwareBusyChanged, this,
            &MainWindow::setFirmwareBusy);
    connect(ui->widgetDeviceDetails, &CameraView::updateEnded, this, &MainWindow::onUpdateEnded);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &MainWindow::onCommitDataRequest);

    statusBar()->addPermanentWidget(&statusLabel, 0);

    // The line above the camera view keeps its room while empty: the view's height does not
    // change when the heading appears there, so what a scroll brought into view stays in it.
    QSizePolicy headingPolicy = ui->lblCameraHeading->sizePolicy();
    headingPolicy.setRetainSizeWhenHidden(true);
    ui->lblCameraHeading->setSizePolicy(headingPolicy);
    ui->lblCameraHeading->setMinimumHeight(ui->lblCameraHeading->fontMetrics().height());
    QScrollBar* scroll = ui->scrollDeviceDetails->verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this, &MainWindow::followCameraHeading);
    connect(scroll, &QScrollBar::rangeChanged, this, &MainWindow::followCameraHeading);

    // The keyboard starts on the camera list, not on the read-only driver version above it.
    ui->listUsbDevices->setFocus(Qt::OtherFocusReason);

    appReadyTimer = new QTimer(this);
    appReadyTimer->setObjectName(QStringLiteral("appReadyTimer"));
    appReadyTimer->setSingleShot(true);
    appReadyTimer->setInterval(1000);
    connect(appReadyTimer, &QTimer::timeout, this, &MainWindow::on_appReady);
    appReadyTimer->start();

    // Only the check mark: the SDK already runs at the stored level since start-up.
    ui->actionEnable_Logging->setChecked(sdkLoggingEnabled(*settings));
    // Checking the action switches night vision on through its toggled handler.
    ui->actionNight_Vision->setChecked(settings->value(NightVisionKey, false).toBool());

    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    }
    placeOnScreens(areas);
}

void MainWindow::placeOnScreens(const QList<QRect>& availableScreens)
{
    screenAreas = availableScreens;
    const QRect stored = settings->value(GeometryKey).toRect();
    placeRestored = stored.isValid();
    setGeometry(windowPlacement(stored, availableScreens, preferredSize, TypicalFrame));
    if (settings->value(MaximizedKey, false).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::on_appReady()
{
    selectCamera(false, nullptr, nullptr);

    showStatus(tr("Querying USB Cameras..."));
    refreshUsbCameras();

    showStatus(tr("Querying Network Cameras..."));
    refreshNetworkCameras();

    if (usbCameras.size() + networkCameras.size() < 1) {
        ui->widgetDeviceDetails->clearCamera(true);
        showStatus(tr("No cameras found"));
    } else
        showStatus(tr("Ready"));
    growToShowCamera();
}

void MainWindow::growToShowCamera()
{
    // The place the window was closed in stays as it was, and so does a maximised window.
    if (placeRestored || isMaximized() || isFullScreen())
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize wanted = ui->widgetDeviceDetails->sizeHint();
    const QSize shown = ui->scrollDeviceDetails->viewport()->size();
    const int missingWidth = qMax(0, wanted.width() - shown.width());
    const int missingHeight = qMax(0, wanted.height() - shown.height());
    if (missingWidth == 0 && missingHeight == 0)
        return;
    // The devices column takes its share (2 of 8) of any width added to the window.
    const QSize grown = size() + QSize(missingWidth * 8 / 6, missingHeight);
    setGeometry(windowPlacement(QRect(geometry().topLeft(), grown), screenAreas, grown,
                                TypicalFrame));
}

void MainWindow::followCameraHeading()
{
    const QLabel* heading = ui->widgetDeviceDetails->heading();
    const int top = heading->mapTo(ui->widgetDeviceDetails, QPoint(0, 0)).y();
    const bool outOfSight = heading->isVisibleTo(ui->widgetDeviceDetails)
                         && ui->scrollDeviceDetails->verticalScrollBar()->value() > top;
    ui->lblCameraHeading->setText(outOfSight ? heading->text() : QString());
    ui->lblCameraHeading->setVisible(outOfSight);
}

void MainWindow::on_statusNotification(QString msg)
{
    showStatus(msg);
}

void MainWindow::onUpdateEnded(const UpdateEnd& end)
{
    // The status bar ends on the outcome, not on a warning that followed it.
    if (!end.what.isEmpty())
        showStatus(end.what);
    // The owner said No: nothing more to tell.
    if (end.outcome == UpdateOutcome::Aborted || end.outcome == UpdateOutcome::None)
        return;
    // Spoken at once, whatever has the focus.
    QAccessibleEvent alert(&statusLabel, QAccessible::Alert);
    updateAccessibility(&alert);
    showUpdateOutcome(this, end);
}

void MainWindow::showStatus(const QString& text)
{
    // A web address in it (a refused file names the firmware archive) wraps as a whole; the
    // name a screen reader reads stays the text itself.
    const QString shown = withUnbrokenAddresses(text);
    if (shown != text)
        statusLabel.setAccessibleName(text);
    else if (!statusLabel.accessibleName().isEmpty())
        statusLabel.setAccessibleName(QString());
    statusLabel.setText(shown);
    // A screen reader reads the new text out: the label's accessible name is its text.
    QAccessibleEvent changed(&statusLabel, QAccessible::NameChanged);
    updateAccessibility(&changed);
    // A step's percentage ("Uploading Flash Sectors: 41%", in German "…: 41 %") replaces the one
    // before it in the log: an update leaves one line per step, not one per percent.
    static const QRegularExpression percentage(
        QStringLiteral("^.+: ?\\d{1,3}[ \\x{00A0}\\x{202F}]?%$"));
    if (percentage.match(text).hasMatch())
        ActivityLog::instance().addProgress(text);
    else
        ActivityLog::instance().add(text);
}

void MainWindow::on_btnRefreshUsb_clicked()
{
    if (ui->widgetDeviceDetails->isUpdating())
        return;
    WaitCursor wait;
    refreshUsbCameras();
}

void MainWindow::on_btnRefreshWiFi_clicked()
{
    if (ui->widgetDeviceDetails->isUpdating())
        return;
    WaitCursor wait;
    refreshNetworkCameras();
}

void MainWindow::on_listUsbDevices_itemClicked(QListWidgetItem* item)
{
    // A click on an entry that was not current has shown its camera already, when it became
    // current; a click on the current entry shows its camera again.
    if (item == currentAtPress)
        activateItem(item);
}

void MainWindow::on_listWifiDevices_itemClicked(QListWidgetItem* item)
{
    if (item == currentAtPress)
        activateItem(item);
}

void MainWindow::on_listUsbDevices_itemDoubleClicked(QListWidgetItem* item)
{
    activateItem(item);
}

void MainWindow::on_listWifiDevices_itemDoubleClicked(QListWidgetItem* item)
{
    activateItem(item);
}

void MainWindow::on_actionAbout_VXLO_Gen_3_triggered()
{
    runAboutDialog(this);
}

void MainWindow::on_actionGet_Support_triggered()
{
    const QUrl address(QStringLiteral(VOZAVI_SUPPORT_URL), QUrl::TolerantMode);
    if (!openUrl(address))
        showUnopenedAddress(this, address);
}

void MainWindow::on_actionClose_triggered()
{
    close();
}

void MainWindow::on_actionEnable_Logging_triggered(bool checked)
{
    if (sdkLoggingEnabled(*settings) == checked)
        return;
    settings->setValue(sdkLoggingKey(), checked);
    applySdkLogging(gateway, checked);
}

void MainWindow::on_actionActivity_Log_triggered()
{
    if (!activityLog) {
        activityLog = new DlgActivityLog(ActivityLog::instance(), this);
        activityLog->setObjectName(QStringLiteral("DlgActivityLog"));
        connect(activityLog, &DlgActivityLog::statusNotification, this,
                &MainWindow::on_statusNotification);
    }
    activityLog->show();
    activityLog->raise();
    activityLog->activateWindow();
}

void MainWindow::on_actionNight_Vision_toggled(bool checked)
{
    nightvision::apply(checked);
    if (settings->value(NightVisionKey, false).toBool() != checked)
        settings->setValue(NightVisionKey, checked);
}

void MainWindow::on_actionSave_Support_Report_triggered()
{
    // Nothing may talk to a camera while one is programmed; the action is off then as well.
    if (ui->widgetDeviceDetails->isUpdating())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString proposed =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(supportReportFileName(now));
    const QString path = chooseReportFile(this, tr("Save Support Report"), proposed,
                                          tr("Text Files (*.txt);;All Files (*)"));
    if (path.isEmpty())
        return;

    SupportReportInput input;
    {
        WaitCursor wait;
        // The cameras as listed; the lists' order is the report's.
        QVector<CameraReadout> cameras;
        for (kv::ICamera* camera : qAsConst(usbCameras))
            cameras.append(readCamera(camera, CameraConnection::Usb));
        for (kv::ICamera* camera : qAsConst(networkCameras))
            cameras.append(readCamera(camera, CameraConnection::Network));
        input = collectSupportReport(QStringLiteral("VAVozavi"), sdkLibraryPath, cameras);
        input.created = now;
        // What the camera shown boots: one read of its update region's head, and its last
        // update in the history.
        if (auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(currentCamera)) {
            input.cameraShown = ui->widgetDeviceDetails->serialNumber();
            input.cameraShownRegion =
                regionStateName(readBootState(factory, input.cameraShown, input.history));
        }
        input.twinsSaved = twinsSaved;
    }

    QSaveFile file(path);
    const QByteArray bytes = supportReportText(input).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        showStatus(tr("Could not save the support report to %1: %2").arg(path, file.errorString()));
        return;
    }
    showStatus(tr("Support report saved to %1.").arg(path));
}

void MainWindow::on_actionSave_Camera_Twin_triggered()
{
    // Nothing may talk to a camera while one is programmed; the action is off then as well.
    if (ui->widgetDeviceDetails->isUpdating())
        return;
    if (!currentCamera) {
        showStatus(tr("No camera is shown: choose the camera to save as a twin."));
        return;
    }
    const QString serial = ui->widgetDeviceDetails->serialNumber();
    const QString proposed =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QStringLiteral("VAVozavi-twin-%1.json").arg(serial));
    const QString path = chooseTwinFile(this, tr("Save Camera Twin"), proposed,
                                        tr("Camera Twins (*.json);;All Files (*)"));
    if (path.isEmpty())
        return;

    CameraTwin twin;
    {
        WaitCursor wait;
        TwinOptions options;
        options.programVersion = QCoreApplication::applicationVersion();
        options.sdkLibraryPath = sdkLibraryPath;
        twin = captureCameraTwin(currentCamera, currentConnection, options, path);
    }
    QString problem = twin.problem;
    if (problem.isEmpty())
        problem = saveCameraTwin(twin, path);
    if (!problem.isEmpty()) {
        showStatus(tr("Could not save the camera twin: %1").arg(problem));
        return;
    }
    twinsSaved.append(QFileInfo(path).fileName());
    showStatus(tr("Camera twin of %1 saved to %2.").arg(serial, path));
}

void MainWindow::refreshUsbCameras()
{
    refreshCameras(CameraConnection::Usb, usbCameras, ui->listUsbDevices, 0);
}

void MainWindow::refreshNetworkCameras()
{
    refreshCameras(CameraConnection::Network, networkCameras, ui->listWifiDevices, 1);
}

void MainWindow::refreshCameras(CameraConnection connection, QList<kv::ICamera*>& cameras,
                                QListWidget* list, int tabIndex)
{
    currentAtPress = nullptr;
    list->clear();
    cameras.clear();

    // A camera that is not available is neither listed nor told anything; each one listed is
    // told at once that it is not the active one.
    QVector<FoundCamera> found =
        queryCameras(gateway, connection, [](kv::ICamera* camera) { setActive(camera, false); });
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](const FoundCamera& entry) { return !entry.available; }),
                found.end());
    readSerialNumbers(found);
    for (const FoundCamera& entry : qAsConst(found))
        cameras.append(entry.camera);

    QScopedValueRollback<bool> quiet(listing, true);
    for (const FoundCamera& entry : qAsConst(found)) {
        auto* item = new QListWidgetItem(entry.serial, list);
        item->setData(CameraRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry.camera)));
    }

    // An empty list leaves the other list's camera shown; a camera of this list that is no
    // longer found goes from the view.
    if (list->count() < 1) {
        if (currentCamera && currentConnection == connection) {
            selectCamera(false, nullptr, nullptr, connection);
            ui->widgetDeviceDetails->clearCamera(usbCameras.isEmpty() && networkCameras.isEmpty());
        }
        return;
    }
    QListWidgetItem* first = list->item(0);
    showSelection(first);
    kv::ICamera* camera = cameraOfItem(first);
    selectCamera(camera != nullptr, gateway, camera, connectionOf(list));
    ui->tabsDevices->setCurrentIndex(tabIndex);
}

void MainWindow::selectCamera(bool enable, kv::IGateway* gateway, kv::ICamera* camera,
                              CameraConnection connection)
{
    // What the status bar says about the camera shown so far is no longer about the one shown.
    if (camera != currentCamera)
        statusLabel.clear();
    setActive(currentCamera, false);
    currentCamera = camera;
    currentConnection = connection;
    setActive(currentCamera, true);
    ui->widgetDeviceDetails->setEnabled(enable);
    ui->widgetDeviceDetails->gateway = gateway;
    ui->widgetDeviceDetails->setCamera(camera, connection);
    followCameraHeading();
}

void MainWindow::activateItem(QListWidgetItem* item)
{
    if (!item || ui->widgetDeviceDetails->isUpdating())
        return;
    showSelection(item);
    kv::ICamera* camera = cameraOfItem(item);
    selectCamera(camera != nullptr, gateway, camera, connectionOf(item->listWidget()));
}

void MainWindow::followCurrentItem(QListWidgetItem* current)
{
    if (listing || !current)
        return;
    activateItem(current);
}

void MainWindow::showSelection(QListWidgetItem* item)
{
    QScopedValueRollback<bool> quiet(listing, true);
    for (QListWidget* list : {ui->listUsbDevices, ui->listWifiDevices}) {
        if (list == item->listWidget())
            list->setCurrentItem(item);
        else
            list->clearSelection();
    }
}

CameraConnection MainWindow::connectionOf(const QListWidget* list) const
{
    return list == ui->listWifiDevices ? CameraConnection::Network : CameraConnection::Usb;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    for (QListWidget* list : {ui->listUsbDevices, ui->listWifiDevices}) {
        if (watched == list->viewport() && event->type() == QEvent::MouseButtonPress) {
            currentAtPress = list->currentItem();
        } else if (watched == list && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
                activateItem(list->currentItem());
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::setFirmwareBusy(bool busy)
{
    ui->tabsDevices->setEnabled(!busy);
    ui->actionSave_Support_Report->setEnabled(!busy);
    ui->actionSave_Camera_Twin->setEnabled(!busy);
    setShutdownBlocked(winId(), busy);
}

void MainWindow::setSleepInhibitor(const SleepInhibitorFactory& factory)
{
    ui->widgetDeviceDetails->firmwareSession().sleepInhibitor = factory;
}

bool MainWindow::refusesSessionEnd() const
{
    return ui->widgetDeviceDetails->isUpdating();
}

void MainWindow::onCommitDataRequest(QSessionManager& manager)
{
    // As with closing the window: a logout half-way through would end the update with the
    // protection lifted and no image in the update region.
    if (!refusesSessionEnd())
        return;
    showStatus(tr("A firmware update is in progress. The session cannot end until it has "
                  "ended."));
    manager.cancel();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (ui->widgetDeviceDetails->isUpdating()) {
        showStatus(tr("A firmware update is in progress. Please wait until it has "
                      "ended before closing."));
        event->ignore();
        return;
    }
    settings->setValue(GeometryKey, normalGeometry());
    settings->setValue(MaximizedKey, isMaximized());
    QMainWindow::closeEvent(event);
}

bool MainWindow::openUrlWithDesktop(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void MainWindow::showAddress(QWidget* parent, const QUrl& url)
{
    DlgWebAddress::run(parent, url);
}

QString MainWindow::chooseSaveFile(QWidget* parent, const QString& caption, const QString& path,
                                   const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

void MainWindow::runAbout(QWidget* parent, const QString& sdkPath)
{
    DlgAbout dlg(parent, sdkPath);
    dlg.setModal(true);
    dlg.exec();
}
