// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensorinfoview.h"
#include "ui_sensorinfoview.h"

#include "sdk/activitylog.h"
#include "readouts/camerareadout.h"
#include "sdk/sdk.h"
#include "readouts/sensordisplay.h"
#include "waitcursor.h"

#include <QApplication>
#include <QSignalBlocker>

#include <algorithm>
#include <array>

namespace {

// The on values of the two groups of switch settings.
constexpr int SwitchOn = 1;         // overscan, defog
constexpr int SwitchOnFull = 255;   // status LEDs, filter wheel as shutter
}   // namespace

SensorInfoView::SensorInfoView(QWidget* parent) : QWidget(parent), ui(new Ui::SensorInfoView)
{
    ui->setupUi(this);
    // "Has RBI Preflash" only shows what the sensor reports: it takes no clicks and no keyboard
    // focus, so the user cannot toggle it, while it keeps its normal, enabled look.
    ui->chkHasRbi->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui->chkHasRbi->setFocusPolicy(Qt::NoFocus);
}

SensorInfoView::~SensorInfoView()
{
    delete ui;
}

void SensorInfoView::setSensor(kv::ISensor* const& newSensor)
{
    sensor = newSensor;
    if (!sensor)
        return;
    loadAll();
}

void SensorInfoView::setOrigin(const QString& serial, unsigned index)
{
    cameraSerial = serial;
    sensorIndex = index;
}

void SensorInfoView::noteFailure(const QString& error, const QString& operation) const
{
    if (!error.isEmpty())
        ActivityLog::instance().addFailedCall(
            QStringLiteral("%1 of sensor %2").arg(operation).arg(sensorIndex + 1), cameraSerial,
            error);
}

void SensorInfoView::refresh()
{
    if (!sensor)
        return;
    loadAll();
}

void SensorInfoView::loadAll()
{
    setEnabled(true);
    refreshInfo();
    refreshCalibration();
    refreshSettings();
}

void SensorInfoView::refreshInfo()
{
    if (!sensor)
        return;
    // A failed query is only noted in the log: the panel shows what the record then holds.
    SensorReadout shown;
    shown.index = sensorIndex;
    shown.locale = locale();
    readSensorInfo(sensor, shown, cameraSerial);

    ui->chkHasRbi->setChecked(shown.hasRbi);
    ui->txtChannels->setText(QString::number(shown.readoutModes));
    ui->txtCoolerMin->setText(QString::number(shown.coolerMin));
    ui->txtCoolerMax->setText(QString::number(shown.coolerMax));
    ui->txtFilterType->setText(QString::number(shown.filterType));
    ui->txtFrameType->setText(QString::number(shown.frameType));
    ui->txtFlag->setText(QString::number(shown.flag));
    ui->txtId->setText(QString::number(shown.id));
    ui->txtMaxBinX->setText(QString::number(shown.maxBinX));
    ui->txtMaxBinY->setText(QString::number(shown.maxBinY));
    ui->txtModel->setText(QString::number(shown.model));
    ui->txtPixelsX->setText(QString::number(shown.pixelsX));
    ui->txtPixelsY->setText(QString::number(shown.pixelsY));
    ui->txtPixelSizeX->setText(shown.pixelSizeX);
    ui->txtPixelSizeY->setText(shown.pixelSizeY);
}

void SensorInfoView::setCalibrationFieldsEnabled(bool enabled)
{
    for (QLineEdit* field :
         {ui->txtOffsetCh1, ui->txtOffsetCh2, ui->txtOffsetCh3, ui->txtOffsetCh4, ui->txtGainCh1,
          ui->txtGainCh2, ui->txtGainCh3, ui->txtGainCh4, ui->txtSubV, ui->txtEGain})
        field->setEnabled(enabled);
}

void SensorInfoView::refreshCalibration()
{
    if (!sensor) {
        setCalibrationFieldsEnabled(false);
        return;
    }
    // What the sensor carries depends on its model, read again: this refresh may run alone.
    SensorReadout shown;
    shown.index = sensorIndex;
    shown.locale = locale();
    readSensorCalibration(sensor, readSensorModel(sensor), shown, cameraSerial);
    setCalibrationFieldsEnabled(!shown.eGainOnly);
    ui->txtEGain->setText(shown.eGain);
    ui->txtEGain->setEnabled(!shown.eGainCorrupted);
    // The eGain is all some models carry; the other calibration fields stay disabled then.
    if (shown.eGainOnly)
        return;

    ui->txtSubV->setText(shown.substrate);
    const std::array<QLineEdit*, 4> gains = {ui->txtGainCh1, ui->txtGainCh2, ui->txtGainCh3,
                                             ui->txtGainCh4};
    const std::array<QLineEdit*, 4> offsets = {ui->txtOffsetCh1, ui->txtOffsetCh2,
                                               ui->txtOffsetCh3, ui->txtOffsetCh4};
    for (int k = 0; k < 4; ++k) {
        if (k < shown.gains.size()) {
            gains[static_cast<std::size_t>(k)]->setText(QString::number(shown.gains[k]));
            offsets[static_cast<std::size_t>(k)]->setText(QString::number(shown.offsets[k]));
        } else {
            gains[static_cast<std::size_t>(k)]->clear();
            offsets[static_cast<std::size_t>(k)]->clear();
        }
    }
}

void SensorInfoView::refreshSettings()
{
    if (!sensor)
        return;
    SensorReadout shown;
    shown.index = sensorIndex;
    readSensorSettings(sensor, shown, cameraSerial);
    settingsCache = shown;

    // Programmatic changes of these controls send nothing: the check boxes react to clicks
    // only and the spin boxes to the end of an edit.
    ui->chkUseOverscan->setChecked(shown.overscan);
    ui->chkUseDefog->setChecked(shown.defog);
    ui->spinRbiDuration->setValue(durationSeconds(shown.rbiDurationMs));
    ui->spinRbiFlushes->setValue(shown.rbiFlushes);
    ui->chkUseFWAsShutter->setChecked(shown.filterWheelShutter);
    // The LED box reacts to every change of state, the owner's only: showing the camera's value
    // sends nothing back to it.
    const QSignalBlocker blocker(ui->chkEnableLEDs);
    ui->chkEnableLEDs->setChecked(shown.statusLeds);
}

void SensorInfoView::reset()
{
    setEnabled(false);
}

bool SensorInfoView::writeSetting(kv::SensorSettingId id, int value, const QString& name)
{
    const WaitCursor wait;
    const QString error = resultText(sensor->setSetting(id, value));
    if (error.isEmpty())
        return true;
    noteFailure(error, QStringLiteral("setSetting(%1, %2)").arg(id).arg(value));
    emit statusNotification(tr("The camera refused the %1 setting: %2").arg(name, error));
    return false;
}

// The camera's on state is any non-zero byte, as the box shows it: a click back to the state the
// camera last reported writes nothing, whichever non-zero value it reported.
void SensorInfoView::on_chkUseOverscan_clicked(bool checked)
{
    if (checked == settingsCache.overscan || !sensor)
        return;
    if (!writeSetting(kv::Overscan, checked ? SwitchOn : 0, tr("Use Overscan"))) {
        // The box shows the camera's state again; a click sends no signal for this.
        ui->chkUseOverscan->setChecked(settingsCache.overscan);
        return;
    }
    settingsCache.overscan = checked;
    // Overscan changes the geometry the sensor reports.
    refreshInfo();
}

void SensorInfoView::on_chkUseDefog_clicked(bool checked)
{
    if (checked == settingsCache.defog || !sensor)
        return;
    if (writeSetting(kv::Defog, checked ? SwitchOn : 0, tr("Use Defog")))
        settingsCache.defog = checked;
    else
        ui->chkUseDefog->setChecked(settingsCache.defog);
}

void SensorInfoView::on_spinRbiDuration_editingFinished()
{
    const std::int32_t milliseconds = durationMilliseconds(ui->spinRbiDuration->value());
    if (milliseconds == settingsCache.rbiDurationMs || !sensor)
        return;
    if (writeSetting(kv::RbiPreflashDuration, milliseconds, tr("RBI Preflash Duration")))
        settingsCache.rbiDurationMs = milliseconds;
    else
        ui->spinRbiDuration->setValue(durationSeconds(settingsCache.rbiDurationMs));
}

void SensorInfoView::on_spinRbiFlushes_editingFinished()
{
    const std::int32_t flushes = ui->spinRbiFlushes->value();
    if (flushes == settingsCache.rbiFlushes || !sensor)
        return;
    if (writeSetting(kv::RbiPreflashFlushes, flushes, tr("RBI Preflash Flushes")))
        settingsCache.rbiFlushes = flushes;
    else
        ui->spinRbiFlushes->setValue(settingsCache.rbiFlushes);
}

void SensorInfoView::on_chkUseFWAsShutter_clicked(bool checked)
{
    if (!sensor)
        return;
    // A programmatic revert sends no click, so it writes nothing.
    if (!writeSetting(kv::FilterWheelShutter, checked ? SwitchOnFull : 0, tr("FW as Shutter")))
        ui->chkUseFWAsShutter->setChecked(!checked);
}

void SensorInfoView::on_chkEnableLEDs_toggled(bool checked)
{
    if (!sensor)
        return;
    if (!writeSetting(kv::StatusLeds, checked ? SwitchOnFull : 0, tr("Enable Status LEDs"))) {
        // The owner's change goes back to the state before it. The box reacts to every change
        // of state, so the revert is made silently and writes nothing to the camera.
        const QSignalBlocker blocker(ui->chkEnableLEDs);
        ui->chkEnableLEDs->setChecked(!checked);
    }
}
