// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tries to edit a table cell the ways a user would (double-click, F2, typing over it) and tells
// whether any of them changed its text or left an editor open. The table must be shown.

class QTableWidget;

bool cellTakesEdits(QTableWidget* table, int row, int column);
