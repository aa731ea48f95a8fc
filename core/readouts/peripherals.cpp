// SPDX-License-Identifier: GPL-3.0-or-later
#include "readouts/peripherals.h"

#include <QCoreApplication>

namespace {

// The type column and the names of unknown units are words, shown in the language of the
// installed translation (the terminal program installs none).
QString translated(const char* source)
{
    return QCoreApplication::translate("Peripherals", source);
}

}   // namespace

QString filterWheelModelName(int code)
{
    switch (code) {
    case 4: return QStringLiteral("RK-E");
    case 7: return QStringLiteral("RK-60");
    case 9: return QStringLiteral("RK-50");
    case 10: return QStringLiteral("RK-40");
    case 13: return QStringLiteral("PZ-HA");
    case 14: return QStringLiteral("PZ-GA");
    case 15: return QStringLiteral("PZ-GB");
    case 16: return QStringLiteral("PZ-HB");
    case 17: return QStringLiteral("PZ-HC");
    case 18: return QStringLiteral("PZ-HD");
    case 19: return translated(QT_TRANSLATE_NOOP("Peripherals", "Internal FW"));
    case NoPeripheralModel: return QString();
    default: break;
    }
    // Codes 20 to 34 are the QM series, numbered downwards from QM-31.
    if (code >= 20 && code <= 34)
        return QStringLiteral("QM-%1").arg(51 - code);
    return translated(QT_TRANSLATE_NOOP("Peripherals", "Unknown FW"));
}

QString adaptiveOpticsModelName(int code)
{
    switch (code) {
    case 1: return QStringLiteral("NJ-3");
    case 2: return QStringLiteral("NJ-Z");
    case NoPeripheralModel: return QString();
    default: return translated(QT_TRANSLATE_NOOP("Peripherals", "Unknown AO"));
    }
}

QVector<PeripheralRow> peripheralRows(kv::ICamera* camera)
{
    QVector<PeripheralRow> rows;
    if (!camera)
        return rows;

    const QString wheelType = translated(QT_TRANSLATE_NOOP("Peripherals", "FW"));
    kv::IFW* wheel = camera->getFilterWheel();
    if (auto* extended = kv::interfaceCast<kv::IFWExtended>(wheel)) {
        // An extended interface names its wheels; their codes do not matter then.
        const unsigned int count = extended->getWheelCount();
        for (unsigned int index = 0; index < count; ++index) {
            const char* name = extended->getWheelName(index);
            rows.append({wheelType, QString::fromUtf8(name ? name : "")});
        }
    } else if ((wheel = camera->getFilterWheel())) {
        const int code = wheel->getModel();
        if (code != NoPeripheralModel)
            rows.append({wheelType, filterWheelModelName(code)});
    }

    if (kv::IAdaptiveOptics* ao = camera->getAdaptiveOptics()) {
        const int code = ao->getModel();
        if (code != NoPeripheralModel)
            rows.append({translated(QT_TRANSLATE_NOOP("Peripherals", "AO")), adaptiveOpticsModelName(code)});
    }
    return rows;
}
