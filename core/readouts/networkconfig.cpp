// SPDX-License-Identifier: GPL-3.0-or-later
#include "readouts/networkconfig.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {
// Counts bytes up to the first zero, looking at most at `limit` bytes, with `limit` clamped to
// 0..fieldSize. A limit larger than the field searches the whole field, and a negative one gives
// 0.
int boundedLength(const char* field, int fieldSize, int limit)
{
    const int bound = std::clamp(limit, 0, fieldSize);
    const char* end = std::find(field, field + bound, '\0');
    return static_cast<int>(end - field);
}

// `what` arrives marked with QT_TRANSLATE_NOOP and is translated here. With 40 bytes and room 32
// the text reads "takes 40 bytes in UTF-8, 8 more than the 32 allowed".
QString tooLong(const char* what, int bytes, int room)
{
    return QCoreApplication::translate("CameraInfoView",
                                       "%1 takes %2 bytes in UTF-8, %3 more than the %4 allowed")
        .arg(QCoreApplication::translate("CameraInfoView", what))
        .arg(bytes)
        .arg(bytes - room)
        .arg(room);
}
// Only reached from passphraseProblem after modeTakesPassphrase, so the default case only meets
// WPA2.
QString modeName(int mode)
{
    switch (mode) {
    case kv::WEP: return QStringLiteral("WEP");
    case kv::WPA: return QStringLiteral("WPA");
    default: return QStringLiteral("WPA2");
    }
}

// The cast to unsigned char keeps bytes above 0x7F out of isxdigit's undefined range. An empty
// text passes, but every caller checks for a non-zero length first.
bool allHexDigits(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Why the passphrase cannot be used in its mode; empty when it can.
QString passphraseProblem(const NetworkSettings& settings)
{
    // A mode without a passphrase raises no problem, whatever the passphrase field holds.
    if (!modeTakesPassphrase(settings.mode))
        return QString();
    const QByteArray& passphrase = settings.passphrase;
    const int length = static_cast<int>(passphrase.size());
    const bool wep = settings.mode == kv::WEP;
    // The length is checked before the digits, so a wrong length is reported by its count. For
    // example, 12 digits for WEP gives "…10 or 26 hexadecimal digits; this one has 12".
    if (settings.isHex) {
        const bool lengthFits = wep ? (length == 10 || length == 26) : length == 64;
        const QString rule =
            wep ? QCoreApplication::translate("CameraInfoView",
                                              "A WEP key in Hex takes 10 or 26 hexadecimal digits")
                : QCoreApplication::translate("CameraInfoView",
                                              "A %1 passphrase in Hex takes exactly 64 "
                                              "hexadecimal digits")
                      .arg(modeName(settings.mode));
        if (!lengthFits)
            return QCoreApplication::translate("CameraInfoView", "%1; this one has %2")
                .arg(rule)
                .arg(length);
        if (!allHexDigits(passphrase))
            return QCoreApplication::translate("CameraInfoView",
                                               "%1; this one holds other characters")
                .arg(rule);
        return QString();
    }
    // These are byte counts. A 7-byte WPA2 passphrase fails, and so does a 6-character one that
    // holds non-ASCII characters taking 9 bytes when the mode is WEP.
    const bool lengthFits = wep ? (length == 5 || length == 13) : (length >= 8 && length <= 63);
    if (lengthFits)
        return QString();
    const QString rule =
        wep ? QCoreApplication::translate("CameraInfoView",
                                          "A WEP key takes 5 or 13 characters, or 10 or 26 "
                                          "hexadecimal digits with Hex")
            : QCoreApplication::translate("CameraInfoView",
                                          "A %1 passphrase takes 8 to 63 characters, or 64 "
                                          "hexadecimal digits with Hex")
                  .arg(modeName(settings.mode));
    return QCoreApplication::translate("CameraInfoView", "%1; this one has %2")
        .arg(rule)
        .arg(length);
}
}   // namespace

bool modeTakesPassphrase(int mode)
{
    return mode == kv::WEP || mode == kv::WPA || mode == kv::WPA2;
}

NetworkSettings settingsForMode(NetworkSettings settings)
{
    // `settings` is the caller's copy. While the caller's array still shares the buffer, wipe only
    // lets go of this copy and leaves the caller's bytes untouched.
    if (settings.mode == kv::AdHoc || settings.mode == kv::Open) {
        wipe(settings.passphrase);
        settings.isHex = false;
    }
    return settings;
}

QString decodeSsid(const kv::NetworkConfig& config)
{
    return QString::fromUtf8(config.ssid, boundedLength(config.ssid, NetworkSsidBytes,
                                                        NetworkSsidBytes));
}

QByteArray decodePassphrase(const kv::NetworkConfig& config)
{
    // The reported length is clamped to the field size before it is narrowed to int, so a huge
    // value cannot turn negative.
    const int limit = static_cast<int>(std::min<std::uint32_t>(config.passphraseLength,
                                                               NetworkPassphraseBytes));
    return QByteArray(config.passphrase,
                      boundedLength(config.passphrase, NetworkPassphraseBytes, limit));
}

QString networkSettingsProblem(const NetworkSettings& settings)
{
    QStringList problems;
    // Every problem is collected, not just the first one.
    if (settings.mode < 0 || settings.mode >= NetworkModeCount)
        problems << QCoreApplication::translate("CameraInfoView", "No network mode is chosen");
    if (settings.ssid.size() > NetworkSsidBytes)
        problems << tooLong(QT_TRANSLATE_NOOP("CameraInfoView", "The SSID"), settings.ssid.size(),
                            NetworkSsidBytes);
    // The mode-specific check only runs when the passphrase fits its field, so an overlong
    // passphrase yields one message, not two.
    if (settings.passphrase.size() > NetworkPassphraseBytes)
        problems << tooLong(QT_TRANSLATE_NOOP("CameraInfoView", "The passphrase"),
                            settings.passphrase.size(), NetworkPassphraseBytes);
    else if (const QString problem = passphraseProblem(settings); !problem.isEmpty())
        problems << problem;
    if (problems.isEmpty())
        return QString();
    return QCoreApplication::translate("CameraInfoView", "%1. Network configuration not sent.")
        .arg(problems.join(QStringLiteral("; ")));
}

kv::NetworkConfig encodeNetworkConfig(const NetworkSettings& settings)
{
    kv::NetworkConfig config;
    // Zeroes the padding and every byte past the copied texts, since the texts carry no
    // terminating zero of their own.
    std::memset(&config, 0, sizeof config);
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
    // data() on a shared array would detach it into a fresh copy and wipe only that copy. The
    // check avoids that, and an empty array needs no zeroing.
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        // Another copy shares the buffer: let go of ours without touching theirs.
        bytes = QByteArray();
        return;
    }
    volatile char* data = bytes.data();
    for (int i = 0; i < bytes.size(); ++i)
        data[i] = 0;
    // Releases the zeroed buffer, leaving an empty array.
    bytes = QByteArray();
}
