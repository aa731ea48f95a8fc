// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CameraView: the right-hand side of the main window. Shows one camera at a time: the camera
// information panel in its left column and one SensorInfoView per sensor of the camera as tabs
// in its right column, with a Refresh button below both. The main window writes the gateway and
// calls setCamera on every selection; the view then rebuilds its sensor tabs from what the camera
// reports. Messages of the information panel are passed on unchanged through statusNotification.
//
// The sensor panels are created and deleted by this view; the SDK's camera and sensor objects are
// not owned and stay valid until the gateway is deleted.

#include "camerainfoview.h"
#include "readouts/camerareadout.h"
#include "sdk/kv.h"

#include <QWidget>

#include <memory>
#include <vector>

class FirmwareSession;
class QLabel;
class SensorInfoView;

namespace Ui {
class CameraView;
}

class CameraView : public QWidget {
    Q_OBJECT
public:
    explicit CameraView(QWidget* parent = nullptr);
    ~CameraView() override;

    // Shows the camera: reloads the information panel and rebuilds the sensor tabs. A null camera
    // only forgets the camera; the panels stay as they are (the main window disables the view).
    // The connection (the list the camera was chosen from) is named in the heading above the
    // panel.
    void setCamera(kv::ICamera* const& camera,
                   CameraConnection connection = CameraConnection::Usb);

    // True while the information panel programs the camera's firmware: the view then leaves the
    // camera alone (no new camera, no refresh, no sensor settings) until the run has ended.
    bool isUpdating() const;
    // The firmware session of the information panel; the window gives it its sleep inhibitor.
    FirmwareSession& firmwareSession();
    // The serial number of the camera shown, as its information panel last read it.
    QString serialNumber() const;

    // Forgets the camera and shows, in place of the panels, the help for a start with no camera
    // (noCamera true) or the hint to choose one from the lists.
    void clearCamera(bool noCamera);
    // True while the panels are replaced by "Camera … is not responding".
    bool showsNotResponding() const { return notResponding; }
    // The text shown in place of the panels; empty while they are shown.
    QString messageText() const;
    // What to check when no camera is found, in the window's language.
    static QString noCameraHelp();
    // The heading naming the camera shown ("Camera QL-55501 (USB)"), at the top of the view;
    // hidden while no camera's panels are shown.
    const QLabel* heading() const;

signals:
    void statusNotification(QString msg);
    void firmwareBusyChanged(bool busy);
    void updateEnded(const UpdateEnd& end);

public slots:
    void refresh();
    void resetSensorTabs();

private slots:
    void on_pushButton_clicked();
    void on_statusNotification(QString msg);

private:
    void setFirmwareBusy(bool busy);
    // Shows the panels, or in their place a message with everything that talks to a camera off.
    void showPanels();
    void showMessage(const QString& text);
    // A camera that stopped answering is shown as such; true when it did.
    bool checkResponding();
    void onPanelNotification(const QString& msg);
    void onUpdateEnded(const UpdateEnd& end);

    Ui::CameraView* ui = nullptr;
    kv::ICamera* camera = nullptr;
    bool notResponding = false;

public:
    // Written by the main window before each setCamera; handed on to the information panel.
    kv::IGateway* gateway = nullptr;

private:
    // The sensor panels of the current camera, in tab order. They are children of the sensor tab
    // widget as well; going first in the destructor, they remove themselves from it.
    std::vector<std::unique_ptr<SensorInfoView>> sensorViews;
};
