// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/statustext.h"

#include <algorithm>

QString statusClipboardText(const std::vector<StatusRow>& rows)
{
    int longest = 0;
    for (const StatusRow& row : rows) {
        if (row.name)
            longest = std::max(longest, static_cast<int>(row.name->size()));
    }
    // For example, names "a.dll" (5) and "kvapi.dll" (9) give width 12: "a.dll" then gets 7 dots
    // and "kvapi.dll" 3.
    const int width = longest + 3;

    QString text;
    for (const StatusRow& row : rows) {
        if (!row.name || !row.version)
            continue;
        text += *row.name + QLatin1Char(' ') + QString(width - static_cast<int>(row.name->size()), QLatin1Char('.')) + QLatin1Char(' ') + *row.version + QStringLiteral("\r\n");
    }
    // Removes the CR LF after the last row; on empty text nothing is removed.
    text.chop(2);
    return text;
}
