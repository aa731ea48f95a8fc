// SPDX-License-Identifier: GPL-3.0-or-later
#include "cameraview.h"
#include "ui_cameraview.h"

#include "camerainfoview.h"
#include "sensorinfoview.h"

CameraView::CameraView(QWidget* parent) : QWidget(parent), ui(new Ui::CameraView)
{
    ui->setupUi(this);
    // Panel messages go through onPanelNotification, so that a camera that stopped answering is
    // noticed before its message is passed on.
    connect(ui->CameraInfoWidget, &CameraInfoView::statusNotification, this,
            &CameraView::onPanelNotification);
    connect(ui->CameraInfoWidget, &CameraInfoView::firmwareBusyChanged, this,
            &CameraView::setFirmwareBusy);
    connect(ui->CameraInfoWidget, &CameraInfoView::updateEnded, this, &CameraView::onUpdateEnded);
    // The form's sample tabs and heading are no camera's: they stay hidden until one is found.
    showMessage(QString());
}

CameraView::~CameraView()
{
    delete ui;
}

void CameraView::setCamera(kv::ICamera* const& newCamera, CameraConnection connection)
{
    // During a firmware run the call is ignored entirely; the camera being programmed stays the
    // one shown.
    if (isUpdating())
        return;
    // The pointer is stored even when null, so refresh and checkResponding then do nothing; the
    // panels are left as they were.
    camera = newCamera;
    if (!camera)
        return;

    // Panels come back first, clearing any message of the previous camera; checkResponding at the
    // end can replace them again.
    showPanels();
    ui->CameraInfoWidget->setCamera(camera, connection);
    // The gateway is whatever the main window last wrote into the public field.
    ui->CameraInfoWidget->setGateway(gateway);
    // Which camera the panels below show, and how it is reached, in plain words.
    ui->label_2->setText(tr("Camera %1 (%2)")
                             .arg(ui->CameraInfoWidget->serialNumber(),
                                  connection == CameraConnection::Network ? tr("Wi-Fi") : tr("USB")));

    // Old tabs and their panels go before the new camera's are built.
    resetSensorTabs();
    // A missing sensor leaves a gap: tab titles keep the sensor's index.
    forEachSensor(camera, [this](unsigned index, kv::ISensor* sensor) {
        // Owned by sensorViews; the tab widget is only its parent.
        auto view = std::make_unique<SensorInfoView>(ui->SensorTabs);
        view->setOrigin(ui->CameraInfoWidget->serialNumber(), index);
        // Connected before the panel loads: showing the settings may already write one.
        connect(view.get(), &SensorInfoView::statusNotification, this,
                &CameraView::onPanelNotification);
        view->setSensor(sensor);
        // Titles count from one: sensors 0 and 2 with sensor 1 missing give "Sensor 1" and "Sensor
        // 3".
        ui->SensorTabs->addTab(view.get(), tr("Sensor %1").arg(index + 1));
        sensorViews.push_back(std::move(view));
    });
    // Checked last, so a camera that failed to answer while its panels loaded shows the message
    // instead of them.
    checkResponding();
}

void CameraView::refresh()
{
    if (!camera || isUpdating())
        return;
    // Disabled while the panels read, so no input reaches them mid-reload.
    setEnabled(false);
    ui->CameraInfoWidget->refresh();
    // The tabs are walked rather than sensorViews; qobject_cast skips any tab that is not a sensor
    // panel.
    for (int index = 0; index < ui->SensorTabs->count(); ++index) {
        if (auto* view = qobject_cast<SensorInfoView*>(ui->SensorTabs->widget(index)))
            view->refresh();
    }
    setEnabled(true);
    // A camera answering again gets its panels back in place of an earlier "not responding"
    // message.
    if (!checkResponding())
        showPanels();
}

void CameraView::clearCamera(bool noCamera)
{
    // Ignored during a firmware run, like setCamera.
    if (isUpdating())
        return;
    camera = nullptr;
    // Cleared so that panel messages pass again once a camera is shown.
    notResponding = false;
    ui->CameraInfoWidget->setCamera(nullptr);
    resetSensorTabs();
    // The message is read, not greyed: nothing that talks to a camera remains on.
    setEnabled(true);
    showMessage(noCamera ? noCameraHelp() : tr("Choose a camera from the list on the left."));
}

QString CameraView::noCameraHelp()
{
    return tr("No camera was found. Please check:\n\n"
              "\u2022 The camera is connected by its cable and its power supply is switched on.\n"
              "\u2022 On Linux, your user account may use the camera's USB device: a udev rule "
              "has to give it access. Unplug the camera and plug it in again after adding one.\n"
              "\u2022 A network camera is on the same network as this computer, and no firewall "
              "blocks it.\n\n"
              "Then choose Refresh Camera List.");
}

const QLabel* CameraView::heading() const
{
    return ui->label_2;
}

QString CameraView::messageText() const
{
    // isVisibleTo(this) rather than isVisible, so the text is returned even while the view itself
    // is hidden.
    return ui->lblMessage->isVisibleTo(this) ? ui->lblMessage->text() : QString();
}

void CameraView::showPanels()
{
    notResponding = false;
    ui->lblMessage->hide();
    ui->lblMessage->clear();
    for (QWidget* widget : {static_cast<QWidget*>(ui->label_2), static_cast<QWidget*>(ui->line_2),
                            static_cast<QWidget*>(ui->CameraInfoWidget),
                            static_cast<QWidget*>(ui->label), static_cast<QWidget*>(ui->line),
                            static_cast<QWidget*>(ui->SensorTabs),
                            static_cast<QWidget*>(ui->pushButton)}) {
        widget->show();
    }
    // Re-enabled here because showMessage and setFirmwareBusy leave them disabled.
    ui->SensorTabs->setEnabled(true);
    ui->pushButton->setEnabled(true);
}

void CameraView::showMessage(const QString& text)
{
    for (QWidget* widget : {static_cast<QWidget*>(ui->label_2), static_cast<QWidget*>(ui->line_2),
                            static_cast<QWidget*>(ui->CameraInfoWidget),
                            static_cast<QWidget*>(ui->label), static_cast<QWidget*>(ui->line),
                            static_cast<QWidget*>(ui->SensorTabs),
                            static_cast<QWidget*>(ui->pushButton)}) {
        widget->hide();
    }
    // Hidden is not enough: a keyboard shortcut still reaches a disabled control's form.
    ui->SensorTabs->setEnabled(false);
    ui->pushButton->setEnabled(false);
    ui->lblMessage->setText(text);
    // An empty text hides the label too, leaving a blank view; the constructor relies on this.
    ui->lblMessage->setVisible(!text.isEmpty());
}

bool CameraView::checkResponding()
{
    // False for no camera, during a firmware run, or when the camera still answers; otherwise the
    // flag is set and the panels replaced.
    if (!camera || isUpdating() || camera->isAvailable())
        return false;
    notResponding = true;
    showMessage(CameraInfoView::notRespondingText(serialNumber()));
    return true;
}

void CameraView::onPanelNotification(const QString& msg)
{
    // A setting the camera did not take because it is gone is not the camera's refusal.
    if (!notResponding && checkResponding()) {
        // The panel's own text is dropped in favour of the not-responding one.
        emit statusNotification(CameraInfoView::notRespondingText(serialNumber()));
        return;
    }
    // Once not responding, panel messages are dropped, except during a firmware run, whose
    // messages all pass.
    if (!notResponding || isUpdating())
        emit statusNotification(msg);
}

void CameraView::onUpdateEnded(const UpdateEnd& end)
{
    // Passed on before the view changes, whatever the outcome.
    emit updateEnded(end);
    // A camera lost during the run is shown as not responding, with the flag set so later panel
    // messages are dropped.
    if (end.cameraGone && camera) {
        notResponding = true;
        showMessage(CameraInfoView::notRespondingText(serialNumber()));
    }
}

void CameraView::resetSensorTabs()
{
    // clear() only removes the tabs; the panels themselves are deleted by sensorViews.clear().
    ui->SensorTabs->clear();
    sensorViews.clear();
}

void CameraView::on_pushButton_clicked()
{
    refresh();
}

bool CameraView::isUpdating() const
{
    return ui->CameraInfoWidget->isUpdating();
}

FirmwareSession& CameraView::firmwareSession()
{
    return ui->CameraInfoWidget->firmwareSession();
}

QString CameraView::serialNumber() const
{
    return ui->CameraInfoWidget->serialNumber();
}

void CameraView::setFirmwareBusy(bool busy)
{
    // Busy turns off Refresh and the sensor tabs; not busy turns both back on.
    ui->pushButton->setEnabled(!busy);
    ui->SensorTabs->setEnabled(!busy);
    emit firmwareBusyChanged(busy);
}

void CameraView::on_statusNotification(QString msg)
{
    onPanelNotification(msg);
}
