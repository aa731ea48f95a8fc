// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmwaremessages.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// The context the patterns are marked in; both lookups below must use it, or no translation is
// found.
constexpr char Context[] = "FirmwareController";

// The messages the controller builds from parts, with their values as %1 and %2.
const char* const patterns[] = {
    QT_TRANSLATE_NOOP("FirmwareController", "Loading file: %1"),
    QT_TRANSLATE_NOOP("FirmwareController", "Erasing Flash Sectors: %1%"),
    QT_TRANSLATE_NOOP("FirmwareController", "Uploading Flash Sectors: %1%"),
    QT_TRANSLATE_NOOP("FirmwareController", "Validate Upload: %1%"),
    QT_TRANSLATE_NOOP("FirmwareController",
                      "Invalid firmware file - the file is incomplete (%1 of %2 configuration "
                      "bytes)."),
    QT_TRANSLATE_NOOP("FirmwareController",
                      "This firmware file is for Quorl branded cameras only. Please go to %1 and "
                      "get the correct firmware version for your camera."),
    QT_TRANSLATE_NOOP("FirmwareController",
                      "This firmware file is for Glimmerix branded cameras only. Please go to %1 "
                      "and get the correct firmware version for your camera."),
    QT_TRANSLATE_NOOP("FirmwareController",
                      "We were unable to identify the camera model for this firmware file. "
                      "Please verify you've got the right firmware file for your camera from %1 "
                      "before proceeding."),
};

// The pattern as an anchored expression: its text literally, each %n a captured value.
QRegularExpression expressionOf(const QString& pattern)
{
    QString expression = QStringLiteral("^");
    // Splits the pattern at its placeholders: "Erasing Flash Sectors: %1%" gives "Erasing Flash
    // Sectors: " and "%", so the expression becomes the escaped first part, a group, and an
    // escaped "%", and "Erasing Flash Sectors: 42%" captures "42".
    const QStringList parts = pattern.split(QRegularExpression(QStringLiteral("%[12]")));
    for (int i = 0; i < parts.size(); ++i) {
        // Each placeholder lies between two parts, so a capture group goes before every part but
        // the first.
        if (i > 0)
            expression += QStringLiteral("(.*)");
        expression += QRegularExpression::escape(parts.at(i));
    }
    // The anchors make the whole message match, not a piece of it; a value with a line break is
    // still captured.
    return QRegularExpression(expression + QLatin1Char('$'),
                              QRegularExpression::DotMatchesEverythingOption);
}

} // namespace

QString firmwareMessageText(const QString& english)
{
    const QByteArray key = english.toUtf8();
    // A fixed message is its own key; translate() gives the text back unchanged when no
    // translation exists, so a changed text means one was found.
    const QString fixed = QCoreApplication::translate(Context, key.constData());
    if (fixed != english)
        return fixed;
    // The patterns are tried in their listed order and the first that matches wins; each
    // expression is built again on every call.
    for (const char* pattern : patterns) {
        const QString source = QString::fromUtf8(pattern);
        const QRegularExpressionMatch match = expressionOf(source).match(english);
        if (!match.hasMatch())
            continue;
        // The translation is looked up by the pattern, not by the message, and the captured values
        // are then put into it.
        QString text = QCoreApplication::translate(Context, pattern);
        // The values are put in one by one, so that a value holding "%2" stays as it is.
        if (match.lastCapturedIndex() >= 2)
            return text.arg(match.captured(1), match.captured(2));
        // Patterns with one placeholder have only the first capture.
        return text.arg(match.captured(1));
    }
    // A message that is neither a known text nor a match for a pattern is shown in English.
    return english;
}
