// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A firmware message for people, kept as its English source text and its values until it is
// shown: the history and the terminal take it in English (scripts and support read those), the
// window in the language of the installed translation. The source texts are marked with
// QT_TRANSLATE_NOOP in the context FirmwareTextContext, or QT_TR_NOOP inside the controller.

#include <QString>
#include <QStringList>

constexpr char FirmwareTextContext[] = "FirmwareController";

struct FirmwareText {
    const char* source = nullptr;   // with %1, %2, ... for the values; never null when shown
    QStringList values;

    QString english() const;
    QString translated() const;
};
