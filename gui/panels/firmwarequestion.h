// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the window asks the firmware update's question: a message box with Yes and No (No is the
// default) that names the camera, the file and how long the update takes, shown with the normal
// cursor although the panel shows the wait cursor for the whole run. The terminal program sets
// its own prompt on the controller instead.

#include "readouts/camerareadout.h"

#include <QString>

#include <cstdint>
#include <functional>

class FirmwareController;
class QMessageBox;
class QWidget;

// What the question names, all known once the file has passed every check.
struct FirmwareQuestionFacts {
    QString serial;
    CameraConnection connection = CameraConnection::Usb;
    std::int32_t model = 0;
    std::uint32_t firmwareRevision = 0;
    QString fileName;              // without its folder
    qint64 fileSize = 0;           // bytes
    QString sha256;                // lower-case hexadecimal; the question shows its start
    std::int64_t expectedMs = 0;   // for this camera and this connection
};

// The facts of the run the controller is asking about: its model code, image and geometry.
FirmwareQuestionFacts firmwareQuestionFacts(const FirmwareController& controller,
                                            const QString& serial, CameraConnection connection,
                                            std::uint32_t firmwareRevision,
                                            const QString& filePath);

// The question's text, in the window's language.
QString firmwareQuestionText(const FirmwareQuestionFacts& facts);

// Gives a message box the question's title, texts, buttons and icon.
void setUpFirmwareQuestion(QMessageBox& box, const FirmwareQuestionFacts& facts = {});

// The message box; true when the user answered Yes.
bool askFirmwareQuestion(QWidget* parent, const FirmwareQuestionFacts& facts);

// Sets the controller's question to the message box, with the facts `facts` gives at the moment
// of asking, and lets it take the wait cursor away while the question is open.
void useWindowQuestion(FirmwareController& controller, QWidget* parent = nullptr,
                       std::function<FirmwareQuestionFacts()> facts = {});
