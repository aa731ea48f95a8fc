#include "sensorinfoview.h"
#include "ui_sensorinfoview.h"

#include "activitylog.h"
#include "sdk.h"
#include "sensordisplay.h"
#include "waitcursor.h"

#include <QApplication>
#include <QSignalBlocker>

#include <algorithm>
#include <array>

namespace {

// The on values of the two groups of switch settings.
constexpr int SwitchOn = 1;          // overscan, defog
constexpr int SwitchOnFull = 255;    // status LEDs, filter wheel as shutter
} // namespace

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
    noteFailure(resultText(sensor->queryInfo()), QStringLiteral("queryInfo"));
    kv::SensorInfo info = {};
    sensor->getInfo(&info);

    ui->chkHasRbi->setChecked(info.hasRbi != 0);
    ui->txtChannels->setText(QString::number(info.readoutModes));
    ui->txtCoolerMin->setText(QString::number(info.coolerMin));
    ui->txtCoolerMax->setText(QString::number(info.coolerMax));
    ui->txtFilterType->setText(QString::number(info.filterType));
    ui->txtFrameType->setText(QString::number(info.frameType));
    ui->txtFlag->setText(QString::number(info.flag));
    ui->txtId->setText(QString::number(info.id));
    ui->txtMaxBinX->setText(QString::number(info.maxBinX));
    ui->txtMaxBinY->setText(QString::number(info.maxBinY));
    ui->txtModel->setText(QString::number(info.model));
    ui->txtPixelsX->setText(QString::number(info.pixelsX));
    ui->txtPixelsY->setText(QString::number(info.pixelsY));
    ui->txtPixelSizeX->setText(pixelSizeText(info.pixelSizeX));
    ui->txtPixelSizeY->setText(pixelSizeText(info.pixelSizeY));
}

void SensorInfoView::setCalibrationFieldsEnabled(bool enabled)
{
    for (QLineEdit* field :
         {ui->txtOffsetCh1, ui->txtOffsetCh2, ui->txtOffsetCh3, ui->txtOffsetCh4, ui->txtGainCh1,
          ui->txtGainCh2, ui->txtGainCh3, ui->txtGainCh4, ui->txtSubV, ui->txtEGain})
        field->setEnabled(enabled);
}

void SensorInfoView::showEGain(std::uint32_t bits)
{
    if (const std::optional<QString> text = eGainText(bits)) {
        ui->txtEGain->setText(*text);
    } else {
        ui->txtEGain->setText(tr("Camera EGain is corrupted"));
        ui->txtEGain->setEnabled(false);
    }
}

void SensorInfoView::refreshCalibration()
{
    if (!sensor) {
        setCalibrationFieldsEnabled(false);
        return;
    }
    kv::SensorInfo info = {};
    sensor->getInfo(&info);
    const std::optional<int> selector = eGainOnlySelector(info.model);
    setCalibrationFieldsEnabled(!selector);
    ui->txtEGain->setEnabled(true);

    if (selector) {
        // The eGain is all these models carry; the other calibration fields stay disabled.
        const QString error = resultText(sensor->queryEGain(0, *selector));
        if (!error.isEmpty()) {
            noteFailure(error, QStringLiteral("queryEGain(0, %1)").arg(*selector));
            ui->txtEGain->setText(tr("Failed to retrieve camera EGain"));
            return;
        }
        showEGain(sensor->getEGain(0, *selector));
        return;
    }

    noteFailure(resultText(sensor->queryCalibration()), QStringLiteral("queryCalibration"));
    kv::SensorCalibration calibration = {};
    sensor->getCalibration(&calibration);
    ui->txtSubV->setText(substrateText(calibration.substrateMv));
    // The bits exactly as the record holds them: a NaN is judged before any conversion.
    showEGain(bitsOfFloat(calibration.eGain));

    const std::array<QLineEdit*, 4> gains = {ui->txtGainCh1, ui->txtGainCh2, ui->txtGainCh3,
                                             ui->txtGainCh4};
    const std::array<QLineEdit*, 4> offsets = {ui->txtOffsetCh1, ui->txtOffsetCh2,
                                               ui->txtOffsetCh3, ui->txtOffsetCh4};
    const std::uint32_t channels = std::min<std::uint32_t>(calibration.channels, 4u);
    for (std::uint32_t k = 0; k < 4; ++k) {
        if (k < channels) {
            gains[k]->setText(QString::number(calibration.gains[k]));
            offsets[k]->setText(QString::number(calibration.offsets[k]));
        } else {
            gains[k]->clear();
            offsets[k]->clear();
        }
    }
}

void SensorInfoView::refreshSettings()
{
    if (!sensor)
        return;
    for (int id = 0; id < kv::SensorSettingCount; ++id)
        noteFailure(resultText(sensor->querySetting(id)), QStringLiteral("querySetting(%1)").arg(id));
    settingsCache = sensor->getSettings();

    // Programmatic changes of these controls send nothing: the check boxes react to clicks
    // only and the spin boxes to the end of an edit.
    ui->chkUseOverscan->setChecked(settingsCache.overscan != 0);
    ui->chkUseDefog->setChecked(settingsCache.defog != 0);
    ui->spinRbiDuration->setValue(durationSeconds(settingsCache.rbiPreflashDuration));
    ui->spinRbiFlushes->setValue(settingsCache.rbiPreflashFlushes);
    ui->chkUseFWAsShutter->setChecked(sensor->getSetting(kv::FilterWheelShutter) != 0);
    // The LED box reacts to every change of state: when the camera's value differs from the
    // box, the handler writes it back at once, inside this refresh.
    showingCameraLeds = true;
    ui->chkEnableLEDs->setChecked(sensor->getSetting(kv::StatusLeds) != 0);
    showingCameraLeds = false;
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
    if (checked == (settingsCache.overscan != 0) || !sensor)
        return;
    if (!writeSetting(kv::Overscan, checked ? SwitchOn : 0, tr("Use Overscan"))) {
        // The box shows the camera's state again; a click sends no signal for this.
        ui->chkUseOverscan->setChecked(settingsCache.overscan != 0);
        return;
    }
    settingsCache.overscan = checked ? 1 : 0;
    // Overscan changes the geometry the sensor reports.
    refreshInfo();
}

void SensorInfoView::on_chkUseDefog_clicked(bool checked)
{
    if (checked == (settingsCache.defog != 0) || !sensor)
        return;
    if (writeSetting(kv::Defog, checked ? SwitchOn : 0, tr("Use Defog")))
        settingsCache.defog = checked ? 1 : 0;
    else
        ui->chkUseDefog->setChecked(settingsCache.defog != 0);
}

void SensorInfoView::on_spinRbiDuration_editingFinished()
{
    const std::int32_t milliseconds = durationMilliseconds(ui->spinRbiDuration->value());
    if (milliseconds == settingsCache.rbiPreflashDuration || !sensor)
        return;
    if (writeSetting(kv::RbiPreflashDuration, milliseconds, tr("RBI Preflash Duration")))
        settingsCache.rbiPreflashDuration = milliseconds;
    else
        ui->spinRbiDuration->setValue(durationSeconds(settingsCache.rbiPreflashDuration));
}

void SensorInfoView::on_spinRbiFlushes_editingFinished()
{
    const std::int32_t flushes = ui->spinRbiFlushes->value();
    if (flushes == settingsCache.rbiPreflashFlushes || !sensor)
        return;
    if (writeSetting(kv::RbiPreflashFlushes, flushes, tr("RBI Preflash Flushes")))
        settingsCache.rbiPreflashFlushes = flushes;
    else
        ui->spinRbiFlushes->setValue(settingsCache.rbiPreflashFlushes);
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
        // A refresh just read this state from the camera: the box keeps showing it. A user's
        // change goes back to the state before it. The box reacts to every change of state, so
        // the revert is made silently and writes nothing to the camera.
        if (showingCameraLeds)
            return;
        const QSignalBlocker blocker(ui->chkEnableLEDs);
        ui->chkEnableLEDs->setChecked(!checked);
    }
}
