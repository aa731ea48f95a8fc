// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The System Status table as plain text for a support request: one line per file, the names
// padded with dots so that every version starts in the same column.

#include <QString>

#include <optional>
#include <vector>

// One row of the status table: the texts of its two cells, absent where the row has no item.
struct StatusRow {
    std::optional<QString> name;
    std::optional<QString> version;
};

// The aligned text of the rows. Width is the longest name plus 3 (3 when no row has a name);
// each row with a name and a version becomes the name, a space, (width - name length) dots, a
// space and the version; lines are joined by CR LF and the text has no final line break. Rows
// without a name or without a version contribute nothing, but a name without a version still
// counts towards the width.
QString statusClipboardText(const std::vector<StatusRow>& rows);
