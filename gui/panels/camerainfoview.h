// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CameraInfoView: the left column of the camera view. Shows what belongs to the camera as a
// whole (serial number, revisions, fan speed, peripherals, connection, network configuration)
// and starts firmware updates through the FirmwareSession it holds. One instance serves every
// camera the user selects; it never opens a message box and reports through statusNotification.
//
// While a firmware update runs, the controller lets the event loop run between flash chunks; the
// panel then keeps its own camera controls still and tells its owners through
// firmwareBusyChanged, so that nothing else talks to the camera being programmed.

#include "readouts/camerareadout.h"
#include "firmware/firmwarefile.h"
#include "firmwarequestion.h"
#include "firmware/firmwaresession.h"
#include "sdk/kv.h"
#include "updateoutcome.h"
#include "firmware/updateprogress.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>

namespace Ui {
class CameraInfoView;
}

class CameraInfoView : public QWidget {
    Q_OBJECT
public:
    explicit CameraInfoView(QWidget* parent = nullptr);
    ~CameraInfoView() override;

    // The connection (the list the camera was found in) tells the panel whether new network
    // settings may cut the program off the camera, and goes into the update history.
    void setCamera(kv::ICamera* const& camera,
                   CameraConnection connection = CameraConnection::Usb);
    void setGateway(kv::IGateway* const& gateway);

    // The serial number of the camera shown, as last read from it.
    QString serialNumber() const { return shownSerial; }

    FirmwareController& firmwareController() { return session.controller(); }
    // The firmware session the panel's updates run in; the window sets its sleep inhibitor.
    FirmwareSession& firmwareSession() { return session; }
    // True from the start of a firmware run until run() has returned.
    bool isUpdating() const { return updating; }

    // Seams, with the real behaviour as default, so that tests replace them.
    // The open-file dialog: parent, caption, start folder, filter; an empty text when cancelled.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)>
        chooseFirmwareFile;
    // Opens an address in the system's web browser; false when none could be started.
    std::function<bool(const QUrl&)> openUrl;
    // Asks whether to go on (parent, question); true for Yes. No is the default answer.
    std::function<bool(QWidget*, const QString&)> confirm;
    // Shows an address that could not be opened, for the owner to copy.
    std::function<void(QWidget*, const QUrl&)> showUnopenedAddress;
    // Tells the owner that another program is updating the camera (parent, text).
    std::function<void(QWidget*, const QString&)> showCameraBusy;

    // Reads the head of the camera's update region and shows which firmware it boots under the
    // update's status text, an erased head after an update of it that did not finish (its last
    // run in the update history) as that; the state shown, or no value without a camera with
    // flash access.
    std::optional<firmware::RegionState> checkBootImage();
    // The line shown by the last check; empty before one.
    QString bootImageText() const;
    // The line for what the camera boots, in the window's language.
    static QString bootImageSentence(firmware::RegionState state);
    // The line from the invalidation of the update image to the end of the run.
    static QString bootImageBeingReplaced();

    // What the update question names about the run being asked about: the camera as last read,
    // the file being run and what the controller found in it.
    FirmwareQuestionFacts questionFacts() const;

    // The line for a camera that stopped answering, in the window's language.
    static QString notRespondingText(const QString& serial);

    // What the passphrase field shows for a camera's passphrase, which is never read into it.
    static QString passphrasePlaceholder();

signals:
    void statusNotification(QString msg);
    void firmwareBusyChanged(bool busy);
    // A run that got as far as the camera has ended (not for a run the camera's lock refused):
    // what happened, what the camera boots now and what to do.
    void updateEnded(const UpdateEnd& end);

protected:
    // The time line keeps its room as the panel's width or font changes.
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

public slots:
    void refresh();
    void reset();
    void updateFirmwareUi(bool busy);
    void populateFWAOTable();
    void onFpgaDlDone(bool error);
    void onFpgaDlUpdate(const QString& text, bool percentage, const QString& translated);

private slots:
    void on_btnSendConfig_clicked();
    void on_cmboMode_currentIndexChanged(int index);
    void on_cmboFanSpeed_currentIndexChanged(int index);
    void on_btnSelectFileUpdateFPGA_clicked();
    void on_btnGetFPGAFromWeb_clicked();
    void on_btnCancelUpdate_clicked();
    void on_btnCheckBootImage_clicked();

private:
    void clearNetworkFields();
    void showPeripherals(const QVector<PeripheralRow>& rows);
    void showNetworkConfig(const CameraReadout& shown);
    void setNetworkWidgetsEnabled(bool enabled);
    // Passphrase and Hex are enabled only with Send Config and only in modes that use them.
    void updatePassphraseEnabled();
    void forgetReportedPassphrase();
    bool passphraseUntouched() const;
    void setFirmwareBusy(bool busy);
    void showFirmwareBox();
    void popFirmwareCursor();
    void showUpdateTime();
    // The time line holds room for its longest text from the start: filled during a run, it
    // moves nothing below it and adds no scroll bar.
    void reserveRunLines();
    QString firmwareFileProblem(const FirmwareImageSource& source) const;
    QVector<QWidget*> cameraControls() const;
    void showFanSpeedOf(kv::ICamera* shown);
    void resetRunProgress();
    void showRunProgress(UpdatePhase phase, int percent);
    // Tells what the run just ended did (updateEnded) and shows what the camera boots now.
    void reportUpdateEnd();

    Ui::CameraInfoView* ui = nullptr;
    kv::ICamera* camera = nullptr;
    kv::IGateway* gateway = nullptr;
    // Runs the updates: controller, history, clock, the camera's lock, the computer kept awake.
    FirmwareSession session;
    // Refreshes the elapsed time between the controller's messages; it fires because the
    // controller serves the window while it waits.
    QTimer updateTimeTimer;
    // The fan value the program last set on each camera; the combo shows the shown camera's,
    // or the default for a camera it has set nothing on.
    QHash<kv::ICamera*, int> fanValues;
    CameraConnection connection = CameraConnection::Usb;
    QString shownSerial;
    std::uint32_t shownRevision = 0;
    // The file of the running update.
    QString runFile;

    // The passphrase the camera last reported. It is sent back while the passphrase field holds
    // the untouched placeholder, so that changing the mode or the SSID keeps the camera's
    // passphrase. Kept in memory only: never shown, logged or written; wiped when the camera
    // changes, the panel resets or the camera is read again.
    QByteArray reportedPassphrase;
    bool placeholderShown = false;

    // The run's last two messages (not percentages): the outcome, or the outcome and the
    // protection warning that followed it.
    QString lastLine;
    QString lineBefore;

    bool updating = false;
    bool firmwareCursorPushed = false;
    QVector<QPair<QWidget*, bool>> enabledBeforeUpdate;
};
