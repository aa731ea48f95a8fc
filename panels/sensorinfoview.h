#pragma once
// SensorInfoView: the panel of one sensor tab. Shows the sensor's identity codes, calibration,
// geometry and cooler limits, and hosts the sensor's settings controls, which write to the sensor
// as soon as the user acts on them. Created and deleted by the camera view; the sensor interface
// is the SDK's and is never released here.

#include "kv.h"

#include <QWidget>

namespace Ui {
class SensorInfoView;
}

class SensorInfoView : public QWidget {
    Q_OBJECT
public:
    explicit SensorInfoView(QWidget* parent = nullptr);
    ~SensorInfoView() override;

    void setSensor(kv::ISensor* const& sensor);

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
    Ui::SensorInfoView* ui = nullptr;
    kv::ISensor* sensor = nullptr;
    kv::SensorSettings settingsCache = {};
};
