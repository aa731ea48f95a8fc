// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The NetworkConfig record as the camera information panel reads and writes it: decoding the
// camera's report, checking that new settings fit the record, and encoding them. The passphrase
// travels here as raw bytes; callers keep it out of widgets, logs and files.

#include "sdk/kv.h"

#include <QByteArray>
#include <QString>

constexpr int NetworkSsidBytes = static_cast<int>(sizeof(kv::NetworkConfig::ssid));
constexpr int NetworkPassphraseBytes = static_cast<int>(sizeof(kv::NetworkConfig::passphrase));
// Entries of the mode combo, in NetworkMode order.
constexpr int NetworkModeCount = 5;

// What the panel sends: the SSID and passphrase as UTF-8 bytes.
struct NetworkSettings {
    int mode = kv::AdHoc;
    QByteArray ssid;
    QByteArray passphrase;
    bool isHex = false;
};

// The SSID the camera reports: the bytes of the field up to the first zero byte, never more than
// the field holds (a full 32-byte SSID has no terminating zero), decoded as UTF-8.
QString decodeSsid(const kv::NetworkConfig& config);

// The passphrase the camera reports, as raw bytes: passphraseLength bytes, never more than the
// field holds, and never past a zero byte.
QByteArray decodePassphrase(const kv::NetworkConfig& config);

// Whether a network mode uses a passphrase: Open and AdHoc networks have none.
bool modeTakesPassphrase(int mode);

// The settings as they are sent for their mode: in Open and AdHoc mode no passphrase and no Hex
// flag travel to the camera, whatever the fields hold.
NetworkSettings settingsForMode(NetworkSettings settings);

// Why these settings cannot be sent, as a status-bar text; empty when they can. An SSID or a
// passphrase longer than its field is refused (cutting it short would configure the camera for
// another network), and so is a mode the combo does not offer. A passphrase its mode cannot use
// is refused too: the camera would accept it, fail to join its network and be cut off from an
// owner who reaches it only over Wi-Fi. WEP takes 5 or 13 characters, or 10 or 26 hexadecimal
// digits with Hex; WPA and WPA2 take 8 to 63 characters, or exactly 64 hexadecimal digits with
// Hex. Lengths count the bytes that are sent (a character outside ASCII takes more than one).
// The message never quotes the passphrase.
QString networkSettingsProblem(const NetworkSettings& settings);

// The record for setNetworkConfig: every byte zero but the fields. Texts longer than their
// field are cut at the field's end (callers refuse such settings first).
kv::NetworkConfig encodeNetworkConfig(const NetworkSettings& settings);

// Overwrites secrets before their memory is given back.
void wipe(kv::NetworkConfig& config);
void wipe(QByteArray& bytes);
