/*
 * Binds the panel to one sensor and shows its identity codes. setSensor and refresh both enable
 * the panel and read the sensor's information, which fills the id and model fields. reset only
 * disables the panel. While no sensor is bound, refresh and refreshInfo return without touching
 * the panel.
 */
#include "sensorinfoview.h"
#include "ui_sensorinfoview.h"

#include "sdk.h"

// Placeholder until the sensor panel lands: shows the sensor's identity only.

SensorInfoView::SensorInfoView(QWidget* parent) : QWidget(parent), ui(new Ui::SensorInfoView)
{
    ui->setupUi(this);
}

SensorInfoView::~SensorInfoView()
{
    delete ui;
}

// A null sensor clears the binding but keeps the panel's enabled state and its fields as they
// were.
void SensorInfoView::setSensor(kv::ISensor* const& newSensor)
{
    sensor = newSensor;
    if (!sensor)
        return;
    setEnabled(true);
    refreshInfo();
}

void SensorInfoView::refresh()
{
    if (!sensor)
        return;
    setEnabled(true);
    refreshInfo();
}

void SensorInfoView::refreshInfo()
{
    if (!sensor)
        return;
    resultText(sensor->queryInfo());
    // Zero-initialised before getInfo, so any field the call does not fill reads 0.
    kv::SensorInfo info = {};
    sensor->getInfo(&info);
    ui->txtId->setText(QString::number(info.id));
    ui->txtModel->setText(QString::number(info.model));
}

void SensorInfoView::refreshCalibration() {}
void SensorInfoView::refreshSettings() {}

void SensorInfoView::reset()
{
    setEnabled(false);
}

void SensorInfoView::on_chkUseOverscan_clicked(bool) {}
void SensorInfoView::on_spinRbiDuration_editingFinished() {}
void SensorInfoView::on_spinRbiFlushes_editingFinished() {}
void SensorInfoView::on_chkUseDefog_clicked(bool) {}
void SensorInfoView::on_chkUseFWAsShutter_clicked(bool) {}
void SensorInfoView::on_chkEnableLEDs_toggled(bool) {}
