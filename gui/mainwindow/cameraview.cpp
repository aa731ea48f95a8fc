// SPDX-License-Identifier: GPL-3.0-or-later
#include "cameraview.h"
#include "ui_cameraview.h"

#include "camerainfoview.h"
#include "sensorinfoview.h"

CameraView::CameraView(QWidget* parent) : QWidget(parent), ui(new Ui::CameraView)
{
    ui->setupUi(this);
    connect(ui->CameraInfoWidget, &CameraInfoView::statusNotification, this,
            &CameraView::on_statusNotification);
    connect(ui->CameraInfoWidget, &CameraInfoView::firmwareBusyChanged, this,
            &CameraView::setFirmwareBusy);
}

CameraView::~CameraView()
{
    delete ui;
}

void CameraView::setCamera(kv::ICamera* const& newCamera, CameraConnection connection)
{
    if (isUpdating())
        return;
    camera = newCamera;
    if (!camera)
        return;

    ui->CameraInfoWidget->setCamera(camera, connection);
    ui->CameraInfoWidget->setGateway(gateway);
    // Which camera the panels below show, and how it is reached, in plain words.
    ui->label_2->setText(tr("Camera %1 (%2)")
                             .arg(ui->CameraInfoWidget->serialNumber(),
                                  connection == CameraConnection::Network ? tr("Wi-Fi") : tr("USB")));

    resetSensorTabs();
    // A missing sensor leaves a gap: tab titles keep the sensor's index.
    forEachSensor(camera, [this](unsigned index, kv::ISensor* sensor) {
        auto view = std::make_unique<SensorInfoView>(ui->SensorTabs);
        view->setOrigin(ui->CameraInfoWidget->serialNumber(), index);
        // Connected before the panel loads: showing the settings may already write one.
        connect(view.get(), &SensorInfoView::statusNotification, this,
                &CameraView::statusNotification);
        view->setSensor(sensor);
        ui->SensorTabs->addTab(view.get(), tr("Sensor %1").arg(index + 1));
        sensorViews.push_back(std::move(view));
    });
}

void CameraView::refresh()
{
    if (!camera || isUpdating())
        return;
    setEnabled(false);
    ui->CameraInfoWidget->refresh();
    for (int index = 0; index < ui->SensorTabs->count(); ++index) {
        if (auto* view = qobject_cast<SensorInfoView*>(ui->SensorTabs->widget(index)))
            view->refresh();
    }
    setEnabled(true);
}

void CameraView::resetSensorTabs()
{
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
    ui->pushButton->setEnabled(!busy);
    ui->SensorTabs->setEnabled(!busy);
    emit firmwareBusyChanged(busy);
}

void CameraView::on_statusNotification(QString msg)
{
    emit statusNotification(msg);
}
