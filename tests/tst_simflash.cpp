// The simulated flash seen through the factory interface: geometry, contents of a new part,
// protection, erase and busy reads, programming, read and write limits, the image file and its
// persistence across two loads of the library.

#include "simsdk.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

namespace {

constexpr quint32 MiB = 1024 * 1024;
constexpr quint32 Sector = 64 * 1024;

QByteArray oneCamera(QJsonObject camera)
{
    camera.insert("serial", "KV-1001");
    return QJsonDocument(QJsonObject{{"usb", QJsonArray{camera}}}).toJson();
}

kv::Factory::IFactoryCamera* factoryOf(SimSdk& sim)
{
    return dynamic_cast<kv::Factory::IFactoryCamera*>(sim.usbCamera());
}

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
    return succeeded(flash->readFlashStatus()) ? flash->getFlashStatus() : -1;
}

// Reads any number of bytes in pieces of at most 104; empty when a read fails.
QByteArray readBytes(kv::Factory::IFactoryCamera* flash, quint32 address, quint32 length)
{
    QByteArray out;
    while (length > 0) {
        const auto n = static_cast<std::uint8_t>(std::min<quint32>(length, 104));
        if (!succeeded(flash->readFlash(n, address)))
            return QByteArray();
        std::uint8_t buffer[104];
        flash->getFlashReadData(buffer);
        out.append(reinterpret_cast<const char*>(buffer), n);
        address += n;
        length -= n;
    }
    return out;
}

bool write(kv::Factory::IFactoryCamera* flash, quint32 address, const QByteArray& data)
{
    return succeeded(flash->writeFlash(address, reinterpret_cast<const std::uint8_t*>(data.constData()),
                                       static_cast<std::uint8_t>(data.size())));
}

// Lifts the protection and erases one sector, then waits until the part is no longer busy.
void unlockAndErase(kv::Factory::IFactoryCamera* flash, int sector)
{
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    QVERIFY(succeeded(flash->flashCommand(2, sector)));
    for (int i = 0; i < 100 && (status(flash) & 1); ++i) {
    }
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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
    QVERIFY(!succeeded(flash->flashCommand(2, int(size / Sector))));
    QVERIFY(succeeded(flash->flashCommand(2, int(size / Sector) - 1)));
    QVERIFY(!succeeded(flash->flashCommand(2, -1)));
}

void TestSimFlash::newPart()
{
    SimSdk sim(oneCamera(QJsonObject{{"model", 0}}));
    auto* flash = factoryOf(sim);
    QCOMPARE(status(flash), 0x1C);   // protected from the start

    // The factory firmware: a valid image at the start of the lower half, not erased.
    const QByteArray lower = readBytes(flash, 0, MiB);
    QCOMPARE(lower.size(), int(MiB));
    QCOMPARE(lower.left(8), QByteArray("\xFF\xFF\xFF\xFF\xAA\x99\x55\x66", 8));
    QVERIFY(lower.mid(8).count('\xFF') < lower.size() / 64);
    // The update region is erased.
    QCOMPARE(readBytes(flash, MiB, MiB), QByteArray(int(MiB), '\xFF'));

    // Every new part holds the same factory firmware.
    SimSdk other(oneCamera(QJsonObject{{"model", 0}}));
    QCOMPARE(readBytes(factoryOf(other), 0, MiB), lower);
}

void TestSimFlash::protectionRegister_data()
{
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
    QCOMPARE(flash->getFlashStatus(), 0x1C);
    QVERIFY(succeeded(flash->readFlashStatus()));
    QCOMPARE(flash->getFlashStatus(), 0);
}

void TestSimFlash::busyAfterErase_data()
{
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
    QVERIFY(succeeded(flash->flashCommand(2, 20)));

    for (int i = 0; i < expectedBusy; ++i) {
        // While busy, neither erase nor program is accepted, and nothing changes.
        QVERIFY(!succeeded(flash->flashCommand(2, 21)));
        QVERIFY(!write(flash, 21 * Sector, QByteArray(4, '\0')));
        QCOMPARE(status(flash), 1);
    }
    QCOMPARE(status(flash), 0);
    QCOMPARE(status(flash), 0);
    QCOMPARE(readBytes(flash, 21 * Sector, 4), QByteArray(4, '\xFF'));
    QVERIFY(write(flash, 21 * Sector, QByteArray(4, '\0')));
    QCOMPARE(readBytes(flash, 21 * Sector, 4), QByteArray(4, '\0'));
}

void TestSimFlash::programmingOnlyClearsBits()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    auto* flash = factoryOf(sim);
    unlockAndErase(flash, 16);
    const quint32 address = MiB + 8;
    QVERIFY(write(flash, address, QByteArray("\xF0\x0F\xAA\x00", 4)));
    QCOMPARE(readBytes(flash, address, 4), QByteArray("\xF0\x0F\xAA\x00", 4));
    // Writing over programmed bytes ANDs them, as on a real part.
    QVERIFY(write(flash, address, QByteArray("\x3C\xFF\x55\xFF", 4)));
    QCOMPARE(readBytes(flash, address, 4), QByteArray("\x30\x0F\x00\x00", 4));
    // Only an erase brings the ones back.
    unlockAndErase(flash, 16);
    QCOMPARE(readBytes(flash, address, 4), QByteArray(4, '\xFF'));
}

void TestSimFlash::eraseTouchesOneSector()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    auto* flash = factoryOf(sim);
    const QByteArray lowerBefore = readBytes(flash, 0, 2 * Sector);
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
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
    QTest::addColumn<bool>("isWrite");
    QTest::addColumn<int>("length");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<bool>("accepted");

    const quint32 end = 2 * MiB;
    QTest::newRow("write 64") << true << 64 << MiB << true;
    QTest::newRow("write 65") << true << 65 << MiB << false;
    QTest::newRow("write 255") << true << 255 << MiB << false;
    QTest::newRow("write 0") << true << 0 << MiB << true;
    QTest::newRow("write to the last byte") << true << 4 << end - 4 << true;
    QTest::newRow("write past the end") << true << 4 << end - 3 << false;
    QTest::newRow("write at the end") << true << 1 << end << false;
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
    QVERIFY(succeeded(flash->flashCommand(1, 0xF0)));
    if (isWrite) {
        const QByteArray zeros(256, '\0');
        const QByteArray before = readBytes(flash, std::min(address, 2 * MiB - 256), 256);
        QCOMPARE(succeeded(flash->writeFlash(address, reinterpret_cast<const std::uint8_t*>(zeros.constData()),
                                             static_cast<std::uint8_t>(length))),
                 accepted);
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
    std::uint8_t buffer[120];
    std::memset(buffer, 0x5A, sizeof buffer);
    flash->getFlashReadData(buffer);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer), 8), QByteArray("\xFF\xFF\xFF\xFF\xAA\x99\x55\x66", 8));
    // 104 bytes are copied, no more.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer) + 104, 16), QByteArray(16, '\x5A'));

    // A refused read leaves the previous data in place.
    QVERIFY(!succeeded(flash->readFlash(105, MiB)));
    flash->getFlashReadData(buffer);
    QCOMPARE(buffer[4], std::uint8_t(0xAA));
    QVERIFY(succeeded(flash->readFlash(8, MiB)));
    flash->getFlashReadData(buffer);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer), 8), QByteArray(8, '\xFF'));
}

void TestSimFlash::unknownCommand()
{
    SimSdk sim(oneCamera(QJsonObject{}));
    auto* flash = factoryOf(sim);
    QVERIFY(!succeeded(flash->flashCommand(0, 0xF0)));
    QVERIFY(!succeeded(flash->flashCommand(3, 16)));
    QCOMPARE(status(flash), 0x1C);
}

void TestSimFlash::imageFileCreated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cams/kv.flash");
    SimSdk sim(oneCamera(QJsonObject{{"model", 4}, {"flash", QJsonObject{{"image", path}}}}));
    QVERIFY(sim.usbCamera());
    const QByteArray image = fileBytes(path);
    QCOMPARE(image.size(), int(8 * MiB));
    // The same contents as a new part in memory.
    SimSdk memory(oneCamera(QJsonObject{{"model", 4}}));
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
    unlockAndErase(flash, 16);
    QCOMPARE(fileBytes(path).mid(int(MiB), 12), QByteArray(12, '\xFF'));
}

void TestSimFlash::imagePersistsAcrossLoads()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kv.flash");
    const QByteArray scenario = oneCamera(QJsonObject{{"flash", QJsonObject{{"image", path}}}});
    const QByteArray data("persisted firmware bytes", 24);
    {
        SimSdk first(scenario);
        auto* flash = factoryOf(first);
        unlockAndErase(flash, 20);
        QVERIFY(write(flash, 20 * Sector + 8, data));
        QVERIFY(succeeded(flash->flashCommand(1, 0x0F)));
    }
    SimSdk second(scenario);
    auto* flash = factoryOf(second);
    QCOMPARE(readBytes(flash, 20 * Sector + 8, 24), data);
    QCOMPARE(readBytes(flash, 20 * Sector, 8), QByteArray(8, '\xFF'));
    // The register is not part of the image: a new load starts protected.
    QCOMPARE(status(flash), 0x1C);

    // Also within one run of the fixture: a second getGateway sees the same image.
    unlockAndErase(flash, 21);
    QVERIFY(write(flash, 21 * Sector, data));
    second.reload();
    QCOMPARE(readBytes(factoryOf(second), 21 * Sector, 24), data);
}

void TestSimFlash::existingImageIsUsed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kv.flash");
    QByteArray contents(int(2 * MiB), '\0');
    for (int i = 0; i < contents.size(); ++i)
        contents[i] = char(i * 7);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), qint64(contents.size()));
    file.close();

    SimSdk sim(oneCamera(QJsonObject{{"flash", QJsonObject{{"image", path}}}}));
    QCOMPARE(readBytes(factoryOf(sim), 0, 2 * MiB), contents);
}

QTEST_GUILESS_MAIN(TestSimFlash)
#include "tst_simflash.moc"
