// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a firmware file: the size limit of the camera's update region, the header and model
// checks, the refusal texts, files from the application's resources, and the image it hands on.
// The camera is a simulated one; nothing here touches its flash.

#include "bitgen.h"
#include "firmwarecontroller.h"
#include "simsdk.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

constexpr int OneMiB = 0x100000;
constexpr int FourMiB = 0x400000;
const QByteArray SyncWord("\xAA\x99\x55\x66", 4);

QJsonObject scenarioWithModel(int model)
{
    return QJsonObject{{"usb", QJsonArray{QJsonObject{{"serial", "FW-1"}, {"model", model}}}}};
}

QByteArray bitFile(int model, bitgen::HeaderStyle style, int fileSize)
{
    bitgen::Bitstream bitstream;
    bitstream.designName = bitgen::designName(style, model);
    bitstream.seed = static_cast<std::uint32_t>(fileSize);
    bitstream.configurationBytes =
        bitgen::configurationBytesForFileSize(bitstream, static_cast<std::size_t>(fileSize));
    const std::vector<std::uint8_t> bytes = bitgen::generate(bitstream);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

QByteArray bitFile(int model, int fileSize = 5000)
{
    return bitFile(model, bitgen::HeaderStyle::Current, fileSize);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// True when the image holds exactly the file, followed by zeros up to the region's end.
bool holdsFile(const FirmwareImage& image, const QByteArray& file, int regionSize)
{
    const auto* data = reinterpret_cast<const char*>(image.data.get());
    if (image.length != file.size() || QByteArray::fromRawData(data, file.size()) != file)
        return false;
    return std::all_of(data + file.size(), data + regionSize, [](char byte) { return byte == 0; });
}

} // namespace

class TestFirmwareLoader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void load_data();
    void load();
    void noCamera();
    void missingFile();
    void notOrdinaryFiles_data();
    void notOrdinaryFiles();
    void resources_data();
    void resources();
    void bytesAfterTheFileAreZero();
};

void TestFirmwareLoader::initTestCase()
{
    QVERIFY(QResource::registerResource(QStringLiteral(FIRMWARE_TEST_RESOURCES)));
}

void TestFirmwareLoader::load_data()
{
    QTest::addColumn<int>("cameraModel");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");       // empty: accepted

    const QString tooLarge =
        QStringLiteral("Invalid firmware file - file size exceeds the expected size.");
    const QString noHeader = QStringLiteral("Invalid firmware file - file contains no header");

    QTest::newRow("model 0, exactly 1 MiB") << 0 << bitFile(0, OneMiB) << QString();
    QTest::newRow("model 0, 1 MiB and one byte") << 0 << bitFile(0, OneMiB + 1) << tooLarge;
    QTest::newRow("model 4, exactly 4 MiB") << 4 << bitFile(4, FourMiB) << QString();
    QTest::newRow("model 4, 4 MiB and one byte") << 4 << bitFile(4, FourMiB + 1) << tooLarge;
    QTest::newRow("2 MiB file for a camera with a 1 MiB region")
        << 0 << bitFile(0, 2 * OneMiB) << tooLarge;
    QTest::newRow("model 7 camera takes 4 MiB") << 7 << bitFile(7, FourMiB) << QString();
    QTest::newRow("older tools, model 0")
        << 0 << bitFile(0, bitgen::HeaderStyle::Legacy, 4000) << QString();
    QTest::newRow("older tools, model 4")
        << 4 << bitFile(4, bitgen::HeaderStyle::Legacy, 4000) << QString();

    QTest::newRow("no UserID") << 0 << bitFile(0, bitgen::HeaderStyle::NoUserId, 4000)
                               << noHeader;
    QByteArray lateSemicolon(300, 'x');
    lateSemicolon.replace(127, 17, ";UserID=FFFFFFFF;");
    QTest::newRow("first semicolon at byte 127") << 0 << lateSemicolon << noHeader;
    QByteArray lateUserId(300, 'x');
    lateUserId.replace(19, 1, ";");
    lateUserId.replace(130, 16, "UserID=FFFFFFFF;");
    QTest::newRow("UserID at byte 130") << 0 << lateUserId << noHeader;
    QTest::newRow("empty file") << 0 << QByteArray() << noHeader;

    QTest::newRow("model 4 file on a model 0 camera")
        << 0 << bitFile(4) << firmware::brandMessage(4);
    QTest::newRow("model 0 file on a model 4 camera")
        << 4 << bitFile(0) << firmware::brandMessage(0);
    QTest::newRow("model 7 file on a model 0 camera")
        << 0 << bitFile(7) << firmware::brandMessage(7);
    QTest::newRow("model 7 file on a model 4 camera")
        << 4 << bitFile(7) << firmware::brandMessage(7);
    QTest::newRow("model 7 file on a model 7 camera") << 7 << bitFile(7) << QString();
    // FFFF in the file reads as model 0, so a camera that reports 0xFFFF matches no file.
    QTest::newRow("camera reports 0xFFFF")
        << 0xFFFF << bitFile(0) << firmware::brandMessage(0);
    // The synchronisation word first, so that the header scan runs past the end of the file.
    QTest::newRow("short file: the code comes from zeros after it")
        << 0 << SyncWord + QByteArray("x;UserID=0X00000") << QString();
    // The data after the synchronisation word must fit the region chosen by the model code, from
    // its start + 8.
    const QString noFit = QStringLiteral(
        "Invalid firmware file - the configuration data does not fit the camera's flash.");
    QByteArray fits = SyncWord + QByteArray(";UserID=0XFFFF0004;");
    fits.append(QByteArray(FourMiB - 4 - fits.size(), '\x5A'));
    QTest::newRow("model 4: data up to the flash's last byte") << 4 << fits << QString();
    QTest::newRow("model 4: data one byte too long") << 4 << fits + 'x' << noFit;
    QTest::newRow("the same data on a 1 MiB camera")
        << 0 << SyncWord + QByteArray(";UserID=0XFFFFFFFF;") + QByteArray(OneMiB - 26, 'x')
        << noFit;
    // A word as the last bytes would be programmed as a valid word over nothing.
    QTest::newRow("short file for model 4, nothing after the word")
        << 4 << QByteArray("a;UserID=0XFFFF0004") + SyncWord
        << QStringLiteral(
               "Invalid firmware file - no configuration data after the synchronisation word");
    QTest::newRow("short file for model 4")
        << 4 << QByteArray("a;UserID=0XFFFF0004") + SyncWord + 'x' << QString();
}

void TestFirmwareLoader::load()
{
    QFETCH(int, cameraModel);
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);

    SimSdk sim(scenarioWithModel(cameraModel));
    auto* camera = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    QVERIFY(camera);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.bit"));
    QVERIFY(writeFile(path, file));

    FirmwareController controller;
    controller.setCamera(camera);
    controller.setFileName(path.toStdString());
    QSignalSpy messages(&controller, &FirmwareController::message);
    QVERIFY(messages.isValid());
    sim.clearTrace();

    const FirmwareImage image = controller.loadFirmwareFile(cameraModel);

    if (expected.isEmpty()) {
        QVERIFY2(messages.isEmpty(), messages.isEmpty() ? "" : qPrintable(messages.first().first().toString()));
        QVERIFY(image.data);
        QCOMPARE(image.offset, 0);
        // The whole file, header included, and zeros after it.
        QVERIFY(holdsFile(image, file, controller.flashGeometry().imageSize));
    } else {
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), expected);
        QVERIFY(!image.data);
        QCOMPARE(image.length, 0);
        QCOMPARE(image.offset, 0);
    }
    // The loader is given the model code: it makes no call on the camera at all.
    QCOMPARE(sim.trace(), QStringList());
    QCOMPARE(controller.flashGeometry().imageSize, cameraModel >= 3 && cameraModel <= 8 ? FourMiB : OneMiB);
}

void TestFirmwareLoader::noCamera()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.bit"));
    QVERIFY(writeFile(path, bitFile(0)));
    FirmwareController controller;
    controller.setFileName(path.toStdString());
    QSignalSpy messages(&controller, &FirmwareController::message);
    QVERIFY(messages.isValid());

    const FirmwareImage image = controller.loadFirmwareFile(0);
    QVERIFY(!image.data);
    QCOMPARE(image.length, 0);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("No camera selected"));
}

void TestFirmwareLoader::missingFile()
{
    SimSdk sim(scenarioWithModel(0));
    auto* camera = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    QVERIFY(camera);
    QTemporaryDir dir;
    FirmwareController controller;
    controller.setCamera(camera);
    controller.setFileName(dir.filePath(QStringLiteral("gone.bit")).toStdString());
    QSignalSpy messages(&controller, &FirmwareController::message);
    QVERIFY(messages.isValid());

    const FirmwareImage image = controller.loadFirmwareFile(0);
    QVERIFY(!image.data);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Could not open firmware file."));
}

void TestFirmwareLoader::notOrdinaryFiles_data()
{
    QTest::addColumn<QString>("path");   // "<dir>" stands for a temporary folder

    QTest::newRow("a folder") << "<dir>";
#ifdef Q_OS_UNIX
    // Opening a named pipe for reading waits for a writer; none will come, and the loader must
    // not wait.
    QTest::newRow("a named pipe without a writer") << "<dir>/pipe.bit";
    QTest::newRow("a device that never ends") << "/dev/zero";
#endif
}

void TestFirmwareLoader::notOrdinaryFiles()
{
    QFETCH(QString, path);

    QTemporaryDir dir;
    path.replace(QStringLiteral("<dir>"), dir.path());
#ifdef Q_OS_UNIX
    if (path.endsWith(QLatin1String("pipe.bit")))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    SimSdk sim(scenarioWithModel(0));
    auto* camera = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    QVERIFY(camera);
    FirmwareController controller;
    controller.setCamera(camera);
    controller.setFileName(path.toStdString());
    QSignalSpy messages(&controller, &FirmwareController::message);
    QVERIFY(messages.isValid());

    const FirmwareImage image = controller.loadFirmwareFile(0);
    QVERIFY(!image.data);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Could not open firmware file."));
}

void TestFirmwareLoader::resources_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("cameraModel");
    QTest::addColumn<QString>("expected");

    QTest::newRow("model 4 file") << ":/firmware/model4.bit" << 4 << QString();
    QTest::newRow("model 4 file on a model 0 camera")
        << ":/firmware/model4.bit" << 0 << firmware::brandMessage(4);
    QTest::newRow("larger than the region")
        << ":/firmware/model0-oversize.bit" << 0
        << "Invalid firmware file - file size exceeds the expected size.";
    QTest::newRow("no such resource") << ":/firmware/missing.bit" << 0
                                      << "Failed to open firmware file";
}

void TestFirmwareLoader::resources()
{
    QFETCH(QString, path);
    QFETCH(int, cameraModel);
    QFETCH(QString, expected);

    SimSdk sim(scenarioWithModel(cameraModel));
    auto* camera = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    QVERIFY(camera);
    FirmwareController controller;
    controller.setCamera(camera);
    controller.setFileName(path.toStdString());
    QSignalSpy messages(&controller, &FirmwareController::message);
    QVERIFY(messages.isValid());

    const FirmwareImage image = controller.loadFirmwareFile(cameraModel);
    if (expected.isEmpty()) {
        QFile resource(path);
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(messages.count(), 0);
        QVERIFY(holdsFile(image, resource.readAll(), controller.flashGeometry().imageSize));
    } else {
        QVERIFY(!image.data);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), expected);
    }
}

void TestFirmwareLoader::bytesAfterTheFileAreZero()
{
    // A second load often gets memory that the first one used; none of the first file may show
    // through after the end of the second.
    SimSdk sim(scenarioWithModel(0));
    auto* camera = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    QVERIFY(camera);
    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("large.bit"));
    const QString small = dir.filePath(QStringLiteral("small.bit"));
    const QByteArray smallFile = bitFile(0, 300);
    QVERIFY(writeFile(large, bitFile(0, OneMiB)));
    QVERIFY(writeFile(small, smallFile));
    FirmwareController controller;
    controller.setCamera(camera);

    for (int round = 0; round < 3; ++round) {
        controller.setFileName(large.toStdString());
        QVERIFY(controller.loadFirmwareFile(0).data);
        controller.setFileName(small.toStdString());
        const FirmwareImage image = controller.loadFirmwareFile(0);
        QVERIFY(image.data);
        QVERIFY(holdsFile(image, smallFile, OneMiB));
    }
}

QTEST_GUILESS_MAIN(TestFirmwareLoader)
#include "tst_firmwareloader.moc"
