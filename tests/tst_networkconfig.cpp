// SPDX-License-Identifier: GPL-3.0-or-later
// Network configuration of the camera information panel: the record as the camera reads it,
// what Send Config writes, and the rules that keep a camera on its network: the placeholder in
// the passphrase field is never sent, texts that do not fit the record and passphrases the chosen
// mode cannot use are not sent at all, a camera reached over Wi-Fi is written only after the
// user agreed, and a refused write is said and the fields show the camera's state again.

#include "camerainfoview.h"
#include "readouts/networkconfig.h"
#include "simsdk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cstring>

namespace {
// A NetworkConfig laid out byte by byte from its documented offsets, independent of the struct.
QByteArray recordBytes(quint32 ssidLength, quint32 passphraseLength, qint32 mode,
                       const QByteArray& ssid, const QByteArray& passphrase, quint8 isHex)
{
    // Builds the 112-byte record. The two lengths and the mode go in as 32-bit words at offsets 0,
    // 4 and 8. The SSID field runs from 12 up to 44 (32 bytes), the passphrase field from 44 up to
    // 108 (64 bytes), and the hex flag sits at 109. Every other byte stays zero, so the
    // comparisons also require the encoder to leave those bytes zero.
    QByteArray bytes(112, '\0');
    // Writes the least significant byte first, so put32(4, 10) stores 0A 00 00 00 at offsets 4 to
    // 7, whatever the host's own byte order.
    auto put32 = [&](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put32(0, ssidLength);
    put32(4, passphraseLength);
    put32(8, static_cast<quint32>(mode));
    // Replacing a range exactly as long as the inserted text overwrites in place and keeps the
    // size at 112 as long as the text stays inside the array. The rows here pass at most 32 SSID
    // bytes and 64 passphrase bytes.
    bytes.replace(12, ssid.size(), ssid);
    bytes.replace(44, passphrase.size(), passphrase);
    bytes[109] = static_cast<char>(isHex);
    // A text running past offset 112 would grow the array; the assert stops the test there rather
    // than failing later on a size mismatch.
    Q_ASSERT(bytes.size() == 112);
    return bytes;
}

QByteArray bytesOf(const kv::NetworkConfig& config)
{
    // Copies all sizeof bytes of the struct, so one comparison with recordBytes checks field
    // offsets, byte order and the zeroed unused bytes together. This relies on
    // sizeof(kv::NetworkConfig) being 112, as configFrom asserts.
    return QByteArray(reinterpret_cast<const char*>(&config), sizeof config);
}

kv::NetworkConfig configFrom(const QByteArray& bytes)
{
    kv::NetworkConfig config;
    // memcpy reinterprets the hand-built bytes as the struct, so the decode tests read exactly the
    // layout recordBytes wrote. They are not reading a struct the encoder filled.
    Q_ASSERT(bytes.size() == sizeof config);
    std::memcpy(&config, bytes.constData(), sizeof config);
    return config;
}

// The simulated cameras' own passphrase. It is 15 bytes, a length WPA and WPA2 accept but WEP (5
// or 13) does not, which the WEP "kept" row of send relies on; its size() also serves as the
// expected length.
const QByteArray cameraPassphrase = "Orion-Nebula-42";

// Describes one simulated camera for SimSdk. With networking the capability list gains 7 next to
// 0; fill shows that without it the panel leaves the network fields empty and disabled. The
// "network" object is the record the camera reports through getNetworkConfig.
QJsonObject networkCamera(const QString& serial, int mode, const QString& ssid,
                          const QString& passphrase, bool isHex, bool networking = true)
{
    return QJsonObject{
        {"serial", serial},
        {"capabilities", networking ? QJsonArray{0, 7} : QJsonArray{0}},
        {"network",
         QJsonObject{{"mode", mode}, {"ssid", ssid}, {"passphrase", passphrase}, {"isHex", isHex}}},
    };
}

// Bundles a view with its network widgets, looked up by object name. view is declared first, so it
// is constructed before the initializers below search it; declaring a pointer above it would
// search an unbuilt object.
struct Panel {
    CameraInfoView view;
    QComboBox* mode = view.findChild<QComboBox*>(QStringLiteral("cmboMode"));
    QLineEdit* ssid = view.findChild<QLineEdit*>(QStringLiteral("txtSsid"));
    QLineEdit* passphrase = view.findChild<QLineEdit*>(QStringLiteral("txtPassphrase"));
    QCheckBox* hex = view.findChild<QCheckBox*>(QStringLiteral("chkIsHex"));
    QPushButton* send = view.findChild<QPushButton*>(QStringLiteral("btnSendConfig"));
    // Every test checks this before touching a widget, so a renamed widget fails with a message
    // instead of dereferencing null.
    bool complete() const { return mode && ssid && passphrase && hex && send; }
};

// Types text into a widget key by key, also characters that have no key of their own.
void type(QWidget* widget, const QString& text)
{
    // Each character goes as its own press and release with Key_unknown and the character as event
    // text. QLineEdit inserts the event text, so characters without a key code arrive too. The
    // edit also records a user change in isModified, which setText would reset.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
    }
}

// Replaces the whole text of a line edit the way a user does: select all, then type.
void retype(QLineEdit* edit, const QString& text)
{
    // Focus comes first so the edit acts as the active field; selectAll then makes the typed text
    // replace the placeholder or the camera's value instead of appending to it.
    edit->setFocus();
    edit->selectAll();
    // Typing nothing would leave the selected old text in place, so an empty target is reached
    // with one Backspace, which deletes the selection.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        type(edit, text);
}
}   // namespace

// The data-driven slots come in pairs: QtTest runs each test once per row added by its _data slot,
// and the test reads the row's columns with QFETCH.
class TestNetworkConfig : public QObject {
    Q_OBJECT
private slots:
    void encode_data();
    void encode();
    void encodeNeverOverrunsTheRecord();
    void decode_data();
    void decode();
    void problems_data();
    void problems();

    void fill_data();
    void fill();
    void send_data();
    void send();
    void passphraseFieldsFollowTheMode_data();
    void passphraseFieldsFollowTheMode();
    void networkCameraAsksFirst_data();
    void networkCameraAsksFirst();
    void refusedSendShowsTheCamera();
    void passphraseFollowsTheCamera();
    void passphraseNeverShown();
    void tooLongIsNotSent_data();
    void tooLongIsNotSent();
};

void TestNetworkConfig::encode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("ssid");
    QTest::addColumn<QByteArray>("passphrase");
    QTest::addColumn<bool>("isHex");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray ssid32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    // The SSID fills its 32-byte field exactly, and isHex true becomes byte 1 at offset 109.
    QTest::newRow("adhoc, full SSID, hex")
        << 0 << ssid32 << QByteArray("0123456789") << true
        << recordBytes(32, 10, 0, ssid32, "0123456789", 1);
    QTest::newRow("empty SSID") << 4 << QByteArray() << QByteArray("pw") << false
                                << recordBytes(0, 2, 4, QByteArray(), "pw", 0);
    // 64 bytes fill the passphrase field exactly, leaving no terminating zero inside it.
    const QByteArray passphrase64(64, 'p');
    QTest::newRow("full passphrase") << 3 << QByteArray("home") << passphrase64 << false
                                     << recordBytes(4, 64, 3, "home", passphrase64, 0);
    // The literal holds 9 UTF-8 bytes but fewer characters; the expected lengths of 9 show that
    // the encoder counts bytes, not QString characters.
    const QByteArray utf8 = QString::fromUtf8("Caf\xc3\xa9 \xe2\x98\x85").toUtf8();
    QTest::newRow("UTF-8 lengths count bytes")
        << 2 << utf8 << utf8 << false << recordBytes(9, 9, 2, utf8, utf8, 0);
}

void TestNetworkConfig::encode()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, ssid);
    QFETCH(QByteArray, passphrase);
    QFETCH(bool, isHex);
    QFETCH(QByteArray, expected);

    // These four fields are the encoder's whole input; encodeNetworkConfig returns the record by
    // value.
    NetworkSettings settings;
    settings.mode = mode;
    settings.ssid = ssid;
    settings.passphrase = passphrase;
    settings.isHex = isHex;
    QCOMPARE(bytesOf(encodeNetworkConfig(settings)), expected);
}

void TestNetworkConfig::encodeNeverOverrunsTheRecord()
{
    NetworkSettings settings;
    // The texts are 40 bytes for a 32-byte field and 80 for a 64-byte one. The expected record
    // keeps the first 32 and 64 bytes, with lengths clipped to 32 and 64, so nothing spills into
    // the next field or past byte 112. Mode and hex are not set, and the expected 0 for both shows
    // their defaults.
    settings.ssid = QByteArray(40, 's');
    settings.passphrase = QByteArray(80, 'p');
    const kv::NetworkConfig config = encodeNetworkConfig(settings);
    QCOMPARE(bytesOf(config), recordBytes(32, 64, 0, QByteArray(32, 's'), QByteArray(64, 'p'), 0));
}

void TestNetworkConfig::decode_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QByteArray>("passphrase");

    // Lengths 4 and 6 match the texts exactly, the plain case.
    QTest::newRow("plain") << recordBytes(4, 6, 3, "home", "secret", 0) << "home"
                           << QByteArray("secret");
    // A full SSID has no terminating zero: the passphrase behind it must not leak into it.
    const QByteArray ssid32(32, 'N');
    QTest::newRow("full SSID followed by the passphrase")
        << recordBytes(32, 6, 3, ssid32, "secret", 0) << QString::fromLatin1(ssid32)
        << QByteArray("secret");
    // The length says 9, but the field holds "abc", a zero byte, then "def". Decoding stops at the
    // first zero and drops what follows.
    QTest::newRow("SSID stops at the first zero")
        << recordBytes(9, 2, 1, QByteArray("abc\0def", 7), "pw", 0) << "abc" << QByteArray("pw");
    // Six bytes are decoded as UTF-8 into fewer characters.
    QTest::newRow("UTF-8 SSID")
        << recordBytes(6, 0, 1, "K\xc3\xa4the", QByteArray(), 0)
        << QString::fromUtf8("K\xc3\xa4the") << QByteArray();
    // A length of 500 is clipped to the 64-byte field, and all 64 bytes come back.
    QTest::newRow("passphrase length beyond the field")
        << recordBytes(1, 500, 4, "x", QByteArray(64, 'q'), 0) << "x" << QByteArray(64, 'q');
    // A length of 20 over a 5-byte text followed by zeros: the zero ends the passphrase first.
    QTest::newRow("passphrase shorter than its length")
        << recordBytes(1, 20, 4, "x", "short", 0) << "x" << QByteArray("short");
    // A length of 3 over "abcdef": here the length ends it first. Taken with the rows above,
    // decoding takes the shortest of length, field size and first zero.
    QTest::newRow("passphrase longer than its length")
        << recordBytes(1, 3, 4, "x", "abcdef", 0) << "x" << QByteArray("abc");
    // An all-zero record decodes to two empty texts.
    QTest::newRow("nothing") << QByteArray(112, '\0') << QString() << QByteArray();
}

void TestNetworkConfig::decode()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, ssid);
    QFETCH(QByteArray, passphrase);

    // Built from raw bytes, so decodeSsid and decodePassphrase are checked against the documented
    // layout rather than against encodeNetworkConfig's output.
    const kv::NetworkConfig config = configFrom(record);
    QCOMPARE(decodeSsid(config), ssid);
    QCOMPARE(decodePassphrase(config), passphrase);
}

void TestNetworkConfig::problems_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("ssid");
    QTest::addColumn<QByteArray>("passphrase");
    QTest::addColumn<bool>("isHex");
    QTest::addColumn<QStringList>("mentions");

    // An empty mention list means the settings must pass without any message.
    const QStringList none;
    // 32 and 64 bytes are exactly the limits, and 64 'a' are hexadecimal digits, so WPA2 with Hex
    // accepts them.
    QTest::newRow("both at their limits") << 4 << QByteArray(32, 's') << QByteArray(64, 'a')
                                          << true << none;
    // For mode 0 neither an empty SSID nor a missing passphrase counts as a problem.
    QTest::newRow("empty texts") << 0 << QByteArray() << QByteArray() << false << none;
    // 33 − 32 = 1, so the message names both the size and the excess.
    QTest::newRow("SSID one byte over")
        << 1 << QByteArray(33, 's') << QByteArray() << false
        << QStringList{"SSID", "33 bytes", "1 more"};
    // 20 characters, 40 bytes: fits the line edit, not the record.
    QTest::newRow("SSID of two-byte characters")
        << 1 << QString(20, QChar(0xE9)).toUtf8() << QByteArray() << false
        << QStringList{"SSID", "40 bytes", "8 more", "32"};
    // 40 × 3 = 120 bytes, 120 − 64 = 56 more, and the limit 64 is named.
    QTest::newRow("passphrase of three-byte characters")
        << 3 << QByteArray("home") << QString(40, QChar(0x20AC)).toUtf8() << false
        << QStringList{"passphrase", "120 bytes", "56 more", "64"};
    // One message covers both fields: 35 − 32 = 3 more and 66 − 64 = 2 more.
    QTest::newRow("both too long")
        << 3 << QByteArray(35, 's') << QByteArray(66, 'p') << false
        << QStringList{"SSID", "3 more", "passphrase", "2 more"};
    // −1 is the index a combo box reports with nothing selected, and 5 lies past modes 0 to 4.
    // Both rows expect a message naming the mode.
    QTest::newRow("no mode chosen") << -1 << QByteArray("home") << QByteArray() << false
                                    << QStringList{"mode"};
    QTest::newRow("mode past the list") << 5 << QByteArray("home") << QByteArray() << false
                                        << QStringList{"mode"};
    // A 33-byte SSID and a 5-character WPA2 passphrase (outside 8 to 63) are reported together, so
    // the check does not stop at the first problem.
    QTest::newRow("short WPA2 passphrase with a long SSID")
        << 4 << QByteArray(33, 's') << QByteArray("abcde") << false
        << QStringList{"SSID", "1 more", "passphrase", "WPA2", "8 to 63", "has 5"};
}

void TestNetworkConfig::problems()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, ssid);
    QFETCH(QByteArray, passphrase);
    QFETCH(bool, isHex);
    QFETCH(QStringList, mentions);

    NetworkSettings settings;
    settings.mode = mode;
    settings.ssid = ssid;
    settings.passphrase = passphrase;
    settings.isHex = isHex;
    // networkSettingsProblem returns an empty string when the settings may be sent, and a readable
    // message otherwise.
    const QString problem = networkSettingsProblem(settings);
    // The message is empty exactly when nothing is expected, so a row without mentions also fails
    // on a spurious message.
    QCOMPARE(problem.isEmpty(), mentions.isEmpty());
    for (const QString& text : mentions)
        QVERIFY2(problem.contains(text), qPrintable(problem));
    // A message about one field does not blame the other.
    if (!mentions.contains(QStringLiteral("passphrase")))
        QVERIFY2(!problem.contains(QStringLiteral("passphrase")), qPrintable(problem));
    // The same holds the other way: a passphrase-only problem must not name the SSID, and the mode
    // rows must name neither field.
    if (!mentions.contains(QStringLiteral("SSID")))
        QVERIFY2(!problem.contains(QStringLiteral("SSID")), qPrintable(problem));
}

void TestNetworkConfig::fill_data()
{
    QTest::addColumn<bool>("networking");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<bool>("isHex");
    QTest::addColumn<int>("expectedMode");
    QTest::addColumn<QString>("expectedSsid");

    // expectedMode and expectedSsid are what the panel shows after setCamera, not necessarily what
    // the camera reported.
    QTest::newRow("WPA2 network") << true << 4 << "Observatory" << true << 4 << "Observatory";
    QTest::newRow("open network, no hex") << true << 1 << "Field" << false << 1 << "Field";
    // The passphrase follows the SSID in the record; it must not show in the SSID field.
    const QString ssid32 = QStringLiteral("0123456789abcdefghijklmnopqrstuv");
    // 32 characters fill the SSID field with no terminating zero; the passphrase bytes follow at
    // offset 44 and must not be appended to the text.
    QTest::newRow("full 32-byte SSID") << true << 0 << ssid32 << false << 0 << ssid32;
    // Mode 7 has no combo entry, so the combo shows no selection, index −1.
    QTest::newRow("unknown mode") << true << 7 << "Dome" << false << -1 << "Dome";
    // Without networking the reported mode, SSID and hex are ignored: the combo sits at 0, the
    // SSID is empty and Hex is unchecked.
    QTest::newRow("no networking") << false << 3 << "Hidden" << true << 0 << QString();
}

void TestNetworkConfig::fill()
{
    QFETCH(bool, networking);
    QFETCH(int, mode);
    QFETCH(QString, ssid);
    QFETCH(bool, isHex);
    QFETCH(int, expectedMode);
    QFETCH(QString, expectedSsid);

    SimSdk sim(QJsonObject{
        {"usb", QJsonArray{networkCamera("KV-N1", mode, ssid, cameraPassphrase, isHex, networking)}}});
    kv::ICamera* camera = sim.usbCamera();
    QVERIFY(camera);
    sim.clearTrace();

    Panel panel;
    QVERIFY(panel.complete());
    panel.view.setCamera(camera);

    // setCamera has read the record exactly once by the time it returns.
    QCOMPARE(sim.traceMatching(QStringLiteral("getNetworkConfig")).size(), 1);
    QCOMPARE(panel.mode->currentIndex(), expectedMode);
    QCOMPARE(panel.ssid->text(), expectedSsid);
    // Hex is checked only when networking and the camera's flag are both set.
    QCOMPARE(panel.hex->isChecked(), networking && isHex);
    // With networking the field shows the placeholder, never the camera's passphrase; without
    // networking it stays empty.
    QCOMPARE(panel.passphrase->text(),
             networking ? CameraInfoView::passphrasePlaceholder() : QString());
    // Mode, SSID and Send are enabled by networking alone, whatever the mode.
    for (QWidget* widget : QList<QWidget*>{panel.mode, panel.ssid, panel.send})
        QVERIFY2(widget->isEnabled() == networking, qPrintable(widget->objectName()));
    // Passphrase and Hex only for modes that use a passphrase (and for a mode the combo does not
    // know, which is refused when sent).
    const bool passphraseUsed = networking && (expectedMode < 0 || expectedMode >= 2);
    QCOMPARE(panel.passphrase->isEnabled(), passphraseUsed);
    QCOMPARE(panel.hex->isEnabled(), passphraseUsed);
}

void TestNetworkConfig::send_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("passphraseEdit");   // "untouched", "undone", or "type:<text>"
    QTest::addColumn<bool>("isHex");
    QTest::addColumn<QByteArray>("expected");    // empty: refused
    QTest::addColumn<QStringList>("mentions");   // what a refusal names

    // An empty expected record marks a refused row; a sent row's empty mention list is not
    // checked.
    const QStringList sent;
    const QByteArray refused;
    const QString ssid32 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    // An AdHoc or Open network has no passphrase: neither the camera's nor a typed one, nor the
    // Hex flag, is sent.
    QTest::newRow("adhoc, 32-byte SSID, passphrase untouched")
        << 0 << ssid32 << "untouched" << false
        << recordBytes(32, 0, 0, ssid32.toLatin1(), QByteArray(), 0) << sent;
    // The passphrase is typed and Hex checked while the mode is still WPA. After switching to Open
    // both are dropped: length 0, hex byte 0.
    QTest::newRow("open, passphrase typed before the mode changed")
        << 1 << ssid32 << "type:typed but unused" << true
        << recordBytes(32, 0, 1, ssid32.toLatin1(), QByteArray(), 0) << sent;
    // The untouched placeholder stands for the camera's passphrase, so its 15 bytes are written
    // back beside the new 8-byte SSID.
    QTest::newRow("WPA2, new SSID keeps the camera's passphrase")
        << 4 << "Backyard"
        << "untouched" << false
        << recordBytes(8, cameraPassphrase.size(), 4, "Backyard", cameraPassphrase, 0) << sent;
    // "new pass 1" is 10 characters, inside WPA's 8 to 63.
    QTest::newRow("WPA, typed passphrase")
        << 3 << "Backyard"
        << "type:new pass 1" << false
        << recordBytes(8, 10, 3, "Backyard", "new pass 1", 0) << sent;
    // Typing the placeholder's characters is typing a passphrase.
    QTest::newRow("WPA2, placeholder text typed by the user")
        << 4 << "Backyard" << QStringLiteral("type:") + CameraInfoView::passphrasePlaceholder()
        << false
        << recordBytes(8, 12, 4, "Backyard", CameraInfoView::passphrasePlaceholder().toLatin1(), 0)
        << sent;
    // An empty SSID goes out for WPA2 with length 0.
    QTest::newRow("WPA2, empty SSID") << 4 << QString() << "type:password" << false
                                      << recordBytes(0, 8, 4, QByteArray(), "password", 0) << sent;
    // Ten letters, a space and one two-byte character make 13 bytes.
    const QString utf8Ssid = QString::fromUtf8("Sternwarte \xc3\x96");
    QTest::newRow("WPA2, UTF-8 SSID") << 4 << utf8Ssid << "untouched" << false
                                      << recordBytes(13, cameraPassphrase.size(), 4, utf8Ssid.toUtf8(), cameraPassphrase, 0)
                                      << sent;

    // WEP: 5 or 13 characters, or 10 or 26 hexadecimal digits with Hex.
    QTest::newRow("WEP, 5 characters") << 2 << "Barn"
                                       << "type:abcde" << false
                                       << recordBytes(4, 5, 2, "Barn", "abcde", 0) << sent;
    QTest::newRow("WEP, 13 characters") << 2 << "Barn"
                                        << "type:abcdefghijklm" << false
                                        << recordBytes(4, 13, 2, "Barn", "abcdefghijklm", 0) << sent;
    // With Hex, 10 or 26 digits are sent with hex byte 1. The 26-digit row mixes both letter
    // cases.
    QTest::newRow("WEP, 10 hex digits with Hex") << 2 << "Barn"
                                                 << "type:0123456789" << true
                                                 << recordBytes(4, 10, 2, "Barn", "0123456789", 1) << sent;
    QTest::newRow("WEP, 26 hex digits with Hex")
        << 2 << "Barn"
        << "type:0123456789abcdefABCDEF0123" << true
        << recordBytes(4, 26, 2, "Barn", "0123456789abcdefABCDEF0123", 1) << sent;
    // The refusal names the rule and the count it found.
    QTest::newRow("WEP, 4 characters") << 2 << "Barn"
                                       << "type:abcd" << false << refused
                                       << QStringList{"WEP key", "5 or 13", "has 4"};
    QTest::newRow("WEP, 6 characters") << 2 << "Barn"
                                       << "type:abcdef" << false << refused
                                       << QStringList{"WEP key", "has 6"};
    // Without Hex, ten digits are plain characters, and 10 is neither 5 nor 13.
    QTest::newRow("WEP, 10 hex digits without Hex") << 2 << "Barn"
                                                    << "type:0123456789" << false
                                                    << refused << QStringList{"WEP key", "has 10"};
    // With Hex the rule becomes 10 or 26 digits, so 13 characters are refused.
    QTest::newRow("WEP, 13 characters with Hex") << 2 << "Barn"
                                                 << "type:abcdefghijklm" << true
                                                 << refused << QStringList{"WEP key in Hex", "10 or 26", "has 13"};
    // The length is right for Hex, but the characters are not digits.
    QTest::newRow("WEP, 10 characters that are not hex digits with Hex")
        << 2 << "Barn"
        << "type:ghijklmnop" << true << refused
        << QStringList{"WEP key in Hex", "other characters"};
    // Keeping the camera's passphrase does not skip the check: its 15 characters fail the WEP
    // rule.
    QTest::newRow("WEP, the camera's 15-character passphrase kept")
        << 2 << "Barn"
        << "untouched" << false << refused << QStringList{"WEP key", "has 15"};

    // WPA and WPA2: 8 to 63 characters, or exactly 64 hexadecimal digits with Hex.
    QTest::newRow("WPA, 7 characters") << 3 << "Barn"
                                       << "type:abcdefg" << false << refused
                                       << QStringList{"WPA passphrase", "8 to 63", "has 7"};
    QTest::newRow("WPA, 8 characters") << 3 << "Barn"
                                       << "type:abcdefgh" << false
                                       << recordBytes(4, 8, 3, "Barn", "abcdefgh", 0) << sent;
    // 63 is the largest plain WPA length.
    QTest::newRow("WPA, 63 characters") << 3 << "Barn"
                                        << "type:" + QString(63, 'k') << false
                                        << recordBytes(4, 63, 3, "Barn", QByteArray(63, 'k'), 0) << sent;
    // A 64-character passphrase is allowed only with Hex.
    QTest::newRow("WPA, 64 characters without Hex")
        << 3 << "Barn"
        << "type:" + QString(64, 'a') << false << refused
        << QStringList{"WPA passphrase", "has 64"};
    // Exactly 64 digits with Hex, sent with hex byte 1.
    QTest::newRow("WPA2, 64 hex digits with Hex")
        << 4 << "Barn"
        << "type:" + QString(64, 'F') << true
        << recordBytes(4, 64, 4, "Barn", QByteArray(64, 'F'), 1) << sent;
    // With Hex only exactly 64 digits pass.
    QTest::newRow("WPA2, 63 hex digits with Hex")
        << 4 << "Barn"
        << "type:" + QString(63, 'f') << true << refused
        << QStringList{"WPA2 passphrase in Hex", "exactly 64", "has 63"};
    // 63 zeros and one 'g' give the right length with one non-digit.
    QTest::newRow("WPA2, 64 characters with a non-digit with Hex")
        << 4 << "Barn"
        << "type:" + QString(63, '0') + 'g' << true << refused
        << QStringList{"WPA2 passphrase in Hex", "other characters"};
    QTest::newRow("WPA2, 5 characters") << 4 << "Barn"
                                        << "type:abcde" << false << refused
                                        << QStringList{"WPA2 passphrase", "8 to 63", "has 5"};
    // Undo in a password field clears it: what the user then sees, an empty field, is what
    // counts, not the camera's passphrase.
    QTest::newRow("WPA2, edit undone") << 4 << "Barn"
                                       << "undone" << false << refused
                                       << QStringList{"WPA2 passphrase", "has 0"};
}

void TestNetworkConfig::send()
{
    QFETCH(int, mode);
    QFETCH(QString, ssid);
    QFETCH(QString, passphraseEdit);
    QFETCH(bool, isHex);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, mentions);

    // The camera starts in WPA (mode 3) with SSID "Dome" and the 15-byte passphrase, so the
    // passphrase field is open during the edits below.
    SimSdk sim(QJsonObject{{"usb", QJsonArray{networkCamera("KV-N1", 3, "Dome",
                                                            cameraPassphrase, false)}}});
    kv::ICamera* camera = sim.usbCamera();
    QVERIFY(camera);

    Panel panel;
    QVERIFY(panel.complete());
    int questions = 0;
    // Counts questions and always agrees; the comma expression counts, then returns true.
    panel.view.confirm = [&questions](QWidget*, const QString&) { return ++questions, true; };
    panel.view.show();
    panel.view.setCamera(camera);
    // Before any edit the field shows the placeholder.
    QCOMPARE(panel.passphrase->text(), CameraInfoView::passphrasePlaceholder());

    // The passphrase is edited in the camera's WPA mode, where the field is open, and the mode
    // is chosen last, as a user switching to an open network would.
    retype(panel.ssid, ssid);
    // The field gets two characters after the placeholder, which marks it edited, and then Ctrl+Z.
    // The compare makes sure the field ended up empty before the send relies on that.
    if (passphraseEdit == QLatin1String("undone")) {
        panel.passphrase->setFocus();
        panel.passphrase->end(false);
        type(panel.passphrase, QStringLiteral("xy"));
        QVERIFY(panel.passphrase->isModified());
        QTest::keyClick(panel.passphrase, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(panel.passphrase->text(), QString());
    } else if (passphraseEdit.startsWith(QLatin1String("type:"))) {
        retype(panel.passphrase, passphraseEdit.mid(5));
    }
    // Hex and mode are set last. The AdHoc and Open rows therefore send with texts and flags left
    // in fields their mode does not use.
    panel.hex->setChecked(isHex);
    panel.mode->setCurrentIndex(mode);
    // The field's text after the mode switch; a refusal must leave it unchanged and must not quote
    // it.
    const QString typed = panel.passphrase->text();

    QSignalSpy status(&panel.view, &CameraInfoView::statusNotification);
    QVERIFY(status.isValid());
    // Clearing just before the click lets a refusal be checked as no camera call at all, not even
    // a refresh.
    sim.clearTrace();
    QTest::mouseClick(panel.send, Qt::LeftButton);

    // Exactly one status message, whether sent or refused.
    QCOMPARE(status.count(), 1);
    const QString message = status.at(0).at(0).toString();
    QCOMPARE(questions, 0);   // a USB camera stays reachable whatever it is sent
    // No override cursor may remain once the click returns.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(panel.send->isEnabled());
    if (expected.isEmpty()) {
        // Refused: the camera is not called at all, the message says why without quoting the
        // passphrase, and the user's entries are still there to be mended.
        QCOMPARE(sim.trace(), QStringList());
        QVERIFY2(message.endsWith(QStringLiteral("Network configuration not sent.")),
                 qPrintable(message));
        for (const QString& text : mentions)
            QVERIFY2(message.contains(text), qPrintable(message));
        // An empty text is contained in every string, so short typed texts are not searched for in
        // the message.
        if (typed.size() > 2)
            QVERIFY2(!message.contains(typed), qPrintable(message));
        QVERIFY(!message.contains(QString::fromLatin1(cameraPassphrase)));
        QCOMPARE(panel.ssid->text(), ssid);
        QCOMPARE(panel.passphrase->text(), typed);
        QCOMPARE(panel.mode->currentIndex(), mode);
        return;
    }

    // Exactly one write, and the confirmation names the camera's serial.
    QCOMPARE(sim.traceMatching(QStringLiteral("setNetworkConfig")).size(), 1);
    QCOMPARE(message, QStringLiteral("Network configuration sent to KV-N1."));
    // Zeroed before reading, so any bytes the call leaves alone compare as zero.
    kv::NetworkConfig stored = {};
    camera->getNetworkConfig(&stored);
    QCOMPARE(bytesOf(stored), expected);

    // The send ends with a refresh: the camera's state, the placeholder again.
    QCOMPARE(panel.ssid->text(), ssid);
    QCOMPARE(panel.mode->currentIndex(), mode);
    // Hex now follows the stored byte, not what was checked before sending.
    QCOMPARE(panel.hex->isChecked(), stored.isHex != 0);
    QCOMPARE(panel.passphrase->text(), CameraInfoView::passphrasePlaceholder());
    // Passphrase and Hex are open exactly in the modes that use a passphrase.
    QCOMPARE(panel.passphrase->isEnabled(), mode >= 2);
    QCOMPARE(panel.hex->isEnabled(), mode >= 2);
}

void TestNetworkConfig::passphraseFieldsFollowTheMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("open");

    // Modes 0 and 1 close Passphrase and Hex; modes 2 to 4 open them.
    QTest::newRow("AdHoc") << 0 << false;
    QTest::newRow("Open") << 1 << false;
    QTest::newRow("WEP") << 2 << true;
    QTest::newRow("WPA") << 3 << true;
    QTest::newRow("WPA2") << 4 << true;
}

void TestNetworkConfig::passphraseFieldsFollowTheMode()
{
    QFETCH(int, mode);
    QFETCH(bool, open);

    // Both as the camera reports the mode and as the user chooses it.
    SimSdk sim(QJsonObject{{"usb", QJsonArray{
                                       networkCamera("KV-R", mode, "Dome", cameraPassphrase, false),
                                       networkCamera("KV-C", mode == 4 ? 1 : 4, "Dome", cameraPassphrase, false),
                                   }}});
    // KV-R reports the mode under test. KV-C reports 1 when that mode is 4 and 4 otherwise, so
    // choosing the mode on KV-C always changes the combo index, and the panel has to react to a
    // changed choice.
    kv::ICamera* reported = sim.usbCamera(0);
    kv::ICamera* chosen = sim.usbCamera(1);
    QVERIFY(reported && chosen);

    Panel panel;
    QVERIFY(panel.complete());
    panel.view.setCamera(reported);
    QCOMPARE(panel.mode->currentIndex(), mode);
    QCOMPARE(panel.passphrase->isEnabled(), open);
    QCOMPARE(panel.hex->isEnabled(), open);
    QVERIFY(panel.ssid->isEnabled());

    panel.view.setCamera(chosen);
    // KV-C's own reported mode decides first: the field is open unless KV-C reports 1.
    QCOMPARE(panel.passphrase->isEnabled(), mode != 4);
    panel.mode->setCurrentIndex(mode);
    QCOMPARE(panel.passphrase->isEnabled(), open);
    QCOMPARE(panel.hex->isEnabled(), open);
    QVERIFY(panel.send->isEnabled());
}

void TestNetworkConfig::networkCameraAsksFirst_data()
{
    QTest::addColumn<bool>("answer");

    QTest::newRow("No: nothing is sent") << false;
    QTest::newRow("Yes: sent") << true;
}

void TestNetworkConfig::networkCameraAsksFirst()
{
    QFETCH(bool, answer);

    // The camera is listed under "network" and fetched with networkCamera(); setCamera below also
    // declares a Network connection.
    SimSdk sim(QJsonObject{{"network", QJsonArray{networkCamera("GX-77", 4, "Dome",
                                                                cameraPassphrase, false)}}});
    kv::ICamera* camera = sim.networkCamera();
    QVERIFY(camera);

    Panel panel;
    QVERIFY(panel.complete());
    QStringList questions;
    // Records each question and checks the state at the moment it is asked.
    panel.view.confirm = [&](QWidget* parent, const QString& question) {
        questions << question;
        // Asked before anything is sent, over a window that still takes the answer.
        [&] { QCOMPARE(parent, &panel.view); }();
        [&] { QCOMPARE(sim.traceMatching(QStringLiteral("setNetworkConfig")).size(), 0); }();
        [&] { QVERIFY(!QApplication::overrideCursor()); }();
        return answer;
    };
    panel.view.show();
    panel.view.setCamera(camera, CameraConnection::Network);
    retype(panel.ssid, QStringLiteral("Backyard"));

    QSignalSpy status(&panel.view, &CameraInfoView::statusNotification);
    QVERIFY(status.isValid());
    sim.clearTrace();
    QTest::mouseClick(panel.send, Qt::LeftButton);

    // Exactly one question, naming the camera and the SSID about to be sent.
    QCOMPARE(questions, QStringList{QStringLiteral(
                            "GX-77 is connected over Wi-Fi. It will leave this network and join Backyard; the "
                            "program will lose it until it is found again. Send?")});
    kv::NetworkConfig stored = {};
    // Read straight from the simulated camera, bypassing the panel.
    camera->getNetworkConfig(&stored);
    if (answer) {
        QCOMPARE(sim.traceMatching(QStringLiteral("setNetworkConfig")).size(), 1);
        QCOMPARE(decodeSsid(stored), QStringLiteral("Backyard"));
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(),
                 QStringLiteral("Network configuration sent to GX-77."));
    } else {
        // On No there is no write and no status message at all.
        QCOMPARE(sim.traceMatching(QStringLiteral("setNetworkConfig")), QStringList());
        QCOMPARE(decodeSsid(stored), QStringLiteral("Dome"));
        QCOMPARE(status.count(), 0);
        // The entry stays, to be sent later or changed.
        QCOMPARE(panel.ssid->text(), QStringLiteral("Backyard"));
    }
    QVERIFY(panel.send->isEnabled());
    QVERIFY(!QApplication::overrideCursor());

    // A USB camera is never asked about.
    questions.clear();
    // A separate simulator with one USB camera. The same panel, now told CameraConnection::Usb,
    // sends without asking.
    SimSdk usb(QJsonObject{{"usb", QJsonArray{networkCamera("QL-5", 4, "Dome",
                                                            cameraPassphrase, false)}}});
    panel.view.setCamera(usb.usbCamera(), CameraConnection::Usb);
    QTest::mouseClick(panel.send, Qt::LeftButton);
    QCOMPARE(questions, QStringList());
    QCOMPARE(usb.traceMatching(QStringLiteral("setNetworkConfig")).size(), 1);
}

void TestNetworkConfig::refusedSendShowsTheCamera()
{
    QJsonObject refusing = networkCamera("KV-F", 4, "Dome", cameraPassphrase, false);
    // This fault entry makes the simulated camera fail the setNetworkConfig call, and the panel's
    // message carries the simulator's error text.
    refusing.insert("faults", QJsonArray{QJsonObject{{"op", "setNetworkConfig"},
                                                     {"effect", "fail"}}});
    SimSdk sim(QJsonObject{{"usb", QJsonArray{refusing}}});
    kv::ICamera* camera = sim.usbCamera();
    QVERIFY(camera);

    Panel panel;
    QVERIFY(panel.complete());
    panel.view.show();
    panel.view.setCamera(camera);
    // Mode 3 goes first, then the texts. "new passphrase" has 14 characters, valid for WPA, so the
    // send does reach the camera.
    panel.mode->setCurrentIndex(3);
    retype(panel.ssid, QStringLiteral("Backyard"));
    retype(panel.passphrase, QStringLiteral("new passphrase"));

    QSignalSpy status(&panel.view, &CameraInfoView::statusNotification);
    QVERIFY(status.isValid());
    QTest::mouseClick(panel.send, Qt::LeftButton);

    // Exactly one attempt, which fails.
    QCOMPARE(sim.traceMatching(QStringLiteral("setNetworkConfig")).size(), 1);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(),
             QStringLiteral("The camera refused the network configuration: Simulated failure"));
    // The fields show what the camera holds, not what was refused.
    QCOMPARE(panel.ssid->text(), QStringLiteral("Dome"));
    // The camera still reports WPA2, mode 4, not the 3 chosen before the send.
    QCOMPARE(panel.mode->currentIndex(), 4);
    QCOMPARE(panel.passphrase->text(), CameraInfoView::passphrasePlaceholder());
    QVERIFY(panel.send->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void TestNetworkConfig::passphraseFollowsTheCamera()
{
    // Two USB cameras whose passphrases differ: 16 bytes and 9 bytes.
    SimSdk sim(QJsonObject{{"usb", QJsonArray{
                                       networkCamera("KV-A", 4, "Alpha", "alpha-passphrase", false),
                                       networkCamera("KV-B", 3, "Beta", "beta-pass", false),
                                   }}});
    kv::ICamera* first = sim.usbCamera(0);
    kv::ICamera* second = sim.usbCamera(1);
    QVERIFY(first && second);

    Panel panel;
    QVERIFY(panel.complete());
    panel.view.show();

    // What the first camera reported is not what the second one is sent.
    panel.view.setCamera(first);
    // Switching cameras must replace what the panel keeps as the camera's passphrase. The
    // untouched placeholder then stands for the second camera's "beta-pass".
    panel.view.setCamera(second);
    retype(panel.ssid, QStringLiteral("Beta 2"));
    QTest::mouseClick(panel.send, Qt::LeftButton);
    kv::NetworkConfig stored = {};
    second->getNetworkConfig(&stored);
    // The 6-byte "Beta 2", the 9-byte "beta-pass", and mode 3 from the second camera.
    QCOMPARE(bytesOf(stored), recordBytes(6, 9, 3, "Beta 2", "beta-pass", 0));

    // After a typed passphrase has been sent, the camera's new passphrase is the one kept.
    retype(panel.passphrase, QStringLiteral("changed-1"));
    // Sending "changed-1" ends with a refresh that restores the placeholder. The next send with
    // the placeholder keeps the camera's new 9-byte passphrase.
    QTest::mouseClick(panel.send, Qt::LeftButton);
    retype(panel.ssid, QStringLiteral("Beta 3"));
    QTest::mouseClick(panel.send, Qt::LeftButton);
    second->getNetworkConfig(&stored);
    QCOMPARE(bytesOf(stored), recordBytes(6, 9, 3, "Beta 3", "changed-1", 0));

    // The first camera was never written.
    first->getNetworkConfig(&stored);
    QCOMPARE(bytesOf(stored), recordBytes(5, 16, 4, "Alpha", "alpha-passphrase", 0));
    // No traced setNetworkConfig call matches KV-A.
    QCOMPARE(sim.traceMatching(QStringLiteral("KV-A setNetworkConfig")).size(), 0);
}

void TestNetworkConfig::passphraseNeverShown()
{
    const QString secret = QStringLiteral("very-secret-phrase");
    SimSdk sim(QJsonObject{{"usb", QJsonArray{networkCamera("KV-N1", 4, "Dome", secret, false)}}});
    kv::ICamera* camera = sim.usbCamera();
    QVERIFY(camera);

    Panel panel;
    QVERIFY(panel.complete());
    QSignalSpy status(&panel.view, &CameraInfoView::statusNotification);
    QVERIFY(status.isValid());
    panel.view.show();
    panel.view.setCamera(camera);
    // Sent with the passphrase untouched, so the camera's passphrase goes back to it without ever
    // being put into a widget.
    QTest::mouseClick(panel.send, Qt::LeftButton);

    // Every line edit in the view is checked, not only the passphrase field.
    for (const QLineEdit* edit : panel.view.findChildren<QLineEdit*>())
        QVERIFY2(!edit->text().contains(secret), qPrintable(edit->objectName()));
    for (const QList<QVariant>& arguments : status)
        QVERIFY(!arguments.at(0).toString().contains(secret));
    // The simulator's call trace does not show it either.
    QVERIFY(!sim.trace().join('\n').contains(secret));
    // It did reach the camera, though.
    kv::NetworkConfig stored = {};
    camera->getNetworkConfig(&stored);
    // Byte for byte, the round trip kept it.
    QCOMPARE(decodePassphrase(stored), secret.toUtf8());
}

void TestNetworkConfig::tooLongIsNotSent_data()
{
    QTest::addColumn<int>("reportedMode");
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("passphrase");   // empty: left untouched
    QTest::addColumn<QStringList>("mentions");

    // 20 × 2 = 40 bytes against 32, so 8 more; the line edit still takes all 20 characters.
    QTest::newRow("SSID of 20 two-byte characters")
        << 4 << QString(20, QChar(0xE9)) << QString() << QStringList{"SSID", "8 more"};
    // 40 × 3 = 120 bytes against 64, so 56 more.
    QTest::newRow("passphrase of 40 three-byte characters")
        << 4 << "Dome" << QString(40, QChar(0x20AC)) << QStringList{"passphrase", "56 more"};
    // 17 × 2 = 34 bytes, 2 more than 32; 33 × 2 = 66 bytes, 2 more than 64.
    QTest::newRow("both")
        << 4 << QString(17, QChar(0xE9)) << QString(33, QChar(0xFC))
        << QStringList{"SSID", "2 more", "passphrase", "2 more"};
    // The camera reports 7, the combo sits at −1, and the send is refused over the mode even
    // though both texts fit.
    QTest::newRow("mode the combo does not offer")
        << 7 << "Dome" << QString() << QStringList{"mode"};
}

void TestNetworkConfig::tooLongIsNotSent()
{
    QFETCH(int, reportedMode);
    QFETCH(QString, ssid);
    QFETCH(QString, passphrase);
    QFETCH(QStringList, mentions);

    SimSdk sim(QJsonObject{{"usb", QJsonArray{networkCamera("KV-N1", reportedMode, "Dome",
                                                            cameraPassphrase, false)}}});
    kv::ICamera* camera = sim.usbCamera();
    QVERIFY(camera);

    Panel panel;
    QVERIFY(panel.complete());
    panel.view.show();
    panel.view.setCamera(camera);
    retype(panel.ssid, ssid);
    if (!passphrase.isEmpty())
        retype(panel.passphrase, passphrase);
    // The edit accepted every character, so the refusal comes from the byte check and not from a
    // length limit on the widget.
    QCOMPARE(panel.ssid->text(), ssid);

    QSignalSpy status(&panel.view, &CameraInfoView::statusNotification);
    QVERIFY(status.isValid());
    sim.clearTrace();
    QTest::mouseClick(panel.send, Qt::LeftButton);

    QCOMPARE(status.count(), 1);
    const QString message = status.at(0).at(0).toString();
    for (const QString& text : mentions)
        QVERIFY2(message.contains(text), qPrintable(message));
    // The camera was not called at all, and the user's text is still there to be mended.
    QCOMPARE(sim.trace(), QStringList());
    QCOMPARE(panel.ssid->text(), ssid);
    if (!passphrase.isEmpty())
        QCOMPARE(panel.passphrase->text(), passphrase);
    QVERIFY(panel.send->isEnabled());
    // After the refusal the SSID field is still open for correction.
    QVERIFY(panel.ssid->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

// QTEST_MAIN creates the application object the widgets need and runs each private slot, every
// _data slot before its test.
QTEST_MAIN(TestNetworkConfig)
#include "tst_networkconfig.moc"
