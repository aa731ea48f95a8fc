// SPDX-License-Identifier: GPL-3.0-or-later
#include "camerainfoview.h"
#include "ui_camerainfoview.h"

#include "sdk/activitylog.h"
#include "buildconfig.h"
#include "firmware/camerastatus.h"
#include "dlgwebaddress.h"
#include "firmwarequestion.h"
#include "readouts/networkconfig.h"
#include "readouts/peripherals.h"
#include "sdk/sdk.h"
#include "waitcursor.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTableWidgetItem>

namespace {
// Fan values written as sensor setting FanSpeed, by entry of the fan combo.
constexpr int DefaultFanValue = 255;
int fanValueForIndex(int index)
{
    switch (index) {
    case 1: return 200;
    case 2: return 150;
    default: return DefaultFanValue;
    }
}

int fanIndexForValue(int value)
{
    switch (value) {
    case 200: return 1;
    case 150: return 2;
    default: return 0;
    }
}

// Shows a text from the camera from its start: setText leaves the cursor at the end, and a line
// edit narrower than its text would then hide the beginning ("...port 4, 480 Mbit/s").
void showFromStart(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    edit->setCursorPosition(0);
}

// The share of a whole run done, from its phase and the phase's own share: the erase takes
// about the first 40 %, the upload and the read-back about 30 % each.
int wholeRunPercent(UpdatePhase phase, std::optional<int> percent)
{
    const int share = qBound(0, percent.value_or(0), 100);
    switch (phase) {
    case UpdatePhase::Checking:
    case UpdatePhase::Unlocking: return 0;
    case UpdatePhase::Invalidating: return 1;
    case UpdatePhase::Erasing: return 1 + share * 39 / 100;
    case UpdatePhase::Uploading: return 40 + share * 30 / 100;
    case UpdatePhase::Verifying: return 70 + share * 29 / 100;
    case UpdatePhase::Finalizing:
    case UpdatePhase::Relocking: return 99;
    }
    return 0;
}

}   // namespace

CameraInfoView::CameraInfoView(QWidget* parent)
    : QWidget(parent),
      chooseFirmwareFile([](QWidget* dialogParent, const QString& caption, const QString& folder,
                            const QString& filter) {
          return QFileDialog::getOpenFileName(dialogParent, caption, folder, filter);
      }),
      openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      confirm([](QWidget* dialogParent, const QString& question) {
          return QMessageBox::question(dialogParent, tr("Send Config"), question,
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
              == QMessageBox::Yes;
      }),
      showUnopenedAddress(&DlgWebAddress::run),
      showCameraBusy([](QWidget* dialogParent, const QString& text) {
          QMessageBox::warning(dialogParent, tr("Firmware update"), text);
      }),
      ui(new Ui::CameraInfoView)
{
    ui->setupUi(this);

    useWindowQuestion(session.controller(), this, [this] { return questionFacts(); });
    connect(&session, &FirmwareSession::message, this, &CameraInfoView::onFpgaDlUpdate);
    connect(&session, &FirmwareSession::notice, this, &CameraInfoView::statusNotification);
    connect(&session.controller(), &FirmwareController::done, this, &CameraInfoView::onFpgaDlDone);
    connect(&session, &FirmwareSession::progressed, this, [this](const UpdateProgress& progress) {
        // The bar shows the whole run's share done, and its text (what a screen reader reads as
        // its value) names the phase.
        showRunProgress(progress.phase, wholeRunPercent(progress.phase, progress.percent));
        // From the invalidation on, the line said before the run no longer holds.
        if (progress.phase == UpdatePhase::Invalidating && !progress.percent)
            ui->lblBootImage->setText(bootImageBeingReplaced());
        showUpdateTime();
    });
    connect(&session, &FirmwareSession::finished, this, [this](UpdateOutcome outcome) {
        // The bar keeps where the run stopped; a run that succeeded is whole.
        if (outcome == UpdateOutcome::Succeeded) {
            ui->fwProgressBar->setFormat(tr("Done: %p%"));
            ui->fwProgressBar->setValue(100);
        }
    });
    updateTimeTimer.setInterval(500);
    connect(&updateTimeTimer, &QTimer::timeout, this, &CameraInfoView::showUpdateTime);

    ui->tableFWAO->setHorizontalHeaderLabels({tr("Type"), tr("Model Name")});
    ui->tableFWAO->resizeColumnsToContents();
    ui->tableFWAO->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    reserveRunLines();
}

CameraInfoView::~CameraInfoView()
{
    forgetReportedPassphrase();
    delete ui;
}

QString CameraInfoView::passphrasePlaceholder()
{
    // Twelve ASCII characters; the password echo shows them as twelve mask characters.
    return QStringLiteral("keep-current");
}

void CameraInfoView::setCamera(kv::ICamera* const& newCamera, CameraConnection newConnection)
{
    // The camera being programmed stays the panel's camera until its run has ended.
    if (updating)
        return;
    if (newCamera != camera) {
        forgetReportedPassphrase();
        // The line spoke of the camera shown before; nothing is read until asked.
        ui->lblBootImage->clear();
    }
    camera = newCamera;
    connection = newConnection;
    if (camera)
        showFanSpeedOf(camera);
    refresh();
}

void CameraInfoView::showFanSpeedOf(kv::ICamera* shown)
{
    // Showing a camera's state sends nothing to it.
    const QSignalBlocker blocker(ui->cmboFanSpeed);
    ui->cmboFanSpeed->setCurrentIndex(fanIndexForValue(fanValues.value(shown, DefaultFanValue)));
}

void CameraInfoView::setGateway(kv::IGateway* const& newGateway)
{
    gateway = newGateway;
}

void CameraInfoView::refresh()
{
    if (updating)
        return;
    clearNetworkFields();
    resetRunProgress();
    setEnabled(false);
    if (!camera) {
        // No camera's values stay behind, and no zeros stand in for them.
        shownSerial.clear();
        shownRevision = 0;
        for (QLineEdit* edit : {ui->txtSerialNumber, ui->txtFirmwareRev, ui->txtWiFiRev,
                                ui->txtConnectionDetails})
            edit->clear();
        ui->tableFWAO->clearContents();
        return;
    }
    setEnabled(true);

    // Read as the terminal program and the support report read it; a refused refresh request is
    // only noted in the log. The passphrase the camera reports is kept to be sent back unchanged.
    const CameraReadout shown = readCameraFields(camera, connection, &reportedPassphrase);
    shownSerial = shown.serial;
    shownRevision = shown.firmwareRevision;
    showFromStart(ui->txtSerialNumber, shownSerial);
    ui->txtFirmwareRev->setText(QString::number(shown.firmwareRevision));
    ui->txtWiFiRev->setEnabled(shown.networking);
    ui->txtWiFiRev->setText(shown.wifiRevision ? QString::number(*shown.wifiRevision) : QString());
    showFromStart(ui->txtConnectionDetails, shown.connectionDetails);
    showPeripherals(shown.peripherals);
    showNetworkConfig(shown);
    ui->cmboFanSpeed->setEnabled(shown.fanSpeedControl);
}

void CameraInfoView::reset()
{
    if (updating)
        return;
    clearNetworkFields();
    resetRunProgress();
    setEnabled(false);
}

void CameraInfoView::resetRunProgress()
{
    ui->fwProgressBar->setFormat(QStringLiteral("%p%"));
    ui->fwProgressBar->setValue(0);
}

void CameraInfoView::showRunProgress(UpdatePhase phase, int percent)
{
    const QString name = QCoreApplication::translate(
        "UpdateProgressClock", updatePhaseName(phase).toLatin1().constData());
    // The phase's name is a value: a percent sign in a translation stays as it is.
    ui->fwProgressBar->setFormat(tr("%1: %2").arg(name, QStringLiteral("%p%")));
    ui->fwProgressBar->setValue(percent);
}

void CameraInfoView::updateFirmwareUi(bool busy)
{
    ui->btnSelectFileUpdateFPGA->setEnabled(!busy);
    ui->btnCancelUpdate->setEnabled(busy && session.controller().canCancel());
    ui->btnGetFPGAFromWeb->setEnabled(true);
}

void CameraInfoView::populateFWAOTable()
{
    if (updating)
        return;
    ui->tableFWAO->clearContents();
    if (!camera)
        return;
    showPeripherals(peripheralRows(camera));
}

void CameraInfoView::showPeripherals(const QVector<PeripheralRow>& rows)
{
    ui->tableFWAO->clearContents();
    ui->tableFWAO->setColumnCount(2);
    ui->tableFWAO->setRowCount(rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        ui->tableFWAO->setItem(row, 0, new QTableWidgetItem(rows[row].type));
        ui->tableFWAO->setItem(row, 1, new QTableWidgetItem(rows[row].modelName));
    }
}

void CameraInfoView::onFpgaDlDone(bool)
{
    updateTimeTimer.stop();
    showUpdateTime();
    updateFirmwareUi(false);
    popFirmwareCursor();
}

std::optional<firmware::RegionState> CameraInfoView::checkBootImage()
{
    auto* factory = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera);
    if (!factory) {
        ui->lblBootImage->clear();
        return std::nullopt;
    }
    const firmware::RegionState state =
        readBootState(factory, shownSerial,
                      statusRecords(session.recorder().history(), shownSerial));
    ui->lblBootImage->setText(bootImageSentence(state));
    return state;
}

QString CameraInfoView::bootImageSentence(firmware::RegionState state)
{
    switch (state) {
    case firmware::RegionState::Bootable: return tr("The camera boots its update image.");
    case firmware::RegionState::Empty:
        return tr("The camera boots its factory firmware (no update image).");
    case firmware::RegionState::Invalidated:
        return tr("The camera boots its factory firmware: the last update did not finish.");
    case firmware::RegionState::Unknown: break;
    }
    return tr("Which firmware the camera boots could not be read.");
}

QString CameraInfoView::bootImageText() const
{
    return ui->lblBootImage->text();
}

void CameraInfoView::on_btnCheckBootImage_clicked()
{
    if (!updating)
        checkBootImage();
}

void CameraInfoView::onFpgaDlUpdate(const QString&, bool percentage, const QString& translated)
{
    if (!percentage) {
        lineBefore = lastLine;
        lastLine = translated;
    }
    // Cancel is offered from the unlock after the question until the synchronisation word is
    // written; each step of the run begins with a message.
    ui->btnCancelUpdate->setEnabled(updating && session.controller().canCancel());
    showUpdateTime();
    emit statusNotification(translated);
}

void CameraInfoView::showUpdateTime()
{
    ui->lblUpdateTime->setText(session.clock().summary());
}

QString CameraInfoView::bootImageBeingReplaced()
{
    return tr("The camera's update image is being replaced: until the update ends, the camera "
              "boots its factory firmware.");
}

void CameraInfoView::reserveRunLines()
{
    // The height a label needs for the longest of its texts at its present width.
    const auto roomFor = [](const QLabel* label, const QStringList& texts) {
        QLabel probe;
        probe.setFont(label->font());
        probe.setWordWrap(true);
        probe.setMargin(label->margin());
        probe.setIndent(label->indent());
        int height = 0;
        for (const QString& text : texts) {
            probe.setText(text);
            height = qMax(height, probe.heightForWidth(qMax(1, label->width())));
        }
        return height;
    };

    // The time line: every phase with the longest summary, a run of an hour.
    const QString hour = UpdateProgressClock::formatDuration(3599 * 1000);
    QStringList times;
    for (const char* phase : {"Checking", "Unlocking", "Invalidating", "Erasing", "Uploading",
                              "Validating", "Finalizing", "Locking"}) {
        const QString name = QCoreApplication::translate("UpdateProgressClock", phase);
        for (const char* summary : {"%1 - %2 elapsed, at least %3 left",
                                    "%1 - %2 elapsed, about %3 left"})
            times << QCoreApplication::translate("UpdateProgressClock", summary)
                         .arg(name, hour, hour);
    }
    // Fixed, not only a minimum: asked for its height at another width than its own, the layout
    // would otherwise grow the panel by a line or two once it fills.
    ui->lblUpdateTime->setFixedHeight(roomFor(ui->lblUpdateTime, times));
}

void CameraInfoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reserveRunLines();
}

void CameraInfoView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange)
        reserveRunLines();
    QWidget::changeEvent(event);
}

void CameraInfoView::on_btnCancelUpdate_clicked()
{
    session.controller().cancel();
    ui->btnCancelUpdate->setEnabled(false);
}

QString CameraInfoView::firmwareFileProblem(const FirmwareImageSource& source) const
{
    const QString shown = QDir::toNativeSeparators(source.path());
    switch (source.opening()) {
    case FileOpening::Missing:
        return tr("The file %1 does not exist. Aborting FPGA update.").arg(shown);
    case FileOpening::Folder:
        return tr("%1 is a folder, not a firmware file. Aborting FPGA update.").arg(shown);
    case FileOpening::NotOrdinary:
        return tr("%1 is not an ordinary file (a device or a pipe). Aborting FPGA update.")
            .arg(shown);
    case FileOpening::Opened:
    case FileOpening::Denied:
    case FileOpening::Failed:
        // A file that is there but cannot be read is refused by the update, which says so in
        // its own words.
        break;
    }
    return QString();
}

void CameraInfoView::on_btnSendConfig_clicked()
{
    if (updating || !camera)
        return;

    NetworkSettings settings;
    settings.mode = ui->cmboMode->currentIndex();
    settings.ssid = ui->txtSsid->text().toUtf8();
    settings.passphrase =
        passphraseUntouched() ? reportedPassphrase : ui->txtPassphrase->text().toUtf8();
    settings.isHex = ui->chkIsHex->isChecked();
    settings = settingsForMode(std::move(settings));

    // Settings the camera could not use are refused before anything is disabled or sent, so
    // that the user can mend them in place.
    const QString problem = networkSettingsProblem(settings);
    if (!problem.isEmpty()) {
        wipe(settings.passphrase);
        emit statusNotification(problem);
        return;
    }

    const QString serial = serialNumber();
    // Over the network the camera leaves the network the program reaches it on.
    if (connection == CameraConnection::Network
        && !confirm(this, tr("%1 is connected over Wi-Fi. It will leave this network and join "
                             "%2; the program will lose it until it is found again. Send?")
                              .arg(serial, ui->txtSsid->text()))) {
        wipe(settings.passphrase);
        return;
    }

    // Two levels: the refresh at the end runs with one still pushed.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setNetworkWidgetsEnabled(false);

    kv::NetworkConfig config = encodeNetworkConfig(settings);
    wipe(settings.passphrase);
    const QString error = resultText(camera->setNetworkConfig(&config));
    wipe(config);

    QApplication::restoreOverrideCursor();
    setNetworkWidgetsEnabled(true);
    // The fields show what the camera now holds, whether it took the settings or not.
    refresh();
    QApplication::restoreOverrideCursor();

    if (error.isEmpty()) {
        emit statusNotification(tr("Network configuration sent to %1.").arg(serial));
    } else {
        ActivityLog::instance().addFailedCall(QStringLiteral("setNetworkConfig"), serial, error);
        emit statusNotification(
            tr("The camera refused the network configuration: %1").arg(error));
    }
}

void CameraInfoView::on_cmboMode_currentIndexChanged(int)
{
    updatePassphraseEnabled();
}

void CameraInfoView::on_cmboFanSpeed_currentIndexChanged(int index)
{
    if (updating)
        return;
    WaitCursor wait;
    if (!camera)
        return;
    const int value = fanValueForIndex(index);
    const auto known = fanValues.constFind(camera);
    if (known != fanValues.constEnd() && *known == value)
        return;

    ui->cmboFanSpeed->setEnabled(false);
    QString error;
    if (kv::ISensor* sensor = camera->getSensor(0))
        error = resultText(sensor->setSetting(kv::FanSpeed, value));
    ui->cmboFanSpeed->setEnabled(true);
    if (!error.isEmpty()) {
        // The combo goes back to the speed the camera still runs at.
        ActivityLog::instance().addFailedCall(
            QStringLiteral("setSetting(%1, %2) of sensor 1").arg(kv::FanSpeed).arg(value),
            shownSerial, error);
        showFanSpeedOf(camera);
        emit statusNotification(tr("The camera refused the Fan Speed setting: %1").arg(error));
        return;
    }
    // Also remembered without a sensor to send it to.
    fanValues.insert(camera, value);
}

void CameraInfoView::on_btnSelectFileUpdateFPGA_clicked()
{
    if (updating)
        return;
    const QString folder =
        QStandardPaths::standardLocations(QStandardPaths::DownloadLocation).value(0);
    const QString path = chooseFirmwareFile(this, tr("Select an FPGA file to load..."), folder,
                                            tr("Quorl FPGA Firmware Files (*.bit)"));
    if (path.isEmpty()) {
        emit statusNotification(tr("No file selected. Aborting FPGA update."));
        return;
    }
    // Read once, here: the update takes these bytes, whatever happens to the file meanwhile.
    const FirmwareImageSource source = FirmwareImageSource::file(path);
    if (const QString problem = firmwareFileProblem(source); !problem.isEmpty()) {
        emit statusNotification(problem);
        return;
    }
    if (!kv::interfaceCast<kv::Factory::IFactoryCamera>(camera)) {
        emit statusNotification(tr("Program is not capable of updating firmware. Contact support."));
        return;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    firmwareCursorPushed = true;
    setFirmwareBusy(true);
    updateFirmwareUi(true);

    resetRunProgress();
    updateTimeTimer.start();
    lastLine.clear();
    lineBefore.clear();
    runFile = path;
    session.run(camera, shownSerial, connectionName(connection), source);
    updateTimeTimer.stop();

    // The run is over once run() returns, whatever the controller signalled on the way: the
    // wait cursor goes (if done did not already take it) and the controls come back.
    popFirmwareCursor();
    setFirmwareBusy(false);
    updateFirmwareUi(false);
    // Another program is updating this camera: nothing was sent to it, and the owner is told
    // beside the status line, which a glance may miss.
    if (session.lockRefused()) {
        showCameraBusy(this, session.lockProblem());
        return;
    }
    reportUpdateEnd();
}

void CameraInfoView::reportUpdateEnd()
{
    // Whatever the run's messages said, the region's head and the run just recorded say what the
    // camera boots now. A camera that stopped answering cannot be asked: what the run did to its
    // update region tells instead.
    // Asked only after a run that did not succeed: one that did talked to a camera that answered.
    const UpdateOutcome outcome = session.lastOutcome();
    const bool gone = outcome != UpdateOutcome::Succeeded && outcome != UpdateOutcome::Aborted
                   && camera && !camera->isAvailable();
    std::optional<firmware::RegionState> state = gone ? std::nullopt : checkBootImage();
    if (!state || *state == firmware::RegionState::Unknown) {
        switch (session.controller().lastRegionChange()) {
        case RegionChange::Invalidated: state = firmware::RegionState::Invalidated; break;
        case RegionChange::Programmed: state = firmware::RegionState::Bootable; break;
        case RegionChange::Untouched: break;
        }
        ui->lblBootImage->setText(state ? bootImageSentence(*state)
                                        : tr("The camera boots the firmware it booted before "
                                             "this update."));
    }

    UpdateEnd end;
    end.outcome = outcome;
    end.cameraGone = gone;
    // The protection warning is the run's last line; the outcome is the line before it.
    const bool warned = end.outcome == UpdateOutcome::ProtectionWarning;
    end.what = warned ? lineBefore : lastLine;
    end.warning = warned ? lastLine : QString();
    end.boots = ui->lblBootImage->text();
    end.advice = updateAdvice(end.outcome, gone, warned);
    emit updateEnded(end);
}

FirmwareQuestionFacts CameraInfoView::questionFacts() const
{
    return firmwareQuestionFacts(session.controller(), shownSerial, connection, shownRevision,
                                 runFile);
}

QString CameraInfoView::notRespondingText(const QString& serial)
{
    return tr("Camera %1 is not responding").arg(serial);
}

void CameraInfoView::on_btnGetFPGAFromWeb_clicked()
{
    const QUrl address(QStringLiteral(VOZAVI_FIRMWARE_URL));
    if (!openUrl(address))
        showUnopenedAddress(this, address);
}

void CameraInfoView::clearNetworkFields()
{
    ui->chkIsHex->setChecked(false);
    ui->txtSsid->clear();
    ui->txtPassphrase->clear();
    placeholderShown = false;
    forgetReportedPassphrase();
}

void CameraInfoView::showNetworkConfig(const CameraReadout& shown)
{
    const bool networking = shown.networking;
    ui->cmboMode->setEnabled(networking);
    // A mode the combo does not offer leaves it without a current entry.
    ui->cmboMode->setCurrentIndex(shown.networkMode);
    ui->chkIsHex->setChecked(shown.isHex);
    ui->txtSsid->setEnabled(networking);
    showFromStart(ui->txtSsid, shown.ssid);
    if (networking) {
        ui->txtPassphrase->setText(passphrasePlaceholder());
        placeholderShown = true;
    }
    ui->btnSendConfig->setEnabled(networking);
    updatePassphraseEnabled();
}

void CameraInfoView::setNetworkWidgetsEnabled(bool enabled)
{
    ui->cmboMode->setEnabled(enabled);
    ui->txtSsid->setEnabled(enabled);
    ui->btnSendConfig->setEnabled(enabled);
    updatePassphraseEnabled();
}

void CameraInfoView::updatePassphraseEnabled()
{
    // A mode the combo does not offer keeps the fields open: the send is refused for the mode.
    const int mode = ui->cmboMode->currentIndex();
    const bool used = ui->btnSendConfig->isEnabledTo(this)
                   && (modeTakesPassphrase(mode) || mode < 0 || mode >= NetworkModeCount);
    ui->txtPassphrase->setEnabled(used);
    ui->chkIsHex->setEnabled(used);
}

void CameraInfoView::forgetReportedPassphrase()
{
    wipe(reportedPassphrase);
}

bool CameraInfoView::passphraseUntouched() const
{
    // setText clears the modified flag and any edit by the user sets it: a field the user
    // cleared, or into which the user typed the placeholder's characters, holds a typed
    // passphrase.
    return placeholderShown && !ui->txtPassphrase->isModified();
}

QVector<QWidget*> CameraInfoView::cameraControls() const
{
    return {ui->cmboFanSpeed, ui->cmboMode, ui->txtSsid,
            ui->txtPassphrase, ui->chkIsHex, ui->btnSendConfig, ui->btnCheckBootImage};
}

void CameraInfoView::setFirmwareBusy(bool busy)
{
    if (busy == updating)
        return;
    updating = busy;
    if (busy) {
        enabledBeforeUpdate.clear();
        const auto controls = cameraControls();
        for (QWidget* widget : controls) {
            enabledBeforeUpdate.append({widget, widget->isEnabled()});
            widget->setEnabled(false);
        }
        showFirmwareBox();
    } else {
        for (const auto& [widget, enabled] : qAsConst(enabledBeforeUpdate))
            widget->setEnabled(enabled);
        enabledBeforeUpdate.clear();
    }
    emit firmwareBusyChanged(busy);
}

void CameraInfoView::showFirmwareBox()
{
    // On a small screen the panel scrolls: the progress of a run and the button that stops it
    // are brought into view, the button last so that it is the one surely seen.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(ui->fwProgressBar, 0, 0);
            area->ensureWidgetVisible(ui->btnCancelUpdate);
            return;
        }
    }
}

void CameraInfoView::popFirmwareCursor()
{
    // Called from the controller's one done of a run and again once run() has returned; the
    // cursor the click pushed goes exactly once.
    if (!firmwareCursorPushed)
        return;
    firmwareCursorPushed = false;
    QApplication::restoreOverrideCursor();
}
