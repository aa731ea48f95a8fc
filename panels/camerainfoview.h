#pragma once
// CameraInfoView: the left column of the camera view. Shows what belongs to the camera as a
// whole (serial number, revisions, fan speed, peripherals, connection, network configuration)
// and starts firmware updates through the FirmwareController it holds. One instance serves every
// camera the user selects; it never opens a message box and reports through statusNotification.

#include "firmwarecontroller.h"
#include "kv.h"

#include <QWidget>

#include <optional>

namespace Ui {
class CameraInfoView;
}

class CameraInfoView : public QWidget {
    Q_OBJECT
public:
    explicit CameraInfoView(QWidget* parent = nullptr);
    ~CameraInfoView() override;

    void setCamera(kv::ICamera* const& camera);
    void setGateway(kv::IGateway* const& gateway);

    FirmwareController& firmwareController() { return controller; }

signals:
    void statusNotification(QString msg);

public slots:
    void refresh();
    void reset();
    void updateFirmwareUi(bool busy);
    void populateFWAOTable();
    void onFpgaDlDone(bool error);
    void onFpgaDlUpdate(QString msg);

private slots:
    void on_btnSendConfig_clicked();
    void on_cmboFanSpeed_currentIndexChanged(int index);
    void on_btnSelectFileUpdateFPGA_clicked();
    void on_btnGetFPGAFromWeb_clicked();

private:
    Ui::CameraInfoView* ui = nullptr;
    kv::ICamera* camera = nullptr;
    kv::IGateway* gateway = nullptr;
    FirmwareController controller;
    std::optional<int> lastFanValue;
};
