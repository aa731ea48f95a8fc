// SPDX-License-Identifier: GPL-3.0-or-later
#include "panelfixture.h"

#include "bitgen.h"

namespace panelfixture {

QJsonObject sensor()
{
    return QJsonObject{{"settings", QJsonObject{{"4", 255}}}};
}

QJsonObject cameraObject(const QString& serial, const QJsonArray& capabilities,
                         const QJsonArray& sensors)
{
    return QJsonObject{{"serial", serial}, {"capabilities", capabilities}, {"sensors", sensors}};
}

QJsonObject usbScenario(const QJsonArray& cameras)
{
    return QJsonObject{{"usb", cameras}};
}

// Builds the file with the project's bitstream generator, with a header that names the design in
// the current header style for this model, so the panel takes the file as meant for that camera.
QByteArray bitFile(int model, int dataBytes)
{
    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(bitgen::HeaderStyle::Current, model);
    bitstream.configurationBytes = static_cast<std::size_t>(dataBytes);
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    // The generator's bytes are copied into the QByteArray, whose size is an int.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

}   // namespace panelfixture
