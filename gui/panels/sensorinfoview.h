// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SensorInfoView: the panel of one sensor tab. Shows the sensor's identity codes, calibration,
// geometry and cooler limits, and hosts the sensor's settings controls, which write to the sensor
// as soon as the user acts on them. Created and deleted by the camera view; the sensor interface
// is the SDK's and is never released here.
//
// Everything shown is read from the sensor on each refresh through the core's sensor read-out, in
// three parts (information, calibration, settings) that refresh on their own. The only state kept
// is the settings as last read: the overscan, defog and RBI preflash controls compare the user's new
// value with it, so that acting on a control without changing the camera's value writes nothing.
//
// A write the camera refuses is undone on screen (the control shows the camera's state again),
// said through statusNotification and noted in the activity log.

#include "readouts/camerareadout.h"
#include "sdk/kv.h"

#include <QString>
#include <QWidget>

class QLineEdit;

namespace Ui {
class SensorInfoView;
}

class SensorInfoView : public QWidget {
    Q_OBJECT
public:
    explicit SensorInfoView(QWidget* parent = nullptr);
    ~SensorInfoView() override;

    // Binds the panel to a sensor (null leaves the panel alone) and loads everything from it.
    void setSensor(kv::ISensor* const& sensor);

    // Names the sensor in the activity log: its camera's serial number and its 0-based index.
    void setOrigin(const QString& cameraSerial, unsigned sensorIndex);

signals:
    void statusNotification(QString msg);

public slots:
    void refresh();
    void refreshInfo();
    void refreshCalibration();
    void refreshSettings();
    void reset();

private slots:
    void on_chkUseOverscan_clicked(bool checked);
    void on_spinRbiDuration_editingFinished();
    void on_spinRbiFlushes_editingFinished();
    void on_chkUseDefog_clicked(bool checked);
    void on_chkUseFWAsShutter_clicked(bool checked);
    void on_chkEnableLEDs_toggled(bool checked);

private:
    void loadAll();
    void setCalibrationFieldsEnabled(bool enabled);
    // Writes one setting; true when the camera reports success. A refusal is said in the status
    // bar with the setting's name and noted in the activity log.
    bool writeSetting(kv::SensorSettingId id, int value, const QString& name);
    // Notes a failed call of this sensor in the activity log; an empty error is no failure.
    void noteFailure(const QString& error, const QString& operation) const;

    Ui::SensorInfoView* ui = nullptr;
    kv::ISensor* sensor = nullptr;
    // The settings as the last refresh read them, updated by each accepted write.
    SensorReadout settingsCache;
    QString cameraSerial;
    unsigned sensorIndex = 0;
};
