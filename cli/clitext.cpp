// SPDX-License-Identifier: GPL-3.0-or-later
#include "clitext.h"

#include <QRegularExpression>

#include <algorithm>

QStringList collapsePercentages(const QStringList& messages)
{
    // One to three digits before the sign, so "Copy: 45%" matches with the stem "Copy" but "Copy:
    // 1000%" does not.
    static const QRegularExpression percentage(QStringLiteral("^(.*): \\d{1,3}%$"));
    QStringList kept;
    QString keptStem;   // the stem of the percentage kept last, while it may still be replaced
    for (const QString& message : messages) {
        const QRegularExpressionMatch match = percentage.match(message);
        // A message that is not a percentage clears keptStem, so a phase's percentages after
        // another message start a new line: "A: 10%", "A: 50%", "Done", "A: 5%" keep "A: 50%",
        // "Done", "A: 5%". An empty stem, as in ": 45%", is never collapsed.
        const QString stem = match.hasMatch() ? match.captured(1) : QString();
        if (!stem.isEmpty() && stem == keptStem)
            kept.last() = message;
        else
            kept.append(message);
        keptStem = stem;
    }
    return kept;
}

QStringList alignedColumns(const QVector<QStringList>& rows)
{
    QVector<int> widths;
    for (const QStringList& row : rows) {
        for (int column = 0; column < row.size(); ++column) {
            // Rows may have different numbers of cells; a column is added the first time any row
            // reaches it.
            if (widths.size() <= column)
                widths.append(0);
            widths[column] = std::max(widths[column], static_cast<int>(row.at(column).size()));
        }
    }
    QStringList lines;
    for (const QStringList& row : rows) {
        QString line;
        for (int column = 0; column < row.size(); ++column) {
            if (column > 0)
                line += QStringLiteral("  ");
            // The last cell of each row is left unpadded, even when longer rows have more columns,
            // so no line ends in spaces.
            line += column + 1 < row.size() ? row.at(column).leftJustified(widths.at(column))
                                            : row.at(column);
        }
        lines.append(line);
    }
    return lines;
}
