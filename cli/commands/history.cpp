// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

#include "firmware/cameralock.h"
#include "firmware/updatehistory.h"
#include "firmware/updaterecorder.h"

#include <limits>

using namespace cli;

void closeInterruptedRuns(bool tell)
{
    const QVector<UpdateRecord> closed =
        UpdateHistory().markInterrupted([](const UpdateRecord& record) {
            return CameraLock::isHeldElsewhere(record.serial);
        });
    if (!tell)
        return;
    for (const UpdateRecord& record : closed)
        writeLine(stderr, printable(interruptedRunText(record)));
}

int showHistory(CommandContext& context)
{
    const CommandOptions& options = context.options;
    // With -n, only the end of the history that holds those runs is read.
    const auto wanted = [&options](const UpdateRecord& record) {
        return options.camera.serial.isEmpty() || record.serial == options.camera.serial;
    };
    const UpdateHistory history;
    const QVector<UpdateRecord> records = options.count > 0
                                            ? history.newestRecords(options.count, wanted)
                                            : history.newestRecords(std::numeric_limits<int>::max(), wanted);
    if (options.json) {
        QJsonArray updates;
        for (const UpdateRecord& record : qAsConst(records))
            updates.append(updateRecordJson(record));
        return writeJsonDocument(QJsonObject{{QStringLiteral("updates"), updates}}, ExitSuccess);
    }
    if (records.isEmpty())
        writeLine(stderr, QStringLiteral("No firmware updates recorded."));
    QStringList texts;
    for (UpdateRecord record : qAsConst(records)) {
        // Each text the history holds, escaped as one line: a file name with a line break or an
        // escape sequence in it stays on its line and leaves the terminal as it was.
        record.serial = printable(record.serial);
        record.connection = printable(record.connection);
        record.filePath = printable(record.filePath);
        record.outcome = printable(record.outcome);
        record.sha256 = printable(record.sha256);
        record.run = printable(record.run);
        // One line per phase for people; --json keeps every percentage.
        record.messages = collapsePercentages(record.messages);
        for (QString& message : record.messages)
            message = printable(message);
        texts.append(updateRecordText(record));
    }
    writeText(stdout, texts.join(QLatin1Char('\n')));
    return ExitSuccess;
}
