/*
 * Shows one camera at a time. setCamera stores the camera and refreshes at once, while setGateway
 * only stores the gateway. refresh disables the panel while no camera is bound and otherwise fills
 * in the serial number. Download progress text is passed on through statusNotification.
 */
#include "camerainfoview.h"
#include "ui_camerainfoview.h"

#include "sdk.h"

// Placeholder until the camera information panel lands: shows the serial number only.

CameraInfoView::CameraInfoView(QWidget* parent) : QWidget(parent), ui(new Ui::CameraInfoView)
{
    ui->setupUi(this);
}

CameraInfoView::~CameraInfoView()
{
    delete ui;
}

void CameraInfoView::setCamera(kv::ICamera* const& newCamera)
{
    camera = newCamera;
    refresh();
}

void CameraInfoView::setGateway(kv::IGateway* const& newGateway)
{
    gateway = newGateway;
}

void CameraInfoView::refresh()
{
    // The panel's enabled state follows the binding, so a null camera greys it out before
    // returning.
    setEnabled(camera != nullptr);
    if (!camera)
        return;
    // readSdkText hands the lambda a buffer and its length, and the camera fills them with its
    // serial number.
    ui->txtSerialNumber->setText(
        readSdkText([this](char* buffer, int* length) { camera->getSerialNumber(buffer, length); }));
}

void CameraInfoView::reset()
{
    setEnabled(false);
}

void CameraInfoView::updateFirmwareUi(bool) {}
void CameraInfoView::populateFWAOTable() {}
void CameraInfoView::onFpgaDlDone(bool) {}
void CameraInfoView::onFpgaDlUpdate(QString msg)
{
    emit statusNotification(msg);
}
void CameraInfoView::on_btnSendConfig_clicked() {}
void CameraInfoView::on_cmboFanSpeed_currentIndexChanged(int) {}
void CameraInfoView::on_btnSelectFileUpdateFPGA_clicked() {}
void CameraInfoView::on_btnGetFPGAFromWeb_clicked() {}
