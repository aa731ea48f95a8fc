// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/firmwaretext.h"

#include <QCoreApplication>

namespace {

// The values go in at once, so that a value holding "%2" (a file name, say) stays as it is.
QString filled(const QString& text, const QStringList& values)
{
    switch (values.size()) {
    case 0: return text;
    case 1: return text.arg(values.at(0));
    case 2: return text.arg(values.at(0), values.at(1));
    default:
        Q_ASSERT(values.size() == 3);
        return text.arg(values.at(0), values.at(1), values.at(2));
    }
}

}   // namespace

QString FirmwareText::english() const
{
    return filled(QString::fromUtf8(source), values);
}

QString FirmwareText::translated() const
{
    return filled(QCoreApplication::translate(FirmwareTextContext, source), values);
}
