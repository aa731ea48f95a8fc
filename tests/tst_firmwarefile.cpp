// SPDX-License-Identifier: GPL-3.0-or-later
// The rules about firmware files that decide what may be programmed: the flash geometry per
// camera model, the header scan for "UserID=", the model code it yields, the refusal texts and
// the search for the synchronisation word, and what the head of an update region says.

#include "bitgen.h"
#include "buildconfig.h"
#include "firmware/firmwarefile.h"

#include <QtTest>

#include <optional>

namespace {

// A header area of `size` bytes of filler with the given texts placed at the given bytes.
QByteArray headerWith(const QVector<QPair<int, QByteArray>>& pieces, int size = 200)
{
    // Filler bytes of 'x', 200 by default. Each piece overwrites as many bytes as it holds at its
    // index, so the total length stays the same as long as the piece fits. A later piece
    // overwrites an earlier one where they overlap.
    QByteArray bytes(size, 'x');
    for (const auto& piece : pieces)
        bytes.replace(piece.first, piece.second.size(), piece.second);
    return bytes;
}

// The pointer is valid only while bytes lives unchanged; the firmware functions take unsigned
// bytes.
const std::uint8_t* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const std::uint8_t*>(bytes.constData());
}

// The model code of a header, or nullopt. headerScan checks that a code exists for exactly the
// inputs where a UserID window is found.
std::optional<std::int32_t> codeOf(const QByteArray& bytes)
{
    return firmware::fileModelCode(bytesOf(bytes), static_cast<std::size_t>(bytes.size()));
}

}   // namespace

// Lets QVariant, and so a QtTest column, carry an optional model code.
Q_DECLARE_METATYPE(std::optional<std::int32_t>)

class TestFirmwareFile : public QObject {
    Q_OBJECT
private slots:
    void geometry_data();
    void geometry();
    void headerScan_data();
    void headerScan();
    void modelCode_data();
    void modelCode();
    void brandMessage_data();
    void brandMessage();
    void syncWord_data();
    void syncWord();
    void bitFileLayout_data();
    void bitFileLayout();
    void configurationStart_data();
    void configurationStart();
    void regionState_data();
    void regionState();
};

// Models 3 to 8 get 4 MiB in 128 sectors, and every other value, negative or large, gets 1 MiB in
// 32 sectors. Both give sectors of 32 KiB: 0x100000 / 32 = 0x400000 / 128 = 32768 bytes. The rows
// sit on both sides of each edge.
void TestFirmwareFile::geometry_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<int>("sectorCount");

    QTest::newRow("model 0") << 0 << 0x100000 << 32;
    QTest::newRow("model 2, just below the large parts") << 2 << 0x100000 << 32;
    QTest::newRow("model 3, first large part") << 3 << 0x400000 << 128;
    QTest::newRow("model 4") << 4 << 0x400000 << 128;
    QTest::newRow("model 5") << 5 << 0x400000 << 128;
    QTest::newRow("model 8, last large part") << 8 << 0x400000 << 128;
    QTest::newRow("model 9, just above the large parts") << 9 << 0x100000 << 32;
    QTest::newRow("negative model") << -4 << 0x100000 << 32;
    QTest::newRow("model 0xFFFF") << 0xFFFF << 0x100000 << 32;
}

void TestFirmwareFile::geometry()
{
    QFETCH(int, model);
    QFETCH(int, imageSize);
    QFETCH(int, sectorCount);

    const firmware::FlashGeometry geometry = firmware::flashGeometryForModel(model);
    QCOMPARE(geometry.imageSize, imageSize);
    QCOMPARE(geometry.sectorCount, sectorCount);
}

// The rows set the rules: a window starts right after a semicolon that lies in bytes 0 to 126, so
// the latest start is 127. "UserID=" must begin 0 to 2 bytes into some window. With the semicolon
// at 19, "UserID=" at 30 is taken by the window at 28, offset 2. At 129 it is taken by the window
// at 127, offset 2. At 130 it is not found.
void TestFirmwareFile::headerScan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("windowStart");
    QTest::addColumn<int>("offset");

    const QByteArray user = "UserID=FFFFFF04;";
    QTest::newRow("right after the semicolon")
        << headerWith({{19, ";"}, {20, user}}) << true << 20 << 0;
    QTest::newRow("two bytes after the semicolon")
        << headerWith({{19, ";"}, {22, user}}) << true << 20 << 2;
    // From three bytes on, the window that takes it has moved up to it: offset 2.
    QTest::newRow("ten bytes after the semicolon")
        << headerWith({{19, ";"}, {30, user}}) << true << 28 << 2;
    QTest::newRow("semicolon at byte 0") << headerWith({{0, ";"}, {1, user}}) << true << 1 << 0;
    QTest::newRow("semicolon at byte 126") << headerWith({{126, ";"}, {127, user}}) << true << 127
                                           << 0;
    QTest::newRow("semicolon at byte 127")
        << headerWith({{127, ";"}, {128, user}}) << false << 0 << 0;
    QTest::newRow("semicolon at byte 128")
        << headerWith({{128, ";"}, {129, user}}) << false << 0 << 0;
    QTest::newRow("no semicolon in bytes 0 to 128")
        << headerWith({{129, ";"}, {130, user}}) << false << 0 << 0;
    QTest::newRow("no semicolon at all") << headerWith({{20, user.left(15)}}) << false << 0 << 0;
    QTest::newRow("UserID at byte 129") << headerWith({{19, ";"}, {129, user}}) << true << 127
                                        << 2;
    QTest::newRow("UserID at byte 130") << headerWith({{19, ";"}, {130, user}}) << false << 0
                                        << 0;
    // A "UserID=" before the first semicolon is not in any window.
    QTest::newRow("UserID only before the first semicolon")
        << headerWith({{16, "UserID=FFFFFF04"}, {31, ";Version=2019.1"}}) << false << 0 << 0;
    QTest::newRow("no UserID") << headerWith({{16, "top;Version=2019.1;SW_CRC=6A1C03F5"}})
                               << false << 0 << 0;
    // When two keys follow the semicolon, the earlier one is taken.
    QTest::newRow("first of two UserIDs after the semicolon")
        << headerWith({{19, ";"}, {20, user}, {40, "UserID=FFFFFF07;"}}) << true << 20 << 0;
    QTest::newRow("zero bytes before UserID count as bytes")
        << headerWith({{19, QByteArray(";\0\0", 3)}, {22, user}}) << true << 20 << 2;
    QTest::newRow("lower-case key is not the key")
        << headerWith({{19, ";"}, {20, "userid=FFFFFF04;"}}) << false << 0 << 0;
    QTest::newRow("key without equals sign")
        << headerWith({{19, ";"}, {20, "UserID FFFFFF04;"}}) << false << 0 << 0;
    // Bytes past a short file read as zero, as in the zero-filled image buffer.
    QTest::newRow("short file") << QByteArray("a;UserID=0XFFFF0004") << true << 2 << 0;
    // An empty buffer has no semicolon and so no window.
    QTest::newRow("empty file") << QByteArray() << false << 0 << 0;
}

void TestFirmwareFile::headerScan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, found);
    QFETCH(int, windowStart);
    QFETCH(int, offset);

    const std::optional<firmware::UserIdWindow> window =
        firmware::findUserIdWindow(bytesOf(bytes), static_cast<std::size_t>(bytes.size()));
    QCOMPARE(window.has_value(), found);
    if (found) {
        QCOMPARE(window->windowStart, windowStart);
        QCOMPARE(window->offset, offset);
    }
    // A model code exists exactly when a window was found.
    QCOMPARE(codeOf(bytes).has_value(), found);
}

void TestFirmwareFile::modelCode_data()
{
    // In modelCode, gap is also the offset in the window, because the window starts right after
    // the semicolon.
    QTest::addColumn<QByteArray>("value");   // what follows "UserID="
    QTest::addColumn<int>("gap");            // bytes between the semicolon and "UserID="
    QTest::addColumn<int>("code");

    // The third character after the equals sign is not a zero: characters 13 to 16 after the
    // "U", that is the last four of eight digits after a "0x" prefix.
    QTest::newRow("0X and eight F, newer tools: FFFF reads as 0")
        << QByteArray("0XFFFFFFFF;Version=2019.1") << 0 << 0;
    QTest::newRow("0x and eight F, older tools, zero byte after")
        << QByteArray("0xFFFFFFFF\0b", 12) << 0 << 0;
    QTest::newRow("0x and eight lower-case f") << QByteArray("0xffffffff;") << 0 << 0;
    QTest::newRow("0X, model 4") << QByteArray("0XFFFF0004;Version=2019.1") << 0 << 4;
    QTest::newRow("0X, model 7") << QByteArray("0XFFFF0007;Version=2019.1") << 0 << 7;
    QTest::newRow("0x, model 4, lower case") << QByteArray("0xffff0004") << 0 << 4;
    QTest::newRow("0X, model 0x1234") << QByteArray("0XFFFF1234;") << 0 << 0x1234;
    QTest::newRow("0X, FFFE stays") << QByteArray("0XFFFFFFFE;") << 0 << 0xFFFE;
    QTest::newRow("0X, 0000 is model 0") << QByteArray("0XFFFF0000;") << 0 << 0;
    QTest::newRow("0X, same digits at the latest offset")
        << QByteArray("0XFFFF0007;Version=2019.1") << 2 << 7;
    // Eight digits without a prefix: the last two digits, the semicolon and one more character.
    QTest::newRow("no prefix, ends in 04") << QByteArray("FFFFFF04;Version") << 0 << 4;
    QTest::newRow("no prefix, ends in 47") << QByteArray("ABCDEF47;Version") << 0 << 0x47;
    QTest::newRow("no prefix, ending in FF, FF;V") << QByteArray("ABCDEFFF;Version") << 0 << 0xFF;

    // A zero as third character after the equals sign: characters 15 to 18, cut short by the
    // end of the window when "UserID=" does not start it.
    QTest::newRow("0X0, offset 0: 47;V") << QByteArray("0X00000047;Version") << 0 << 0x47;
    QTest::newRow("0X0, offset 0: four digits") << QByteArray("0X0000001234;") << 0 << 0x1234;
    // At offset 1 the fourth digit is past the end of the window, so "123" is parsed.
    QTest::newRow("0X0, offset 1: three digits left") << QByteArray("0X0000001234;") << 1
                                                      << 0x123;
    QTest::newRow("0X0, offset 2: two digits left") << QByteArray("0X0000001234;") << 2 << 0x12;
    QTest::newRow("0X0, offset 0, model 4") << QByteArray("0X00000004;Version") << 0 << 4;
    QTest::newRow("third digit zero, semicolon in the window")
        << QByteArray("FF0F1234;xyz") << 0 << 0;

    // The rules of strtol in base 16.
    QTest::newRow("leading white space") << QByteArray("ABCDEF  12") << 0 << 0x12;
    // Characters 13 to 16 are "-001", which base-16 strtol reads as -1.
    QTest::newRow("minus sign") << QByteArray("ABCDEF-001") << 0 << -1;
    QTest::newRow("plus sign") << QByteArray("ABCDEF+01A") << 0 << 0x1A;
    QTest::newRow("0x prefix in the digits") << QByteArray("ABCDEF0x1;") << 0 << 1;
    QTest::newRow("0x prefix without digits") << QByteArray("ABCDEF0x;;") << 0 << 0;
    QTest::newRow("no digits at all") << QByteArray("ABCDEFzzzz") << 0 << 0;
    QTest::newRow("stops at the first non-digit") << QByteArray("ABCDEF3g45") << 0 << 3;
    // The zero byte ends the text strtol sees, so only the 5 counts.
    QTest::newRow("zero byte ends the digits") << QByteArray("ABCDEF5\0\x37\x37", 10) << 0 << 5;
}

void TestFirmwareFile::modelCode()
{
    QFETCH(QByteArray, value);
    QFETCH(int, gap);
    QFETCH(int, code);

    // A semicolon at byte 19 followed by gap dashes, then "UserID=" and the value at 20 + gap.
    // Every row must yield a code.
    const QByteArray bytes =
        headerWith({{19, ";" + QByteArray(gap, '-')}, {20 + gap, "UserID=" + value}});
    const std::optional<std::int32_t> found = codeOf(bytes);
    QVERIFY(found.has_value());
    QCOMPARE(*found, code);
}

// Code 0 and code 4 each get a branded refusal. Every other code gets the text that the model is
// unknown, including 5, which has the large geometry, and -1.
void TestFirmwareFile::brandMessage_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");

    const QString address = QStringLiteral(VOZAVI_FIRMWARE_URL);
    const QString quorl = "This firmware file is for Quorl branded cameras only. Please go to "
                        + address + " and get the correct firmware version for your camera.";
    const QString glimmerix =
        "This firmware file is for Glimmerix branded cameras only. Please go to " + address
        + " and get the correct firmware version for your camera.";
    const QString unknown = "We were unable to identify the camera model for this firmware "
                            "file. Please verify you've got the right firmware file for your "
                            "camera from "
                          + address + " before proceeding.";

    QTest::newRow("model 0") << 0 << quorl;
    QTest::newRow("model 4") << 4 << glimmerix;
    QTest::newRow("model 7") << 7 << unknown;
    QTest::newRow("model 5, another large part") << 5 << unknown;
    QTest::newRow("negative model") << -1 << unknown;
}

void TestFirmwareFile::brandMessage()
{
    QFETCH(int, code);
    QFETCH(QString, expected);

    // Checks that the configured address ends in the firmware page's path, so the texts above name
    // that page.
    QVERIFY(QByteArray(VOZAVI_FIRMWARE_URL).endsWith("/quorl-fpga-firmware/"));
    QCOMPARE(firmware::brandMessage(code), expected);
}

void TestFirmwareFile::syncWord_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("after");

    // The same four-byte word that the update region and the .bit data carry.
    const QByteArray sync("\xAA\x99\x55\x66", 4);
    // The result is the index just past the first match inside length bytes, or -1. For example,
    // "header" plus the word gives 6 + 4 = 10.
    QTest::newRow("at the start") << sync + "abc" << 7 << 4;
    QTest::newRow("after a header") << "header" + sync + "data" << 14 << 10;
    QTest::newRow("last four bytes") << "header" + sync << 10 << 10;
    QTest::newRow("first of two") << "ab" + sync + "cd" + sync << 14 << 6;
    QTest::newRow("absent") << QByteArray("\xAA\x99\x55\x67\xAA\x99\x66\x55", 8) << 8 << -1;
    // Only the first two bytes of the word, followed by other bytes, are not a match.
    QTest::newRow("16-bit word only") << QByteArray("\xFF\xFF\xAA\x99\x30\x00", 6) << 6 << -1;
    QTest::newRow("three bytes of it at the end") << "data" + sync.left(3) << 7 << -1;
    // The bytes after the file are not the file: the search stops at its length.
    QTest::newRow("beyond the length") << "header" + sync << 9 << -1;
    // The buffer holds the whole word, but a length of 3 stops the search before its last byte.
    QTest::newRow("shorter than the word") << sync << 3 << -1;
    QTest::newRow("empty") << QByteArray() << 0 << -1;
}

void TestFirmwareFile::syncWord()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(int, after);

    // The length is passed on its own, so a row may search fewer bytes than the buffer holds.
    QCOMPARE(firmware::indexAfterSyncWord(bytesOf(bytes), length), after);
}

void TestFirmwareFile::bitFileLayout_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("dataStart");   // -1: does not parse as a .bit file
    QTest::addColumn<qint64>("declared");

    // A generated .bit file with 500 configuration bytes. headerLength is where its data starts.
    bitgen::Bitstream bitstream;
    bitstream.configurationBytes = 500;
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    const QByteArray whole(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    const int header = static_cast<int>(bitgen::headerLength(bitstream));
    // In the whole file, field 'e' declares exactly the bytes after the header.
    const qint64 declared = whole.size() - header;

    QTest::newRow("whole file") << whole << header << declared;
    // The layout needs the header only: a file cut in its data still tells what it declared.
    QTest::newRow("cut in the data") << whole.left(header + 10) << header << declared;
    QTest::newRow("header only") << whole.left(header) << header << declared;
    // Cutting two bytes before the end of the header leaves the length field of 'e' incomplete,
    // and parsing fails.
    QTest::newRow("cut in the length of e") << whole.left(header - 2) << -1 << qint64(0);
    QTest::newRow("cut in field c") << whole.left(whole.indexOf("2019/08/12") + 3) << -1
                                    << qint64(0);
    // Each of these rows changes one byte at a fixed index of the generated header; every one must
    // make parsing fail.
    QByteArray wrongPreamble = whole;
    wrongPreamble[3] = '\x0E';
    QTest::newRow("another preamble") << wrongPreamble << -1 << qint64(0);
    QByteArray longerPreamble = whole;
    longerPreamble[1] = '\x0A';
    QTest::newRow("a preamble length other than 9") << longerPreamble << -1 << qint64(0);
    QByteArray swapped = whole;
    swapped[13] = 'b';
    QTest::newRow("fields out of order") << swapped << -1 << qint64(0);
    QTest::newRow("not a .bit file") << QByteArray("x;UserID=0XFFFFFFFF;\xAA\x99\x55\x66") << -1
                                     << qint64(0);
    QTest::newRow("empty") << QByteArray() << -1 << qint64(0);
}

void TestFirmwareFile::bitFileLayout()
{
    QFETCH(QByteArray, file);
    QFETCH(int, dataStart);
    QFETCH(qint64, declared);

    const std::optional<firmware::BitFileLayout> layout =
        firmware::parseBitFileLayout(bytesOf(file), static_cast<std::size_t>(file.size()));
    // A layout exists exactly in the rows whose dataStart is not -1.
    QCOMPARE(layout.has_value(), dataStart >= 0);
    if (layout) {
        QCOMPARE(layout->dataStart, qint64(dataStart));
        QCOMPARE(qint64(layout->declaredDataLength), declared);
    }
}

// With a parsed layout, the word is searched only from the start of the data up to the end that
// 'e' declares. Without one, the search runs from byte 0. The result is the index after the word.
void TestFirmwareFile::configurationStart_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("start");   // -1: none

    bitgen::Bitstream bitstream;
    bitstream.configurationBytes = 500;
    const auto generated = [](const bitgen::Bitstream& b) {
        const std::vector<std::uint8_t> bytes = bitgen::generate(b);
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    };
    const QByteArray whole = generated(bitstream);
    const int sync = static_cast<int>(bitgen::syncWordIndex(bitstream));
    const QByteArray word("\xAA\x99\x55\x66", 4);

    QTest::newRow(".bit file") << whole << sync + 4;
    // Four bytes of the date field that read as the word are not the start of the data.
    QByteArray inDate = whole;
    inDate.replace(whole.indexOf("2019"), 4, word);
    QTest::newRow(".bit file, the word also in the date field") << inDate << sync + 4;
    // The file is generated again without the word, so the only match is the one placed in the
    // header, and the result is -1. A plain search from byte 0 would have found it.
    bitstream.syncWord = false;
    QByteArray onlyInDate = generated(bitstream);
    onlyInDate.replace(onlyInDate.indexOf("2019"), 4, word);
    QTest::newRow(".bit file, the word only in the date field") << onlyInDate << -1;
    // Beyond the length field 'e' declares, bytes are not configuration data.
    QByteArray after = generated(bitstream) + word + QByteArray(8, '\x11');
    QTest::newRow(".bit file, the word only after the declared data") << after << -1;
    // A .bit file cut short is searched as far as it goes.
    QTest::newRow(".bit file cut after the word") << whole.left(sync + 4) << sync + 4;
    // Not a layout, so the search starts at 0: the 20 header bytes plus the 4 of the word give 24.
    QTest::newRow("not a .bit file: searched from byte 0")
        << QByteArray("x;UserID=0XFFFFFFFF;"
                      "\xAA\x99\x55\x66"
                      "abc")
        << 24;
    QTest::newRow("empty") << QByteArray() << -1;
}

void TestFirmwareFile::configurationStart()
{
    QFETCH(QByteArray, file);
    QFETCH(int, start);
    // The length is QByteArray's int size.
    QCOMPARE(firmware::configurationStart(bytesOf(file), file.size()), start);
}

// The rows define four states of the region's eight-byte head. Eight 0xFF bytes are Empty. Four
// 0xFF bytes followed by the word are Bootable. Four 0xFF bytes followed by four zeros are
// Invalidated. Anything else is Unknown.
void TestFirmwareFile::regionState_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");

    using firmware::RegionState;
    QTest::newRow("erased") << QByteArray(8, '\xFF') << int(RegionState::Empty)
                            << "FF FF FF FF FF FF FF FF";
    QTest::newRow("bootable") << QByteArray("\xFF\xFF\xFF\xFF\xAA\x99\x55\x66", 8)
                              << int(RegionState::Bootable) << "FF FF FF FF AA 99 55 66";
    QTest::newRow("invalidated") << QByteArray("\xFF\xFF\xFF\xFF\0\0\0\0", 8)
                                 << int(RegionState::Invalidated) << "FF FF FF FF 00 00 00 00";
    QTest::newRow("inside a factory image") << QByteArray("\x3C\x5A\x00\x11\x22\x33\x44\x55", 8)
                                            << int(RegionState::Unknown)
                                            << "3C 5A 00 11 22 33 44 55";
    // One bit away from each accepted head is not accepted.
    QTest::newRow("first byte not erased") << QByteArray("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8)
                                           << int(RegionState::Unknown) << "FE FF FF FF FF FF FF FF";
    QTest::newRow("word with one bit cleared")
        << QByteArray("\xFF\xFF\xFF\xFF\xAA\x99\x55\x64", 8) << int(RegionState::Unknown)
        << "FF FF FF FF AA 99 55 64";
    QTest::newRow("word half cleared") << QByteArray("\xFF\xFF\xFF\xFF\0\0\x55\x66", 8)
                                       << int(RegionState::Unknown) << "FF FF FF FF 00 00 55 66";
    QTest::newRow("last byte not erased") << QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8)
                                          << int(RegionState::Unknown) << "FF FF FF FF FF FF FF 7F";
    // The word first and the erased bytes after it is not an accepted head: the order of the two
    // halves matters.
    QTest::newRow("a factory image's own head, at the update region")
        << QByteArray("\xAA\x99\x55\x66\xFF\xFF\xFF\xFF", 8) << int(RegionState::Unknown)
        << "AA 99 55 66 FF FF FF FF";
}

void TestFirmwareFile::regionState()
{
    QFETCH(QByteArray, head);
    QFETCH(int, state);
    QFETCH(QString, text);
    // Each row gives exactly eight bytes, and headText writes all eight as upper-case two-digit
    // hex separated by spaces.
    QCOMPARE(int(firmware::regionStateOfHead(bytesOf(head))), state);
    QCOMPARE(firmware::headText(bytesOf(head)), text);
}

// Runs with a QCoreApplication only; the .moc include is needed for the Q_OBJECT class in this
// file.
QTEST_GUILESS_MAIN(TestFirmwareFile)
#include "tst_firmwarefile.moc"
