// SPDX-License-Identifier: GPL-3.0-or-later
#include "flashprogress.h"

#include "firmwarecontroller.h"
#include "terminal.h"

#include <QRegularExpression>

namespace {

// The controller's percentage messages: "Erasing Flash Sectors: 12%", "Uploading Flash Sectors:
// 40%", "Validate Upload: 100%".
const QRegularExpression& percentMessage()
{
    static const QRegularExpression pattern(QStringLiteral("^(.+): (\\d+)%$"));
    return pattern;
}

// Back to the start of the line and clear it.
const QString ClearLine = QStringLiteral("\r\x1b[K");

} // namespace

FlashProgress::FlashProgress(FirmwareController& controller, std::FILE* stream, bool terminal,
                             QObject* parent)
    : QObject(parent), stream(stream), terminal(terminal)
{
    connect(&controller, &FirmwareController::message, this, &FlashProgress::onMessage);
    connect(&controller, &FirmwareController::progress, this,
            [this](int value) { clock.onProgress(value); });
    connect(&controller, &FirmwareController::done, this, [this] { clock.onDone(); });
}

FlashProgress::~FlashProgress()
{
    finish();
}

void FlashProgress::finish()
{
    if (lineShown)
        writeText(stream, QStringLiteral("\n"));
    lineShown = false;
}

void FlashProgress::onMessage(const QString& text)
{
    clock.onMessage(text);
    if (!terminal) {
        writeLine(stream, text);
        return;
    }
    const QRegularExpressionMatch match = percentMessage().match(text);
    if (match.hasMatch()) {
        // The texts carry the percentage to show: during the erase the bar value stays at 100
        // while the text counts on.
        percent = match.captured(2).toInt();
        showLine();
        return;
    }
    // A step or an error: a line of its own above the progress line, which comes back with
    // the next percentage.
    if (lineShown)
        writeText(stream, ClearLine);
    lineShown = false;
    writeLine(stream, text);
}

void FlashProgress::showLine()
{
    QString line = QStringLiteral("%1 %2%").arg(clock.phase()).arg(percent);
    line += QStringLiteral(" - ") + UpdateProgressClock::formatDuration(clock.elapsedMs())
        + QStringLiteral(" elapsed");
    if (const std::optional<std::int64_t> left = clock.remainingMs()) {
        line += clock.remainingIsLowerBound() ? QStringLiteral(", at least ")
                                              : QStringLiteral(", about ");
        line += UpdateProgressClock::formatDuration(*left) + QStringLiteral(" left");
    }
    writeText(stream, ClearLine + line);
    lineShown = true;
}
