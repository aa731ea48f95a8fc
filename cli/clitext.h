// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts of vozavi-cli that are laid out for people: the history's messages without the
// percentages that only lead up to a phase's last one, and tables in aligned columns.

#include <QString>
#include <QStringList>
#include <QVector>

// The messages of one run with each phase's percentages ("Erasing Flash Sectors: 45%") collapsed
// to the last one before the phase's next message: an update of a large region keeps one line
// per phase instead of one per percent.
QStringList collapsePercentages(const QStringList& messages);

// Rows of cells as lines, each column as wide as its widest cell and two spaces between
// columns; the last column is not padded.
QStringList alignedColumns(const QVector<QStringList>& rows);
