// SPDX-License-Identifier: GPL-3.0-or-later
#include "abouttext.h"

#include "buildconfig.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// Returns an empty string when the resource cannot be opened; otherwise the bytes are decoded as
// UTF-8.
QString resourceText(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Drops every trailing whitespace character, not only line feeds: "TERMS.\n \n" becomes "TERMS.".
// An empty or all-whitespace text comes back empty.
QString withoutTrailingBlankLines(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

}   // namespace

QString gplWithoutAppendix(const QString& gpl)
{
    // When the heading is absent, the whole text is kept.
    const int appendix = gpl.indexOf(QLatin1String("How to Apply These Terms to Your New Programs"));
    if (appendix < 0)
        return withoutTrailingBlankLines(gpl);
    // Cut at the start of the appendix title's line, which is indented.
    const int lineStart = gpl.lastIndexOf(QLatin1Char('\n'), appendix) + 1;
    // For example, with the heading at index 500 and the line feed before it at 490, lineStart is
    // 491. The cut keeps that line feed and the indent is dropped, and the trimming then removes
    // the trailing blank lines.
    return withoutTrailingBlankLines(gpl.left(lineStart));
}

QString aboutText()
{
    // Registers the resource collection so that the ":/licenses/" reads below find their files.
    // Without it they would give empty blocks.
    Q_INIT_RESOURCE(resources);
    // The %1 is filled in after translation, so a translated string must keep the placeholder.
    const QStringList blocks = {
        QCoreApplication::translate("DlgAbout", "VA Vozavi version {{version}}"),
        QCoreApplication::translate(
            "DlgAbout",
            "VA Vozavi detects, configures and updates Korvane's Quorl and Glimmerix series of "
            "astronomical imaging cameras."),
        QCoreApplication::translate("DlgAbout", "Copyright \xc2\xa9 2026 Korvane"),
        QCoreApplication::translate(
            "DlgAbout",
            "This program is free software: you can redistribute it and/or modify it under the "
            "terms of the GNU General Public License version 3 as published by the Free "
            "Software Foundation. It is distributed in the hope that it will be useful, but "
            "WITHOUT ANY WARRANTY; see the license below for details."),
        QCoreApplication::translate(
            "DlgAbout",
            "This program is built with Qt 5.15. To obtain the source code of the Qt version "
            "it uses, ask on the Korvane support forum: %1")
            .arg(QStringLiteral(VOZAVI_SUPPORT_URL)),
        QCoreApplication::translate(
            "DlgAbout",
            "Qt is available under the GNU Lesser General Public License version 3, printed "
            "below after the GNU General Public License it builds on. Qt is Copyright (C) The "
            "Qt Company Ltd. and other contributors; contact The Qt Company for commercial "
            "licensing of Qt."),
        gplWithoutAppendix(resourceText(QStringLiteral(":/licenses/GPL-3"))),
        withoutTrailingBlankLines(resourceText(QStringLiteral(":/licenses/LGPL-3"))),
    };
    // The licence blocks carry no trailing whitespace, so one empty line separates the blocks. An
    // empty licence block still keeps its separators, which shows as a larger gap.
    return blocks.join(QStringLiteral("\n\n"));
}
