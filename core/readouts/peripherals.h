// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The peripherals of a camera as the camera information panel lists them: filter wheels first,
// then the adaptive-optics unit, each as a (type, model name) pair. The model-name tables turn the
// numeric codes of plain filter wheels and AO units into names; extended filter-wheel interfaces
// name their wheels themselves.

#include "sdk/kv.h"

#include <QString>
#include <QVector>

// Code reported by a filter wheel or an AO unit when nothing is attached.
constexpr int NoPeripheralModel = 255;

struct PeripheralRow {
    QString type;   // "FW" or "AO"
    QString modelName;
    bool operator==(const PeripheralRow& other) const
    {
        return type == other.type && modelName == other.modelName;
    }
};

// Model name of a filter wheel that reports only a code: "Unknown FW" for codes we do not know,
// the empty text for NoPeripheralModel (no wheel, no row).
QString filterWheelModelName(int code);

// Model name of an adaptive-optics unit by code: "Unknown AO" for codes we do not know, the
// empty text for NoPeripheralModel (no unit, no row).
QString adaptiveOpticsModelName(int code);

// Asks the camera for its filter wheels and AO unit and returns one row per attached device, in
// the order found. A null camera has no peripherals.
QVector<PeripheralRow> peripheralRows(kv::ICamera* camera);
