// SPDX-License-Identifier: GPL-3.0-or-later
#include "tableedit.h"

#include <QAbstractItemDelegate>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>

bool cellTakesEdits(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    // A cell without an item takes no edits, and no attempt is made.
    if (!item)
        return false;
    const QString before = item->text();
    // The rectangle is in viewport coordinates, which is where the double-click is sent.
    const QRect cell = table->visualItemRect(item);
    // An open editor is a visible widget on the table's viewport.
    auto editorOpen = [table] {
        const QList<QWidget*> editors =
            table->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        return std::any_of(editors.begin(), editors.end(),
                           [](const QWidget* editor) { return editor->isVisible(); });
    };

    // The editor is checked after each attempt, and opened stays true once any attempt has shown
    // one.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    bool opened = editorOpen();
    // F2 edits the current item of the focused table, so this cell has to be made current first.
    table->setFocus();
    table->setCurrentItem(item);
    QTest::keyClick(table, Qt::Key_F2);
    opened = opened || editorOpen();
    QTest::keyClicks(table, QStringLiteral("renamed"));
    opened = opened || editorOpen();
    // Return on an open editor commits the typed text, so a change made without an editor still
    // showing is seen by the final comparison.
    if (QWidget* editor = QApplication::focusWidget(); editor && editor != table)
        QTest::keyClick(editor, Qt::Key_Return);
    return opened || item->text() != before;
}
