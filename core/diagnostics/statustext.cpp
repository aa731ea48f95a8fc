#include "statustext.h"

#include <QTableWidget>

#include <algorithm>

std::vector<StatusRow> statusRows(const QTableWidget& table)
{
    std::vector<StatusRow> rows;
    rows.reserve(static_cast<std::size_t>(table.rowCount()));
    for (int row = 0; row < table.rowCount(); ++row) {
        StatusRow status;
        if (const QTableWidgetItem* name = table.item(row, 0))
            status.name = name->text();
        if (const QTableWidgetItem* version = table.item(row, 1))
            status.version = version->text();
        rows.push_back(std::move(status));
    }
    return rows;
}

QString statusClipboardText(const std::vector<StatusRow>& rows)
{
    int longest = 0;
    for (const StatusRow& row : rows) {
        if (row.name)
            longest = std::max(longest, static_cast<int>(row.name->size()));
    }
    const int width = longest + 3;

    QString text;
    for (const StatusRow& row : rows) {
        if (!row.name || !row.version)
            continue;
        text += *row.name + QLatin1Char(' ') +
                QString(width - static_cast<int>(row.name->size()), QLatin1Char('.')) +
                QLatin1Char(' ') + *row.version + QStringLiteral("\r\n");
    }
    text.chop(2);
    return text;
}
