// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmwarequestion.h"

#include "firmwarecontroller.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

void setUpFirmwareQuestion(QMessageBox& box)
{
    box.setIcon(QMessageBox::Information);
    box.setText(QCoreApplication::translate("CameraInfoView", "Information"));
    box.setInformativeText(QCoreApplication::translate(
        "CameraInfoView",
        "Erase, upload and verification will take 1 minute (4 minutes via Wi-Fi).\r\nProceed?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
}

bool askFirmwareQuestion()
{
    QMessageBox box;
    setUpFirmwareQuestion(box);
    return box.exec() == QMessageBox::Yes;
}

void useWindowQuestion(FirmwareController& controller)
{
    controller.askConfirmation = askFirmwareQuestion;
    controller.releaseWaitCursor = [] { QApplication::restoreOverrideCursor(); };
    controller.restoreWaitCursor = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
}
