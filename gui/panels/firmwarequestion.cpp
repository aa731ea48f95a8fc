// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmwarequestion.h"

#include "firmware/firmwarecontroller.h"
#include "updateoutcome.h"
#include "firmware/updateprogress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>

namespace {
// Gives tr() the context "FirmwareQuestion", so the question's texts are translated there and not
// in the controller's context.
struct FirmwareQuestionText {
    Q_DECLARE_TR_FUNCTIONS(FirmwareQuestion)
};
}   // namespace

FirmwareQuestionFacts firmwareQuestionFacts(const FirmwareController& controller,
                                            const QString& serial, CameraConnection connection,
                                            std::uint32_t firmwareRevision,
                                            const QString& filePath)
{
    // Model, size and hash come from what the controller found in the file last, so they are only
    // meaningful once it has checked the file being asked about.
    FirmwareQuestionFacts facts;
    facts.serial = serial;
    facts.connection = connection;
    facts.model = controller.lastCameraModel();
    facts.firmwareRevision = firmwareRevision;
    // Only the name is kept; the folder is dropped.
    facts.fileName = QFileInfo(filePath).fileName();
    facts.fileSize = controller.lastImageSize();
    facts.sha256 = controller.lastImageSha256();
    // The expected time depends on the flash geometry, the image size and whether the update goes
    // over the network.
    facts.expectedMs = expectedUpdateMs(controller.flashGeometry(), facts.fileSize,
                                        connection == CameraConnection::Network);
    return facts;
}

QString firmwareQuestionText(const FirmwareQuestionFacts& facts)
{
    // The window's default locale formats the model, the revision and the size; only the first 16
    // characters of the hash are shown, before the ellipsis in the text.
    const QLocale locale;
    const QString connection = facts.connection == CameraConnection::Network
                                 ? FirmwareQuestionText::tr("Wi-Fi")
                                 : FirmwareQuestionText::tr("USB");
    // All values at once: a serial or a file name that holds "%7" stays as it is.
    return FirmwareQuestionText::tr(
               "Camera: %1 on %2, model %3, firmware revision %4\n"
               "File: %5, %6 bytes, SHA-256 %7...\n"
               "Duration: about %8\n\n"
               "Do not unplug the camera or let the computer sleep until the update ends.")
        .arg(facts.serial, connection, locale.toString(facts.model),
             locale.toString(facts.firmwareRevision), facts.fileName,
             locale.toString(facts.fileSize), facts.sha256.left(16),
             UpdateProgressClock::formatDuration(facts.expectedMs));
}

void setUpFirmwareQuestion(QMessageBox& box, const FirmwareQuestionFacts& facts)
{
    box.setWindowTitle(programTitle());
    box.setIcon(QMessageBox::Question);
    box.setText(FirmwareQuestionText::tr("Update camera %1 with this file?").arg(facts.serial));
    box.setInformativeText(firmwareQuestionText(facts));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // With No as the default, pressing Enter declines the update.
    box.setDefaultButton(QMessageBox::No);
    // A screen reader names the box by its question, not as an unnamed alert.
    box.setAccessibleName(box.text());
    box.setAccessibleDescription(box.informativeText());
}

bool askFirmwareQuestion(QWidget* parent, const FirmwareQuestionFacts& facts)
{
    QMessageBox box(parent);
    setUpFirmwareQuestion(box, facts);
    // Any result other than Yes counts as declining.
    return box.exec() == QMessageBox::Yes;
}

void useWindowQuestion(FirmwareController& controller, QWidget* parent,
                       std::function<FirmwareQuestionFacts()> facts)
{
    // The facts function is called at the moment of asking, so it reports the controller's state
    // then; without one, the question shows default facts.
    controller.askConfirmation = [parent, facts] {
        return askFirmwareQuestion(parent, facts ? facts() : FirmwareQuestionFacts());
    };
    // These undo and redo one level of Qt's override-cursor stack, so the question is shown with
    // the normal cursor and the wait cursor returns afterwards.
    controller.releaseWaitCursor = [] { QApplication::restoreOverrideCursor(); };
    controller.restoreWaitCursor = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
}
