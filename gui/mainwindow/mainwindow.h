// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MainWindow: the program's only top-level window. It lists the cameras the SDK finds on USB and
// on the network, keeps track of the selected camera and hands it to the camera view on its
// right, and shows discovery progress and panel messages in its status bar.
//
// Data flow: start-up creates the window with the SDK gateway and the settings store (both owned
// by main()). One second after construction the window queries USB, then network cameras; a
// selection tells the previous camera it is no longer active, the new one that it is, and gives
// the camera to the CameraView, which rebuilds its panels from it. Panels report upwards through
// CameraView::statusNotification, which lands in the status bar. Every SDK call is synchronous
// and runs on the GUI thread.

#include "camerainfoview.h"
#include "sdk/kv.h"
#include "updateoutcome.h"

#include <QAccessible>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QMainWindow>
#include <QUrl>

#include <functional>

class QSessionManager;

class DlgActivityLog;
class QCloseEvent;
class QListWidget;
class QListWidgetItem;
class QSettings;
class QTimer;

namespace Ui {
class MainWindow;
}

// Where the window goes: the stored geometry when it lies on one of the available screen areas
// (given first the primary one), moved and shrunk as far as needed to lie wholly on it; otherwise
// the preferred size, shrunk to the primary area, centred on it. Both are client areas: frame
// is what the window frame adds around them.
QRect windowPlacement(const QRect& stored, const QList<QRect>& availableScreens,
                      const QSize& preferred, const QMargins& frame);

// The window title's suffix for the CPU architecture Qt was built for: " (x64)" when its name
// contains "64", otherwise " (x86)".
QString architectureSuffix(const QString& buildCpuArchitecture);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(kv::IGateway* gateway, QSettings* settings, QWidget* parent = nullptr);
    ~MainWindow() override;

    // How the support address is opened and how the about box is run; tests replace them so
    // that no browser starts and no modal loop blocks.
    std::function<bool(const QUrl&)> openUrl = [](const QUrl& url) { return openUrlWithDesktop(url); };
    std::function<void(QWidget* parent)> runAboutDialog = [this](QWidget* parent) {
        runAbout(parent, sdkLibraryPath);
    };
    // Shows an address no browser could open, for the owner to copy.
    std::function<void(QWidget* parent, const QUrl&)> showUnopenedAddress =
        [](QWidget* parent, const QUrl& url) { showAddress(parent, url); };
    // The save dialog of the support report: parent, caption, proposed path, filter; empty when
    // cancelled.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)>
        chooseReportFile = [](QWidget* parent, const QString& caption, const QString& path,
                              const QString& filter) {
            return chooseSaveFile(parent, caption, path, filter);
        };

    // The inhibitor that keeps the computer awake during a firmware update (main() gives the
    // system's; unset, the update takes none).
    void setSleepInhibitor(const SleepInhibitorFactory& factory);
    // True while the window refuses a logout or a shutdown: a firmware update is running.
    bool refusesSessionEnd() const;
    // The save dialog of a camera twin, with the same arguments; empty when cancelled.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)>
        chooseTwinFile = [](QWidget* parent, const QString& caption, const QString& path,
                            const QString& filter) {
            return chooseSaveFile(parent, caption, path, filter);
        };
    // The camera twins saved since the program started, newest last; the support report names
    // them.
    QStringList savedTwins() const { return twinsSaved; }
    // Tells screen readers that the status text changed. Tests watch it: Qt passes nothing on
    // while no screen reader listens.
    std::function<void(QAccessibleEvent*)> updateAccessibility = [](QAccessibleEvent* event) {
        QAccessible::updateAccessibility(event);
    };

    // Tells the owner how a firmware update ended (a message box that does not block); tests
    // replace it.
    std::function<void(QWidget* parent, const UpdateEnd&)> showUpdateOutcome =
        [](QWidget* parent, const UpdateEnd& end) { showOutcomeBox(parent, end); };

    // The camera SDK library the program loaded, named in the support report.
    void setSdkLibraryPath(const QString& path) { sdkLibraryPath = path; }
    // The non-modal activity log window, once View > Activity Log has opened it.
    DlgActivityLog* activityLogDialog() const { return activityLog; }

    // Puts the window where windowPlacement says, given the available areas of the connected
    // screens (primary first); the constructor calls it with the real screens.
    void placeOnScreens(const QList<QRect>& availableScreens);

public slots:
    // The session is about to end (logout, shutdown): cancelled while an update runs.
    void onCommitDataRequest(QSessionManager& manager);

protected:
    // Refused while a firmware update runs: the camera must not lose its program half-way.
    // Otherwise the window's size and position are kept for the next start.
    void closeEvent(QCloseEvent* event) override;
    // Enter, Return and Space on a device list show the camera of its current entry.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_appReady();
    void on_statusNotification(QString msg);
    void onUpdateEnded(const UpdateEnd& end);
    void on_btnRefreshUsb_clicked();
    void on_btnRefreshWiFi_clicked();
    void on_listUsbDevices_itemClicked(QListWidgetItem* item);
    void on_listWifiDevices_itemClicked(QListWidgetItem* item);
    void on_listUsbDevices_itemDoubleClicked(QListWidgetItem* item);
    void on_listWifiDevices_itemDoubleClicked(QListWidgetItem* item);
    void on_actionAbout_VXLO_Gen_3_triggered();
    void on_actionGet_Support_triggered();
    void on_actionClose_triggered();
    void on_actionEnable_Logging_triggered(bool checked);
    void on_actionActivity_Log_triggered();
    void on_actionNight_Vision_toggled(bool checked);
    void on_actionSave_Support_Report_triggered();
    void on_actionSave_Camera_Twin_triggered();

private:
    void refreshUsbCameras();
    void refreshNetworkCameras();
    void selectCamera(bool enable, kv::IGateway* gateway, kv::ICamera* camera,
                      CameraConnection connection = CameraConnection::Usb);
    void activateItem(QListWidgetItem* item);
    // Follows the keyboard: the entry that becomes current is the camera shown.
    void followCurrentItem(QListWidgetItem* current);
    // Only the list of the camera shown keeps a selection, on that camera's entry.
    void showSelection(QListWidgetItem* item);
    CameraConnection connectionOf(const QListWidget* list) const;
    // Shows a text in the status bar and notes it in the activity log.
    void showStatus(const QString& text);
    // While a camera's firmware is programmed nothing else may talk to a camera: discovery and
    // selection are locked until the run has ended.
    void setFirmwareBusy(bool busy);
    // The camera's heading stays in view: while the camera view has scrolled its own heading out
    // of sight (a firmware run scrolls its progress into view on a small screen), the same words
    // stand above the view.
    void followCameraHeading();
    // Once a camera is shown, a window that was not placed from the stored geometry grows, as
    // far as its screen allows, until the camera's panels need no scrolling.
    void growToShowCamera();

    // What refreshUsbCameras and refreshNetworkCameras share: query, list, select the first
    // camera found and show its tab.
    void refreshCameras(CameraConnection connection, QList<kv::ICamera*>& cameras,
                        QListWidget* list, int tabIndex);

    static bool openUrlWithDesktop(const QUrl& url);
    static void runAbout(QWidget* parent, const QString& sdkPath);
    static void showAddress(QWidget* parent, const QUrl& url);
    static QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& path,
                                  const QString& filter);

    Ui::MainWindow* ui = nullptr;
    kv::IGateway* gateway = nullptr;
    kv::ICamera* currentCamera = nullptr;
    QList<kv::ICamera*> usbCameras;
    QList<kv::ICamera*> networkCameras;
    QLabel statusLabel;
    QSettings* settings = nullptr;
    // Starts the first discovery a second after construction, once the window is on screen.
    QTimer* appReadyTimer = nullptr;
    // Set while a list is rebuilt or its selection set by the program: the current entry then
    // changes without the user choosing a camera.
    bool listing = false;
    // The size the form gives the window, preferred wherever the screen has room for it.
    QSize preferredSize;
    QList<QRect> screenAreas;
    bool placeRestored = false;
    // The current entry of each list as a mouse button went down on it: a click on another
    // entry has already selected its camera through the current-entry change.
    QListWidgetItem* currentAtPress = nullptr;
    DlgActivityLog* activityLog = nullptr;
    QString sdkLibraryPath;
    CameraConnection currentConnection = CameraConnection::Usb;
    QStringList twinsSaved;
};
