// SPDX-License-Identifier: GPL-3.0-or-later
#include "updateoutcome.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QRegularExpression>

namespace {
// The texts' translation context.
struct UpdateOutcomeText {
    // The texts are translated under the context "UpdateOutcome", whatever this struct is called,
    // so every tr() below is looked up under that name.
    Q_DECLARE_TR_FUNCTIONS(UpdateOutcome)
};
}   // namespace

QString programTitle()
{
    return QStringLiteral("VA Vozavi");
}

QString withUnbrokenAddresses(const QString& text)
{
    static const QRegularExpression address(QStringLiteral("https?://\\S+"));
    const QChar joiner(0x2060);
    QString shown;
    // from is where the unmatched text starts: 0 at first, then the end of the last address, so
    // the text between addresses is copied unchanged.
    int from = 0;
    QRegularExpressionMatchIterator matches = address.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        shown += text.midRef(from, match.capturedStart() - from);
        const QString found = match.captured();
        // Joiners go only between characters: a 5-character match gets 4 of them, none before the
        // first or after the last.
        for (int i = 0; i < found.size(); ++i) {
            if (i > 0)
                shown += joiner;
            shown += found.at(i);
        }
        from = match.capturedEnd();
    }
    // The rest after the last address, or the whole text when it holds none.
    shown += text.midRef(from);
    return shown;
}

QString updateAdvice(UpdateOutcome outcome, bool cameraGone, bool protectionWarning)
{
    QString advice;
    // A camera that stopped answering gets the reconnect advice whatever the outcome was.
    if (cameraGone) {
        advice = UpdateOutcomeText::tr("Reconnect the camera (cable and power), choose Refresh "
                                       "Camera List and run the update again.");
    } else {
        switch (outcome) {
        case UpdateOutcome::Succeeded:
            advice = UpdateOutcomeText::tr("Switch the camera off and on again: it then starts "
                                           "the new firmware.");
            break;
        case UpdateOutcome::Cancelled:
            advice = UpdateOutcomeText::tr("Run the update again when you are ready. Until an "
                                           "update succeeds the camera starts its factory "
                                           "firmware.");
            break;
        case UpdateOutcome::Refused:
            advice = UpdateOutcomeText::tr("Nothing was written to the camera. Choose a firmware "
                                           "file made for this camera (Get From Web) "
                                           "and run the update again.");
            break;
        case UpdateOutcome::Failed:
        // A run that ended with a protection warning gets the same advice as a failed one.
        case UpdateOutcome::ProtectionWarning:
            advice = UpdateOutcomeText::tr("Keep the camera connected and run the update again. "
                                           "If it fails again, save a support report (Help "
                                           "menu) and send it to support.");
            break;
        case UpdateOutcome::Aborted:
        // Aborted and None give no advice of their own.
        case UpdateOutcome::None:
            break;
        }
    }
    // The protection sentence is added after whatever advice was chosen, the reconnect advice
    // included.
    if (protectionWarning)
        advice += QLatin1Char(' ')
                + UpdateOutcomeText::tr("An update that ends well restores the flash "
                                        "protection.");
    return advice;
}

void setUpOutcomeBox(QMessageBox& box, const UpdateEnd& end)
{
    box.setWindowTitle(programTitle());
    const bool succeeded = end.outcome == UpdateOutcome::Succeeded;
    // A warning wins over the outcome: a Succeeded run with a warning shows the Warning icon, one
    // without shows Information, and every other outcome shows Critical.
    box.setIcon(!end.warning.isEmpty() ? QMessageBox::Warning
                : succeeded            ? QMessageBox::Information
                                       : QMessageBox::Critical);
    box.setText(withUnbrokenAddresses(end.what));
    // Empty parts are left out, so no stray blank lines appear between the parts that are there.
    QStringList details;
    if (!end.boots.isEmpty())
        details << end.boots;
    if (!end.advice.isEmpty())
        details << end.advice;
    if (!end.warning.isEmpty())
        details << end.warning;
    box.setInformativeText(details.join(QStringLiteral("\n\n")));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // A screen reader speaks the box as an alert: its name says what happened.
    box.setAccessibleName(end.what);
    // Read back after setInformativeText, so what is spoken matches what is shown.
    box.setAccessibleDescription(box.informativeText());
}

void showOutcomeBox(QWidget* parent, const UpdateEnd& end)
{
    // The box lives on the heap: WA_DeleteOnClose frees it when the owner closes it, and open()
    // shows it window-modal and returns at once.
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("UpdateOutcomeBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    setUpOutcomeBox(*box, end);
    box->open();
}
