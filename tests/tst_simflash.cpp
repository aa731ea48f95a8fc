// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated flash seen through the factory interface: geometry, contents of a new part,
// protection, erase and busy reads, programming, read and write limits, the image file and its
// persistence across two loads of the library.

#include "simsdk.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

namespace {

// Sizes are in bytes. The default part, and models 0, 2, 9 and -1, hold 2 MiB; models 3, 5 and 8
// hold 8 MiB.
constexpr quint32 MiB = 1024 * 1024;
// The erase unit: flashCommand(2, n) erases sector n, the bytes from n * Sector up to (n + 1) *
// Sector - 1. MiB / Sector is 16, so sector 16 starts the upper half of a 2 MiB part.
constexpr quint32 Sector = 64 * 1024;

// The camera object is taken by value, so adding the serial never touches the caller's object. It
// becomes the only entry of the "usb" array of the scenario.
QByteArray oneCamera(QJsonObject camera)
{
    camera.insert("serial", "KV-1001");
    return QJsonDocument(QJsonObject{{"usb", QJsonArray{camera}}}).toJson();
}

// The tests treat a null result as "no camera was loaded", as geometry checks with QVERIFY(flash).
kv::Factory::IFactoryCamera* factoryOf(SimSdk& sim)
{
    return kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
}

// The result is released exactly once whatever its status, so callers can pass a call straight in.
// A null result counts as a failure.
bool succeeded(kv::IResult* result)
{
    if (!result)
        return false;
    const bool ok = result->getStatus() == kv::ResultSuccess;
    result->release();
    return ok;
}

// One status read as the program makes it; -1 when the read fails.
int status(kv::Factory::IFactoryCamera* flash)
{
    // getFlashStatus is read only after a successful readFlashStatus, because it returns the value
    // of the last read (see statusIsTheLastRead).
    return succeeded(flash->readFlashStatus()) ? flash->getFlashStatus() : -1;
}

// Reads any number of bytes in pieces of at most 104; empty when a read fails.
QByteArray readBytes(kv::Factory::IFactoryCamera* flash, quint32 address, quint32 length)
{
    QByteArray out;
    while (length > 0) {
        // The min keeps n within 104, so the cast to uint8 never truncates. For a length of 250
        // the reads are 104, 104 and 42 bytes.
        const auto n = static_cast<std::uint8_t>(std::min<quint32>(length, 104));
        if (!succeeded(flash->readFlash(n, address)))
            return QByteArray();
        // The buffer holds 104 bytes because getFlashReadData copies 104 bytes however short the
        // read was (see readDataIsTheLastRead). Only the first n bytes are appended.
        std::uint8_t buffer[104];
        flash->getFlashReadData(buffer);
        out.append(reinterpret_cast<const char*>(buffer), n);
        address += n;
        length -= n;
    }
    return out;
}

// The length is cast to uint8, so callers keep data within the 64 bytes that the limits test shows
// is the largest write accepted.
bool write(kv::Factory::IFactoryCamera* flash, quint32 address, const QByteArray& data)
{
    return succeeded(flash->writeFlash(address, reinterpret_cast<const std::uint8_t*>(data.constData()),
                                       static_cast<std::uint8_t>(data.size())));
}

// Lifts the protection and erases one sector, then waits until the part is no longer busy.
void unlockAndErase(kv::Factory::IFactoryCamera* flash, int sector)
{
    // Command 1 writes the protection register. Writing 0xF0 lifts the protection, and the
    // register then reads 0.
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    // Command 2 erases the given sector. The part then reports busy, bit 0 of the status, for a
    // number of status reads.
    QVERIFY(succeeded(flash->flashCommand(2, sector)));
    // The loop body is empty because each status read is what counts the busy state down. A failed
    // read returns -1, which has bit 0 set, so failures keep polling until the cap of 100. A
    // QVERIFY failure leaves this helper only, but it is still recorded against the test.
    for (int i = 0; i < 100 && (status(flash) & 1); ++i) {
    }
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A missing file and an empty file both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate makes a shorter write replace the old contents entirely, as replacedImage relies on
    // when it puts 1000 bytes where 2 MiB were.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Reads the status until the part is no longer busy; the last status read, -1 when it stays busy.
int idleStatus(kv::Factory::IFactoryCamera* flash)
{
    // Twenty reads exceed the three busy reads that any scenario here configures.
    for (int i = 0; i < 20; ++i) {
        const int value = status(flash);
        if (value >= 0 && !(value & 1))
            return value;
    }
    return -1;
}

}   // namespace

// QTest runs each private slot as one test. Each xxx_data slot supplies rows, and every row runs
// the matching slot once, which builds its own SimSdk, so no state carries between rows.
class TestSimFlash : public QObject {
    Q_OBJECT
private slots:
    void geometry_data();
    void geometry();
    void newPart();
    void protectionRegister_data();
    void protectionRegister();
    void refusedWhileProtected();
    void statusIsTheLastRead();
    void busyAfterErase_data();
    void busyAfterErase();
    void programmingOnlyClearsBits();
    void eraseTouchesOneSector();
    void limits_data();
    void limits();
    void readDataIsTheLastRead();
    void unknownCommand();
    void imageFileCreated();
    void imageWriteThrough();
    void imagePersistsAcrossLoads();
    void existingImageIsUsed();
    void refusalsWhileProtectedOrBusy_data();
    void refusalsWhileProtectedOrBusy();
    void busyAfterProgram_data();
    void busyAfterProgram();
    void protectionAcrossLoads_data();
    void protectionAcrossLoads();
    void shortenedImage_data();
    void shortenedImage();
    void replacedImage();
};

void TestSimFlash::geometry_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<quint32>("size");
    QTest::newRow("model 0") << 0 << 2 * MiB;
    QTest::newRow("model 2") << 2 << 2 * MiB;
    QTest::newRow("model 3") << 3 << 8 * MiB;
    QTest::newRow("model 5") << 5 << 8 * MiB;
    QTest::newRow("model 8") << 8 << 8 * MiB;
    QTest::newRow("model 9") << 9 << 2 * MiB;
    // A model outside the listed ones gets the 2 MiB part.
    QTest::newRow("model -1") << -1 << 2 * MiB;
}

void TestSimFlash::geometry()
{
    QFETCH(int, model);
    QFETCH(quint32, size);
    SimSdk sim(oneCamera(QJsonObject{{"model", model}}));
    auto* flash = factoryOf(sim);
    QVERIFY(flash);

    // The last 104 bytes can be read, one more byte cannot.
    QVERIFY(succeeded(flash->readFlash(104, size - 104)));
    QVERIFY(!succeeded(flash->readFlash(104, size - 103)));
    QVERIFY(!succeeded(flash->readFlash(1, size)));
    // The last sector can be erased, the one after it does not exist.
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    // For 2 MiB there are 32 sectors, 0 to 31. The nonexistent sector is tried before the last
    // one, because a successful erase leaves the part busy, and a busy part also refuses erases.
    QVERIFY(!succeeded(flash->flashCommand(2, int(size / Sector))));
    QVERIFY(succeeded(flash->flashCommand(2, int(size / Sector) - 1)));
    QVERIFY(!succeeded(flash->flashCommand(2, -1)));
}

void TestSimFlash::newPart()
{
    SimSdk sim(oneCamera(QJsonObject{{"model", 0}}));
    auto* flash = factoryOf(sim);
    // 0x1C is the status a protected part reads; an unprotected, idle part reads 0.
    QCOMPARE(status(flash), 0x1C);   // protected from the start

    // The factory firmware: a valid image at the start of the lower half, not erased.
    const QByteArray lower = readBytes(flash, 0, MiB);
    QCOMPARE(lower.size(), int(MiB));
    QCOMPARE(lower.left(8), QByteArray("\xFF\xFF\xFF\xFF\xAA\x99\x55\x66", 8));
    // Fewer than 16384 of the remaining bytes (1 MiB / 64) may be 0xFF, so the lower half is not
    // mostly erased.
    QVERIFY(lower.mid(8).count('\xFF') < lower.size() / 64);
    // The update region is erased.
    QCOMPARE(readBytes(flash, MiB, MiB), QByteArray(int(MiB), '\xFF'));

    // Every new part holds the same factory firmware.
    SimSdk other(oneCamera(QJsonObject{{"model", 0}}));
    // A second, independent instance gives the same bytes, so the factory contents do not vary
    // between instances.
    QCOMPARE(readBytes(factoryOf(other), 0, MiB), lower);
}

void TestSimFlash::protectionRegister_data()
{
    // The value -1 in "first" means no earlier register write. Only 0xF0 (giving 0) and 0x0F
    // (giving 0x1C) are accepted. Any other value, including 0x1C itself, is refused and leaves
    // the register as it was.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("expected");

    QTest::newRow("unprotect") << -1 << 0xF0 << true << 0;
    QTest::newRow("protect again") << 0xF0 << 0x0F << true << 0x1C;
    QTest::newRow("protect when protected") << -1 << 0x0F << true << 0x1C;
    QTest::newRow("zero refused") << -1 << 0x00 << false << 0x1C;
    QTest::newRow("0xFF refused") << -1 << 0xFF << false << 0x1C;
    QTest::newRow("0x1C refused") << 0xF0 << 0x1C << false << 0;
}

void TestSimFlash::protectionRegister()
{
    QFETCH(int, first);
    QFETCH(int, value);
    QFETCH(bool, accepted);
    QFETCH(int, expected);

    // An empty camera object gives the default part, which holds 2 MiB, as limits_data and
    // existingImageIsUsed assume.
    SimSdk sim(oneCamera(QJsonObject{}));
    auto* flash = factoryOf(sim);
    if (first >= 0)
        QVERIFY(succeeded(flash->flashCommand(1, first)));
    QCOMPARE(succeeded(flash->flashCommand(1, value)), accepted);
    QCOMPARE(status(flash), expected);
}

void TestSimFlash::refusedWhileProtected()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    auto* flash = factoryOf(sim);
    // Sector 16 starts at MiB, so the refused erase and the refused write at MiB + 8 both fall
    // inside the 16 bytes read back.
    QVERIFY(!succeeded(flash->flashCommand(2, 16)));
    QVERIFY(!write(flash, MiB + 8, QByteArray(8, '\0')));
    QCOMPARE(readBytes(flash, MiB, 16), QByteArray(16, '\xFF'));
    QCOMPARE(status(flash), 0x1C);   // and nothing left it busy

    // Protected again after an unlock: refused again.
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    QVERIFY(succeeded(flash->flashCommand(1, 0x0F)));
    QVERIFY(!write(flash, MiB + 8, QByteArray(8, '\0')));
    QCOMPARE(readBytes(flash, MiB, 16), QByteArray(16, '\xFF'));
}

void TestSimFlash::statusIsTheLastRead()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    auto* flash = factoryOf(sim);
    QVERIFY(succeeded(flash->readFlashStatus()));
    QCOMPARE(flash->getFlashStatus(), 0x1C);
    // The protection changes, but getFlashStatus keeps the last value read.
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    // The register has changed to 0, but no status read has been made since.
    QCOMPARE(flash->getFlashStatus(), 0x1C);
    QVERIFY(succeeded(flash->readFlashStatus()));
    QCOMPARE(flash->getFlashStatus(), 0);
}

void TestSimFlash::busyAfterErase_data()
{
    // A null QJsonValue means the key is left out of the camera, and the default of two busy reads
    // applies.
    QTest::addColumn<QJsonValue>("busyReads");
    QTest::addColumn<int>("expectedBusy");
    QTest::newRow("default") << QJsonValue() << 2;
    QTest::newRow("none") << QJsonValue(0) << 0;
    QTest::newRow("one") << QJsonValue(1) << 1;
    QTest::newRow("five") << QJsonValue(5) << 5;
}

void TestSimFlash::busyAfterErase()
{
    QFETCH(QJsonValue, busyReads);
    QFETCH(int, expectedBusy);
    QJsonObject camera;
    if (!busyReads.isNull())
        camera.insert("busyReads", busyReads);
    SimSdk sim(oneCamera(camera));
    auto* flash = factoryOf(sim);
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    QCOMPARE(status(flash), 0);
    // Sector 20 is erased, and sector 21 is the probe. It is erased on a new part, so any write
    // that lands there shows as zeros.
    QVERIFY(succeeded(flash->flashCommand(2, 20)));

    for (int i = 0; i < expectedBusy; ++i) {
        // While busy, neither erase nor program is accepted, and nothing changes.
        QVERIFY(!succeeded(flash->flashCommand(2, 21)));
        QVERIFY(!write(flash, 21 * Sector, QByteArray(4, '\0')));
        // Each status read here consumes one busy read. With "none" the loop does not run, and the
        // part is idle right after the erase.
        QCOMPARE(status(flash), 1);
    }
    QCOMPARE(status(flash), 0);
    // A second idle read shows the part stays idle once the busy reads are used up.
    QCOMPARE(status(flash), 0);
    // The probe still holds 0xFF, so none of the writes refused while busy reached the flash.
    QCOMPARE(readBytes(flash, 21 * Sector, 4), QByteArray(4, '\xFF'));
    QVERIFY(write(flash, 21 * Sector, QByteArray(4, '\0')));
    QCOMPARE(readBytes(flash, 21 * Sector, 4), QByteArray(4, '\0'));
}

void TestSimFlash::programmingOnlyClearsBits()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    auto* flash = factoryOf(sim);
    // unlockAndErase waits for the part to go idle, so the write that follows is not refused as
    // busy.
    unlockAndErase(flash, 16);
    const quint32 address = MiB + 8;
    QVERIFY(write(flash, address, QByteArray("\xF0\x0F\xAA\x00", 4)));
    QCOMPARE(readBytes(flash, address, 4), QByteArray("\xF0\x0F\xAA\x00", 4));
    // Writing over programmed bytes ANDs them, as on a real part.
    QVERIFY(write(flash, address, QByteArray("\x3C\xFF\x55\xFF", 4)));
    // Byte by byte: 0xF0 & 0x3C = 0x30, 0x0F & 0xFF = 0x0F, 0xAA & 0x55 = 0x00, and 0x00 & 0xFF =
    // 0x00.
    QCOMPARE(readBytes(flash, address, 4), QByteArray("\x30\x0F\x00\x00", 4));
    // Only an erase brings the ones back.
    unlockAndErase(flash, 16);
    QCOMPARE(readBytes(flash, address, 4), QByteArray(4, '\xFF'));
}

void TestSimFlash::eraseTouchesOneSector()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    auto* flash = factoryOf(sim);
    // Sectors 0 and 1 hold factory firmware, which an erase of sector 17 must not reach.
    const QByteArray lowerBefore = readBytes(flash, 0, 2 * Sector);
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    // These two addresses bracket sector 17: the last four bytes of sector 16 and the first four
    // of sector 18. The second write is accepted right after the first because by default
    // programming never leaves the part busy (see busyAfterProgram).
    for (quint32 address : {17 * Sector - 4, 18 * Sector})
        QVERIFY(write(flash, address, QByteArray(4, '\0')));
    unlockAndErase(flash, 17);
    QCOMPARE(readBytes(flash, 17 * Sector - 4, 4), QByteArray(4, '\0'));
    QCOMPARE(readBytes(flash, 17 * Sector, Sector), QByteArray(int(Sector), '\xFF'));
    QCOMPARE(readBytes(flash, 18 * Sector, 4), QByteArray(4, '\0'));
    QCOMPARE(readBytes(flash, 0, 2 * Sector), lowerBefore);
}

void TestSimFlash::limits_data()
{
    // Writes are limited to 64 bytes and reads to 104. A write of 0 bytes is accepted.
    QTest::addColumn<bool>("isWrite");
    QTest::addColumn<int>("length");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<bool>("accepted");

    const quint32 end = 2 * MiB;
    QTest::newRow("write 64") << true << 64 << MiB << true;
    QTest::newRow("write 65") << true << 65 << MiB << false;
    QTest::newRow("write 255") << true << 255 << MiB << false;
    QTest::newRow("write 0") << true << 0 << MiB << true;
    // At end - 4, four bytes end on the last byte; from end - 3 they would run one byte past it.
    QTest::newRow("write to the last byte") << true << 4 << end - 4 << true;
    QTest::newRow("write past the end") << true << 4 << end - 3 << false;
    QTest::newRow("write at the end") << true << 1 << end << false;
    // Here address + length would wrap to 2 in 32-bit arithmetic. The row shows that such an
    // address is still refused.
    QTest::newRow("write far past the end") << true << 4 << 0xFFFFFFFEu << false;
    QTest::newRow("read 104") << false << 104 << 0u << true;
    QTest::newRow("read 105") << false << 105 << 0u << false;
    QTest::newRow("read 255") << false << 255 << 0u << false;
    QTest::newRow("read past the end") << false << 8 << end - 4 << false;
    QTest::newRow("read far past the end") << false << 8 << 0xFFFFFFFCu << false;
}

void TestSimFlash::limits()
{
    QFETCH(bool, isWrite);
    QFETCH(int, length);
    QFETCH(quint32, address);
    QFETCH(bool, accepted);

    SimSdk sim(oneCamera(QJsonObject{}));
    auto* flash = factoryOf(sim);
    // With the protection lifted, a refusal here can only come from the length or the address.
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    if (isWrite) {
        // 256 zero bytes give enough source for any length up to 255.
        const QByteArray zeros(256, '\0');
        // The min keeps the 256-byte window inside the part while still covering the write. For
        // address MiB the window is MiB to MiB + 255. For end - 3 or 0xFFFFFFFE it is the last 256
        // bytes of the part.
        const QByteArray before = readBytes(flash, std::min(address, 2 * MiB - 256), 256);
        QCOMPARE(succeeded(flash->writeFlash(address, reinterpret_cast<const std::uint8_t*>(zeros.constData()),
                                             static_cast<std::uint8_t>(length))),
                 accepted);
        // A refused write must leave the window unchanged; accepted writes are not checked here.
        if (!accepted)
            QCOMPARE(readBytes(flash, std::min(address, 2 * MiB - 256), 256), before);
    } else {
        QCOMPARE(succeeded(flash->readFlash(static_cast<std::uint8_t>(length), address)), accepted);
    }
}

void TestSimFlash::readDataIsTheLastRead()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    auto* flash = factoryOf(sim);
    QVERIFY(succeeded(flash->readFlash(16, 0)));
    // The 120-byte buffer is filled with 0x5A, so any byte copied past 104 would show.
    std::uint8_t buffer[120];
    std::memset(buffer, 0x5A, sizeof buffer);
    flash->getFlashReadData(buffer);
    // The first eight bytes at address 0 of a new part are the factory firmware's opening bytes
    // (see newPart).
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer), 8), QByteArray("\xFF\xFF\xFF\xFF\xAA\x99\x55\x66", 8));
    // 104 bytes are copied, no more.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer) + 104, 16), QByteArray(16, '\x5A'));

    // A refused read leaves the previous data in place.
    QVERIFY(!succeeded(flash->readFlash(105, MiB)));
    flash->getFlashReadData(buffer);
    // Byte 4 still holds the factory value from the read at address 0.
    QCOMPARE(buffer[4], std::uint8_t(0xAA));
    QVERIFY(succeeded(flash->readFlash(8, MiB)));
    flash->getFlashReadData(buffer);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer), 8), QByteArray(8, '\xFF'));
}

void TestSimFlash::unknownCommand()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    auto* flash = factoryOf(sim);
    // Commands 0 and 3 are refused. The unchanged 0x1C shows that command 0 with 0xF0 did not lift
    // the protection.
    QVERIFY(!succeeded(flash->flashCommand(0, 0xF0)));
    QVERIFY(!succeeded(flash->flashCommand(3, 16)));
    QCOMPARE(status(flash), 0x1C);
}

void TestSimFlash::imageFileCreated()
{
    QTemporaryDir dir;
    // The "cams" folder does not exist in the temporary directory; the test expects it and the
    // file to be created on load.
    const QString path = dir.filePath("cams/kv.flash");
    SimSdk sim(oneCamera(QJsonObject{{"model", 4}, {"flash", QJsonObject{{"image", path}}}}));
    QVERIFY(sim.usbCamera());
    const QByteArray image = fileBytes(path);
    // Model 4 gets an 8 MiB part, as the size of its image file shows.
    QCOMPARE(image.size(), int(8 * MiB));
    // The same contents as a new part in memory.
    SimSdk memory(oneCamera(QJsonObject{{"model", 4}}));
    // Only the lower half of an 8 MiB part holds the factory contents that a part in memory holds;
    // the upper 4 MiB is erased.
    QCOMPARE(image.left(int(4 * MiB)), readBytes(factoryOf(memory), 0, 4 * MiB));
    QCOMPARE(image.mid(int(4 * MiB)), QByteArray(int(4 * MiB), '\xFF'));
}

void TestSimFlash::imageWriteThrough()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kv.flash");
    SimSdk sim(oneCamera(QJsonObject{{"flash", QJsonObject{{"image", path}}}}));
    auto* flash = factoryOf(sim);
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    QVERIFY(write(flash, MiB + 8, QByteArray("\xAA\x99\x55\x66", 4)));
    // In the file at once, while the gateway still lives.
    QCOMPARE(fileBytes(path).mid(int(MiB), 12), QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xAA\x99\x55\x66", 12));
    // The erase reaches the file just as immediately as the write did.
    unlockAndErase(flash, 16);
    QCOMPARE(fileBytes(path).mid(int(MiB), 12), QByteArray(12, '\xFF'));
}

void TestSimFlash::imagePersistsAcrossLoads()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kv.flash");
    const QByteArray scenario = oneCamera(QJsonObject{{"flash", QJsonObject{{"image", path}}}});
    // The length of 24 is given explicitly, so the array holds exactly the characters of the text.
    const QByteArray data("persisted firmware bytes", 24);
    {
        SimSdk first(scenario);
        auto* flash = factoryOf(first);
        unlockAndErase(flash, 20);
        QVERIFY(write(flash, 20 * Sector + 8, data));
        // Protection is restored before the first SimSdk goes out of scope; the second load checks
        // that it starts with it.
        QVERIFY(succeeded(flash->flashCommand(1, 0x0F)));
    }
    SimSdk second(scenario);
    auto* flash = factoryOf(second);
    QCOMPARE(readBytes(flash, 20 * Sector + 8, 24), data);
    // The bytes of sector 20 before offset 8 were never programmed, so they stay erased in the
    // file.
    QCOMPARE(readBytes(flash, 20 * Sector, 8), QByteArray(8, '\xFF'));
    // The protection restored before the end is what the next load starts with.
    QCOMPARE(status(flash), 0x1C);

    // Also within one run of the fixture: a second getGateway sees the same image.
    unlockAndErase(flash, 21);
    QVERIFY(write(flash, 21 * Sector, data));
    // After reload the factory interface is fetched anew from the reloaded camera.
    second.reload();
    QCOMPARE(readBytes(factoryOf(second), 21 * Sector, 24), data);
}

void TestSimFlash::existingImageIsUsed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kv.flash");
    QByteArray contents(int(2 * MiB), '\0');
    // The pattern i * 7, kept to a char, runs through all 256 byte values in every 256 bytes, so
    // contents that were shifted or partly replaced would not match.
    for (int i = 0; i < contents.size(); ++i)
        contents[i] = char(i * 7);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), qint64(contents.size()));
    file.close();

    SimSdk sim(oneCamera(QJsonObject{{"flash", QJsonObject{{"image", path}}}}));
    // A 2 MiB file, the size of the default part, is used as it stands, and no factory contents
    // are written over it.
    QCOMPARE(readBytes(factoryOf(sim), 0, 2 * MiB), contents);
}

void TestSimFlash::refusalsWhileProtectedOrBusy_data()
{
    // A silent part reports success for an erase or program refused for protection or busy, yet
    // changes nothing. While busy it also ignores a status write, though it reports success. An
    // erase of a nonexistent sector still fails on a silent part.
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("state");       // protected, busy (after an erase) or idle
    QTest::addColumn<QString>("operation");   // erase 17, program 18, protect, erase 32
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("takesEffect");

    QTest::newRow("erase while protected is refused") << false << "protected"
                                                      << "erase 17" << false << false;
    QTest::newRow("erase while protected is silently ignored") << true << "protected"
                                                               << "erase 17" << true << false;
    QTest::newRow("program while protected is refused") << false << "protected"
                                                        << "program 18" << false << false;
    QTest::newRow("program while protected is silently ignored") << true << "protected"
                                                                 << "program 18" << true << false;
    QTest::newRow("erase while busy is refused") << false << "busy"
                                                 << "erase 17" << false << false;
    QTest::newRow("erase while busy is silently ignored") << true << "busy"
                                                          << "erase 17" << true << false;
    QTest::newRow("program while busy is refused") << false << "busy"
                                                   << "program 18" << false << false;
    QTest::newRow("program while busy is silently ignored") << true << "busy"
                                                            << "program 18" << true << false;
    QTest::newRow("status write while busy takes effect") << false << "busy"
                                                          << "protect" << true << true;
    QTest::newRow("status write while busy is silently ignored") << true << "busy"
                                                                 << "protect" << true << false;
    QTest::newRow("silent part: status write when idle") << true << "idle"
                                                         << "protect" << true << true;
    QTest::newRow("silent part: erase when idle") << true << "idle"
                                                  << "erase 17" << true << true;
    QTest::newRow("silent part: program when idle") << true << "idle"
                                                    << "program 18" << true << true;
    QTest::newRow("silent part: a sector that does not exist") << true << "protected"
                                                               << "erase 32" << false << false;
}

void TestSimFlash::refusalsWhileProtectedOrBusy()
{
    QFETCH(bool, silent);
    QFETCH(QString, state);
    QFETCH(QString, operation);
    QFETCH(bool, accepted);
    QFETCH(bool, takesEffect);

    // Three busy reads keep the part busy through the operation under test, and idleStatus then
    // waits them out.
    SimSdk sim(oneCamera(QJsonObject{{"silentRefusals", silent}, {"busyReads", 3}}));
    auto* flash = factoryOf(sim);
    // Programmed bytes at the start of sector 17, an erased sector 18.
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    // The first four bytes of sector 17 are zeroed, so an erase of sector 17 shows as 0xFF. Sector
    // 18 is still erased, so a program there shows as zeros.
    QVERIFY(write(flash, 17 * Sector, QByteArray(4, '\0')));
    if (state == "protected")
        QVERIFY(succeeded(flash->flashCommand(1, 0x0F)));
    else if (state == "busy")
        QVERIFY(succeeded(flash->flashCommand(2, 20)));
    const int protectionBefore = state == "protected" ? 0x1C : 0;

    bool ok = false;
    if (operation == "erase 17")
        ok = succeeded(flash->flashCommand(2, 17));
    else if (operation == "erase 32")
        ok = succeeded(flash->flashCommand(2, 32));
    else if (operation == "program 18")
        ok = write(flash, 18 * Sector, QByteArray(4, '\0'));
    else if (operation == "protect")
        ok = succeeded(flash->flashCommand(1, 0x0F));
    QCOMPARE(ok, accepted);

    // A command that did nothing leaves a protected part idle.
    if (state == "protected")
        QCOMPARE(status(flash), 0x1C);
    const int idle = idleStatus(flash);
    if (operation == "protect")
        QCOMPARE(idle, takesEffect ? 0x1C : protectionBefore);
    else
        QCOMPARE(idle, protectionBefore);
    QCOMPARE(readBytes(flash, 17 * Sector, 4),
             QByteArray(4, operation == "erase 17" && takesEffect ? '\xFF' : '\0'));
    QCOMPARE(readBytes(flash, 18 * Sector, 4),
             QByteArray(4, operation == "program 18" && takesEffect ? '\0' : '\xFF'));
    // Sector 20 was already erased, so this only confirms that nothing wrote into it.
    QCOMPARE(readBytes(flash, 20 * Sector, 4), QByteArray(4, '\xFF'));
}

void TestSimFlash::busyAfterProgram_data()
{
    QTest::addColumn<QJsonObject>("camera");
    QTest::addColumn<int>("expectedBusy");
    QTest::addColumn<bool>("silent");

    // Without programBusyReads, programming never leaves the part busy.
    QTest::newRow("default: never busy") << QJsonObject{} << 0 << false;
    QTest::newRow("none") << QJsonObject{{"programBusyReads", 0}} << 0 << false;
    QTest::newRow("one") << QJsonObject{{"programBusyReads", 1}} << 1 << false;
    QTest::newRow("three") << QJsonObject{{"programBusyReads", 3}} << 3 << false;
    QTest::newRow("three, silent part") << QJsonObject{{"programBusyReads", 3}, {"silentRefusals", true}} << 3 << true;
}

void TestSimFlash::busyAfterProgram()
{
    QFETCH(QJsonObject, camera);
    QFETCH(int, expectedBusy);
    QFETCH(bool, silent);

    // A single busy read keeps the erase wait short; unlockAndErase waits for idle whatever the
    // count.
    camera.insert("busyReads", 1);
    SimSdk sim(oneCamera(camera));
    auto* flash = factoryOf(sim);
    unlockAndErase(flash, 20);
    QCOMPARE(status(flash), 0);

    // Writing no bytes programs nothing and leaves the part idle.
    QVERIFY(write(flash, 20 * Sector, QByteArray()));
    QCOMPARE(status(flash), 0);

    QVERIFY(write(flash, 20 * Sector, QByteArray("\x0F\x0F", 2)));
    for (int i = 0; i < expectedBusy; ++i) {
        // While busy the next program is refused (or ignored) and changes nothing.
        QCOMPARE(write(flash, 20 * Sector + 2, QByteArray(2, '\0')), silent);
        QCOMPARE(status(flash), 1);
    }
    QCOMPARE(status(flash), 0);
    QCOMPARE(readBytes(flash, 20 * Sector, 4), QByteArray("\x0F\x0F\xFF\xFF", 4));
    QVERIFY(write(flash, 20 * Sector + 2, QByteArray(2, '\0')));
    QCOMPARE(readBytes(flash, 20 * Sector, 4), QByteArray("\x0F\x0F\0\0", 4));
}

void TestSimFlash::protectionAcrossLoads_data()
{
    QTest::addColumn<bool>("image");
    // Rows with "image" false keep the flash in memory only, and no status file is written for
    // them.
    QTest::addColumn<bool>("unlock");      // the first load lifts the protection and ends
    QTest::addColumn<QString>("change");   // done to the files between the two loads
    QTest::addColumn<int>("expected");     // the status the second load starts with, -1: refused
    QTest::addColumn<QString>("problem");

    QTest::newRow("in memory, left unprotected") << false << true << "" << 0x1C << "";
    QTest::newRow("image, left unprotected") << true << true << "" << 0 << "";
    QTest::newRow("image, left protected") << true << false << "" << 0x1C << "";
    QTest::newRow("status file removed") << true << true << "remove status" << 0x1C << "";
    QTest::newRow("status file says unprotected") << true << false << "status 0x00" << 0 << "";
    QTest::newRow("status file in decimal") << true << false << "status 28" << 0x1C << "";
    // Bit 0, the busy bit, is not restored from the file: 0x1D comes back as 0x1C.
    QTest::newRow("stored busy bit is dropped") << true << true << "status 0x1D" << 0x1C << "";
    // When the image is created anew, the status file's 0x00 is not applied, and the new part is
    // protected.
    QTest::newRow("image removed: a new part is protected") << true << true << "remove image" << 0x1C << "";
    QTest::newRow("status file holds a word") << true << true << "status open" << -1 << "status file";
    // A value above 0xFF, a word, an empty file or a folder in place of the file makes the next
    // load fail. The failure leaves one message and no camera.
    QTest::newRow("status file value too large") << true << true << "status 0x100" << -1 << "status file";
    QTest::newRow("status file empty") << true << true << "status " << -1 << "status file";
    QTest::newRow("status file is a folder") << true << true << "status folder" << -1 << "status file";
}

void TestSimFlash::protectionAcrossLoads()
{
    QFETCH(bool, image);
    QFETCH(bool, unlock);
    QFETCH(QString, change);
    QFETCH(int, expected);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString path = dir.filePath("kv.flash");
    // The status file sits next to the image, under the image's name followed by ".status".
    const QString statusPath = path + ".status";
    SimSdk sim(oneCamera(image ? QJsonObject{{"flash", QJsonObject{{"image", path}}}} : QJsonObject{}));
    auto* flash = factoryOf(sim);
    QCOMPARE(status(flash), 0x1C);
    if (unlock)
        QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    // Unloading is what writes the status file checked below.
    sim.unload();
    if (image) {
        // The status file says what the register held at the end, in hexadecimal.
        QCOMPARE(fileBytes(statusPath).trimmed(), QByteArray(unlock ? "0x00" : "0x1C"));
    } else {
        QVERIFY(!QFile::exists(statusPath));
    }

    if (change == "remove status") {
        QVERIFY(QFile::remove(statusPath));
    } else if (change == "remove image") {
        QVERIFY(QFile::remove(path));
    } else if (change == "status folder") {
        QVERIFY(QFile::remove(statusPath));
        QVERIFY(QDir(dir.path()).mkdir("kv.flash.status"));
    } else if (change.startsWith("status ")) {
        // mid(7) drops "status ", so the row "status " writes an empty value followed by a
        // newline.
        writeFile(statusPath, change.mid(7).toUtf8() + '\n');
    }

    sim.reload();
    if (expected < 0) {
        QCOMPARE(sim.loadMessages().size(), 1);
        QVERIFY2(sim.loadMessages().first().contains("usb[0].flash.image: "), qPrintable(sim.loadMessages().first()));
        QVERIFY2(sim.loadMessages().first().contains(problem), qPrintable(sim.loadMessages().first()));
        QCOMPARE(sim.usbCamera(), nullptr);
        return;
    }
    QVERIFY(sim.loadMessages().isEmpty());
    flash = factoryOf(sim);
    QCOMPARE(status(flash), expected);
    // The protection of the new load is the real one: it decides whether an erase is accepted.
    QCOMPARE(succeeded(flash->flashCommand(2, 16)), expected == 0);
}

void TestSimFlash::shortenedImage_data()
{
    QTest::addColumn<qint64>("cutTo");
    QTest::addColumn<QString>("operation");   // read, erase or program
    QTest::addColumn<quint32>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("accepted");

    // The cut falls at 1 MiB, the end of sector 15.
    const qint64 half = MiB;
    QTest::newRow("read below the cut") << half << "read" << 0u << 104 << true;
    QTest::newRow("read beyond the cut") << half << "read" << MiB + 8 << 104 << false;
    QTest::newRow("read across the cut") << half << "read" << MiB - 50 << 104 << false;
    QTest::newRow("read from an emptied file") << qint64(0) << "read" << 0u << 8 << false;
    // Here 16 * Sector - 64 is MiB - 64, so the 64 bytes end exactly at the cut and are accepted.
    QTest::newRow("program below the cut") << half << "program" << 16 * Sector - 64 << 64 << true;
    QTest::newRow("program beyond the cut") << half << "program" << MiB + 8 << 64 << false;
    QTest::newRow("program across the cut") << half << "program" << MiB - 32 << 64 << false;
    QTest::newRow("erase beyond the cut") << half << "erase" << 20 * Sector << 0 << false;
    // In this row and the next the sector lies wholly within what the file still holds, yet the
    // erase is refused. A read below the cut, by contrast, is accepted.
    QTest::newRow("erase below the cut of a shortened file") << half << "erase" << 2 * Sector << 0 << false;
    QTest::newRow("erase in a file cut by one byte") << qint64(2 * MiB - 1) << "erase" << 20 * Sector << 0 << false;
}

void TestSimFlash::shortenedImage()
{
    QFETCH(qint64, cutTo);
    QFETCH(QString, operation);
    QFETCH(quint32, address);
    QFETCH(int, length);
    QFETCH(bool, accepted);

    QTemporaryDir dir;
    const QString path = dir.filePath("kv.flash");
    // With no busy reads after an erase, no row can leave the part busy for the status check at
    // the end.
    SimSdk sim(oneCamera(QJsonObject{{"flash", QJsonObject{{"image", path}}}, {"busyReads", 0}}));
    auto* flash = factoryOf(sim);
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    // The contents are taken after the unlock but before the cut, so they serve both as the
    // expected read data and as the base for the final comparison.
    const QByteArray before = fileBytes(path);
    // Someone cuts the image file while the simulator has it open.
    QVERIFY(QFile::resize(path, cutTo));

    bool ok = false;
    if (operation == "read") {
        ok = succeeded(flash->readFlash(std::uint8_t(length), address));
        if (ok) {
            std::uint8_t data[104];
            flash->getFlashReadData(data);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(data), length), before.mid(int(address), length));
        }
    } else if (operation == "program") {
        ok = write(flash, address, QByteArray(length, '\0'));
    } else {
        // An address divided by Sector gives the index of the sector that holds it, for example 20
        // * Sector gives 20.
        ok = succeeded(flash->flashCommand(2, int(address / Sector)));
    }
    QCOMPARE(ok, accepted);
    // The file is never grown back, and what it still holds changed only where a program was
    // accepted.
    const QByteArray after = fileBytes(path);
    QCOMPARE(after.size(), int(cutTo));
    // The expected file is the part that remains after the cut. Only a program that was accepted
    // zeroes its bytes in it.
    QByteArray expected = before.left(int(cutTo));
    if (accepted && operation == "program")
        expected.replace(int(address), length, QByteArray(length, '\0'));
    QVERIFY(after == expected);
    // The simulator goes on answering.
    QCOMPARE(status(flash), 0);
}

void TestSimFlash::replacedImage()
{
#ifdef Q_OS_WIN
    QSKIP("Windows refuses to remove or replace a file that another handle holds open: the image "
          "of a loaded camera cannot be replaced there");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath("kv.flash");
    const QByteArray scenario = oneCamera(QJsonObject{{"flash", QJsonObject{{"image", path}}}});
    SimSdk sim(scenario);
    auto* flash = factoryOf(sim);
    // These are the first 104 bytes of the factory contents, read through the camera before its
    // file is replaced.
    const QByteArray factory = readBytes(flash, 0, 104);

    // Another file of the right size takes the image's place: the loaded camera keeps the flash
    // it opened, the next load takes the new file.
    const QString other = dir.filePath("other.flash");
    writeFile(other, QByteArray(int(2 * MiB), '\x5A'));
    QVERIFY(QFile::remove(path));
    // The path now names a different file. The camera keeps the file it opened on load.
    QVERIFY(QFile::rename(other, path));
    // Reads still return the factory bytes, not 0x5A.
    QCOMPARE(readBytes(flash, 0, 104), factory);
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    QVERIFY(write(flash, 8, QByteArray(4, '\0')));
    // The write went to the file the camera opened; the new file at the path is still all 0x5A.
    QCOMPARE(fileBytes(path), QByteArray(int(2 * MiB), '\x5A'));

    // And a short file in its place is refused at the next load, without harm.
    writeFile(path, QByteArray(1000, '\x5A'));
    sim.reload();
    QCOMPARE(sim.usbCamera(), nullptr);
    QCOMPARE(sim.loadMessages().size(), 1);
}

// The tests run without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestSimFlash)
#include "tst_simflash.moc"
