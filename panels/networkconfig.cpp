/*
 * Converts between the SDK's fixed-size network record and the panel's network settings. Decoding
 * reads each text field only up to its first NUL and never past the field. networkSettingsProblem
 * refuses settings that would not fit. Encoding copies into a zeroed record, cut to the field
 * sizes. The wipe overloads clear a record or a byte array that held the passphrase.
 */
#include "networkconfig.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace {
// limit is clamped to 0..fieldSize before the search: with fieldSize 32, a limit of 40 searches 32
// bytes and a limit of -1 searches none. The result is the offset of the first NUL within the
// bound, or the bound itself.
int boundedLength(const char* field, int fieldSize, int limit)
{
    const int bound = std::clamp(limit, 0, fieldSize);
    const char* end = std::find(field, field + bound, '\0');
    return static_cast<int>(end - field);
}

QString tooLong(const char* what, int bytes, int room)
{
    return QCoreApplication::translate("CameraInfoView",
                                       "%1 takes %2 bytes in UTF-8, %3 more than the %4 allowed")
        .arg(QCoreApplication::translate("CameraInfoView", what))
        .arg(bytes)
        .arg(bytes - room)
        .arg(room);
}
} // namespace

QString decodeSsid(const kv::NetworkConfig& config)
{
    // The record's ssidLength is not used here: only a NUL or the end of the field ends the SSID.
    return QString::fromUtf8(config.ssid, boundedLength(config.ssid, NetworkSsidBytes,
                                                        NetworkSsidBytes));
}

QByteArray decodePassphrase(const kv::NetworkConfig& config)
{
    // The stored length is capped while still unsigned, so a huge passphraseLength becomes the
    // field size and never a negative int.
    const int limit = static_cast<int>(std::min<std::uint32_t>(config.passphraseLength,
                                                               NetworkPassphraseBytes));
    return QByteArray(config.passphrase,
                      boundedLength(config.passphrase, NetworkPassphraseBytes, limit));
}

// All problems are gathered, joined by "; ", and put in one sentence. An empty result means the
// settings can be sent.
QString networkSettingsProblem(const NetworkSettings& settings)
{
    QStringList problems;
    if (settings.mode < 0 || settings.mode >= NetworkModeCount)
        problems << QCoreApplication::translate("CameraInfoView", "No network mode is chosen");
    if (settings.ssid.size() > NetworkSsidBytes)
        problems << tooLong(QT_TRANSLATE_NOOP("CameraInfoView", "The SSID"), settings.ssid.size(),
                            NetworkSsidBytes);
    if (settings.passphrase.size() > NetworkPassphraseBytes)
        problems << tooLong(QT_TRANSLATE_NOOP("CameraInfoView", "The passphrase"),
                            settings.passphrase.size(), NetworkPassphraseBytes);
    if (problems.isEmpty())
        return QString();
    return QCoreApplication::translate("CameraInfoView", "%1. Network configuration not sent.")
        .arg(problems.join(QStringLiteral("; ")));
}

kv::NetworkConfig encodeNetworkConfig(const NetworkSettings& settings)
{
    kv::NetworkConfig config;
    // Zeroing first leaves every byte past the copied text at zero, so a shorter SSID or
    // passphrase ends in a NUL, and padding carries nothing left over.
    std::memset(&config, 0, sizeof config);
    // The lengths are cut to the field sizes here; refusing oversized settings is
    // networkSettingsProblem's job.
    const int ssidLength = std::min(static_cast<int>(settings.ssid.size()), NetworkSsidBytes);
    const int passphraseLength =
        std::min(static_cast<int>(settings.passphrase.size()), NetworkPassphraseBytes);
    config.ssidLength = static_cast<std::uint32_t>(ssidLength);
    config.passphraseLength = static_cast<std::uint32_t>(passphraseLength);
    config.mode = settings.mode;
    std::memcpy(config.ssid, settings.ssid.constData(), static_cast<size_t>(ssidLength));
    std::memcpy(config.passphrase, settings.passphrase.constData(),
                static_cast<size_t>(passphraseLength));
    config.isHex = settings.isHex ? 1 : 0;
    return config;
}

void wipe(kv::NetworkConfig& config)
{
    // Through a volatile pointer, so that the stores survive even when the record dies next.
    volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(&config);
    for (size_t i = 0; i < sizeof config; ++i)
        bytes[i] = 0;
}

void wipe(QByteArray& bytes)
{
    // Calling data() on a shared buffer would detach it and zero only a private copy, so a shared
    // array just drops its reference.
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        // Another copy shares the buffer: let go of ours without touching theirs.
        bytes = QByteArray();
        return;
    }
    volatile char* data = bytes.data();
    for (int i = 0; i < bytes.size(); ++i)
        data[i] = 0;
    bytes = QByteArray();
}
