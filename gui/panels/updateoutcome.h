// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a firmware update that has ended is told to the owner, who may have walked away from the
// computer: one message box in the window's language with what happened, what the camera will
// boot now and what to do, and the protection warning beside (never instead of) the outcome.
// The camera panel fills an UpdateEnd when a run is over; the main window shows it.

#include "firmware/firmwarecontroller.h"

#include <QMetaType>
#include <QString>

class QMessageBox;
class QWidget;

struct UpdateEnd {
    UpdateOutcome outcome = UpdateOutcome::None;
    // The run's last message about its result ("Done! Please cycle power…", "The camera stopped
    // answering …"), in the window's language; the status bar keeps it.
    QString what;
    // What the camera boots now: the camera panel's boot line.
    QString boots;
    // What the owner does next.
    QString advice;
    // The protection warning when the protection could not be restored; empty otherwise.
    QString warning;
    // The camera had stopped answering when the run ended.
    bool cameraGone = false;
};
Q_DECLARE_METATYPE(UpdateEnd)

// What to do after a run that ended this way, in the window's language.
QString updateAdvice(UpdateOutcome outcome, bool cameraGone, bool protectionWarning);

// Gives a message box the outcome's title, icon and texts.
void setUpOutcomeBox(QMessageBox& box, const UpdateEnd& end);

// Opens the box over `parent` without blocking: the window stays usable, and the box stays on
// screen until the owner closes it.
void showOutcomeBox(QWidget* parent, const UpdateEnd& end);

// The program's name, the title of its message boxes.
QString programTitle();

// The text as a wrapping label shows it: every web address in it is held together by word
// joiners (U+2060, invisible), so that a line never breaks inside it. For showing only; what is
// logged, spoken or compared is the text itself.
QString withUnbrokenAddresses(const QString& text);
