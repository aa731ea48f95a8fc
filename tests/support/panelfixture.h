// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the camera panel tests: finding a form's widgets by object name,
// scenario pieces for a simple camera, and firmware files from the project's generator.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QWidget>

template <typename T = QWidget>
T* child(const QWidget& view, const char* name)
{
    return view.findChild<T*>(QString::fromLatin1(name));
}

namespace panelfixture {

// A sensor whose settings table holds the fan speed at its default.
QJsonObject sensor();

// A camera with the given capabilities and sensors.
QJsonObject cameraObject(const QString& serial, const QJsonArray& capabilities = {0},
                         const QJsonArray& sensors = QJsonArray{sensor()});

// A scenario with these cameras on USB.
QJsonObject usbScenario(const QJsonArray& cameras);

// A firmware file for the given camera model: configuration data of dataBytes bytes after the
// synchronisation word.
QByteArray bitFile(int model, int dataBytes);

}   // namespace panelfixture
