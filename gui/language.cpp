// SPDX-License-Identifier: GPL-3.0-or-later
#include "language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {

QList<QPointer<QTranslator>>& installed()
{
    static QList<QPointer<QTranslator>> translators;
    return translators;
}

bool loadInto(const QLocale& locale, const QString& name, const QStringList& folders)
{
    for (const QString& folder : folders) {
        auto translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(locale, name, QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            installed().append(translator);
            return true;
        }
        delete translator;
    }
    return false;
}

}   // namespace

QStringList translationFolders()
{
    const QDir program(QCoreApplication::applicationDirPath());
    return {QDir::cleanPath(program.filePath(QStringLiteral("../share/VAVozavi/translations"))),
            program.filePath(QStringLiteral("translations"))};
}

bool installTranslations(const QLocale& locale, const QStringList& folders)
{
    for (const QPointer<QTranslator>& translator : qAsConst(installed())) {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    installed().clear();
    // Numbers shown in the window are written the way of the same language ("3,76" in German).
    QLocale::setDefault(locale);

    // Qt's own texts come from Qt's installation first; a Windows installation carries them
    // beside the program.
    loadInto(locale, QStringLiteral("qtbase"),
             QStringList{QLibraryInfo::location(QLibraryInfo::TranslationsPath)} + folders);
    return loadInto(locale, QStringLiteral("vavozavi"), folders);
}
