// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the window asks the firmware update's question: a message box with Yes and No (No is the
// default), shown with the normal cursor although the panel shows the wait cursor for the whole
// run. The terminal program sets its own prompt on the controller instead.

class FirmwareController;
class QMessageBox;

// Gives a message box the question's texts, buttons and icon.
void setUpFirmwareQuestion(QMessageBox& box);

// The message box; true when the user answered Yes.
bool askFirmwareQuestion();

// Sets the controller's question to the message box and lets it take the wait cursor away while
// the question is open.
void useWindowQuestion(FirmwareController& controller);
