// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a firmware file: the size limit of the camera's update region, the header and model
// checks, the refusal texts, files from the application's resources, and the image it hands on.
// The loader takes the camera's model code and talks to no camera.

#include "bitgen.h"
#include "firmware/firmwareimage.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

constexpr int OneMiB = 0x100000;
constexpr int FourMiB = 0x400000;
const QByteArray SyncWord("\xAA\x99\x55\x66", 4);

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

}   // namespace

class TestFirmwareLoader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void load_data();
    void load();
    void readOnce();
    void backups_data();
    void backups();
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
    QTest::addColumn<QString>("expected");   // empty: accepted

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

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.bit"));
    QVERIFY(writeFile(path, file));

    QString refusal;
    const FirmwareImage image = firmware::loadImage(path, cameraModel, &refusal);

    const int regionSize = cameraModel >= 3 && cameraModel <= 8 ? FourMiB : OneMiB;
    if (expected.isEmpty()) {
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        QVERIFY(image.data);
        QCOMPARE(image.offset, 0);
        // The whole file, header included, and zeros after it.
        QVERIFY(holdsFile(image, file, regionSize));
        QCOMPARE(image.sha256,
                 QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256)
                                         .toHex()));
    } else {
        QCOMPARE(refusal, expected);
        QVERIFY(!image.data);
        QCOMPARE(image.length, 0);
        QCOMPARE(image.offset, 0);
        QVERIFY(image.sha256.isEmpty());
    }
}

void TestFirmwareLoader::readOnce()
{
    // The image is the bytes the source read, whatever becomes of the file afterwards: what the
    // owner was asked about is what gets programmed and recorded.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.bit"));
    const QByteArray first = bitFile(0, 3000);
    QVERIFY(writeFile(path, first));
    const FirmwareImageSource source = FirmwareImageSource::file(path);
    QVERIFY(writeFile(path, bitFile(0, 4000)));
    QVERIFY(QFile::remove(path));

    ImageRefusal refusal;
    const FirmwareImage image = source.imageFor(0, QString(), &refusal);
    QVERIFY2(image.data, qPrintable(refusal.english));
    QVERIFY(holdsFile(image, first, OneMiB));
    QCOMPARE(image.sha256, source.sha256());
    // The same source serves another model's check without reading again.
    const FirmwareImage other = source.imageFor(4, QString(), &refusal);
    QVERIFY(!other.data);
    QCOMPARE(refusal.english, firmware::brandMessage(0));
}

void TestFirmwareLoader::backups_data()
{
    QTest::addColumn<int>("model");          // the backup's
    QTest::addColumn<QString>("serial");     // the backup's
    QTest::addColumn<int>("regionStart");    // the backup's
    QTest::addColumn<bool>("bootable");      // its region holds a complete update's head
    QTest::addColumn<QString>("expected");   // the refusal; empty: accepted

    // The camera is KV-1, model 0 (a 1 MiB region at 0x100000); "<path>" stands for the file.
    QTest::newRow("accepted") << 0 << "KV-1" << OneMiB << true << QString();
    QTest::newRow("another model")
        << 4 << "KV-1" << OneMiB << true
        << "<path> is a backup of a model 4 camera (KV-1); camera KV-1 is model 0.";
    QTest::newRow("another camera of the model")
        << 0 << "KV-2" << OneMiB << true << "<path> is a backup of camera KV-2; this is camera KV-1.";
    QTest::newRow("another part of the flash")
        << 0 << "KV-1" << 0 << true
        << "<path> saved another part of the flash than this camera's update region.";
    QTest::newRow("a region the camera does not boot")
        << 0 << "KV-1" << OneMiB << false
        << "<path> holds no image the camera boots: the region it saved has no synchronisation "
           "word at its head.";
}

void TestFirmwareLoader::backups()
{
    QFETCH(int, model);
    QFETCH(QString, serial);
    QFETCH(int, regionStart);
    QFETCH(bool, bootable);
    QFETCH(QString, expected);

    QByteArray region(OneMiB, '\xFF');
    const QByteArray data = bitFile(0, 2000).mid(100);
    if (bootable)
        region.replace(4, 4, SyncWord);
    region.replace(8, data.size(), data);
    const QString path = QStringLiteral("/backups/kv-1.vzb");
    const FirmwareImageSource source = FirmwareImageSource::backupBytes(
        path, firmware::backupBytes(serial, model, static_cast<std::uint32_t>(regionStart), region));
    QVERIFY2(source.parsedBackup(), qPrintable(source.problem()));

    ImageRefusal refusal;
    const FirmwareImage image = source.imageFor(0, QStringLiteral("KV-1"), &refusal);
    if (expected.isEmpty()) {
        QVERIFY2(image.data, qPrintable(refusal.english));
        // The region up to its last byte that is not erased, and zeros after it.
        const QByteArray written = region.left(8 + data.size());
        QVERIFY(holdsFile(image, written, OneMiB));
        QCOMPARE(image.sha256, QString::fromLatin1(
                                   QCryptographicHash::hash(written, QCryptographicHash::Sha256)
                                       .toHex()));
    } else {
        QVERIFY(!image.data);
        QCOMPARE(refusal.english, QString(expected).replace(QStringLiteral("<path>"), path));
    }
}

void TestFirmwareLoader::missingFile()
{
    QTemporaryDir dir;
    QString refusal;
    const FirmwareImage image =
        firmware::loadImage(dir.filePath(QStringLiteral("gone.bit")), 0, &refusal);
    QVERIFY(!image.data);
    QCOMPARE(refusal, QStringLiteral("Could not open firmware file."));
}

void TestFirmwareLoader::notOrdinaryFiles_data()
{
    QTest::addColumn<QString>("path");   // "<dir>" stands for a temporary folder
    QTest::addColumn<int>("opening");

    QTest::newRow("a folder") << "<dir>" << int(FileOpening::Folder);
#ifdef Q_OS_UNIX
    // Opening a named pipe for reading waits for a writer; none will come, and the loader must
    // not wait.
    QTest::newRow("a named pipe without a writer") << "<dir>/pipe.bit"
                                                   << int(FileOpening::NotOrdinary);
    QTest::newRow("a device that never ends") << "/dev/zero" << int(FileOpening::NotOrdinary);
#endif
}

void TestFirmwareLoader::notOrdinaryFiles()
{
    QFETCH(QString, path);
    QFETCH(int, opening);

    QTemporaryDir dir;
    path.replace(QStringLiteral("<dir>"), dir.path());
#ifdef Q_OS_UNIX
    if (path.endsWith(QLatin1String("pipe.bit")))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    const FirmwareImageSource source = FirmwareImageSource::file(path);
    QCOMPARE(int(source.opening()), opening);
    QVERIFY(source.bytes().isEmpty());
    ImageRefusal refusal;
    const FirmwareImage image = source.imageFor(0, QString(), &refusal);
    QVERIFY(!image.data);
    QCOMPARE(refusal.english, QStringLiteral("Could not open firmware file."));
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

    QString refusal;
    const FirmwareImage image = firmware::loadImage(path, cameraModel, &refusal);
    if (expected.isEmpty()) {
        QFile resource(path);
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        QVERIFY(holdsFile(image, resource.readAll(),
                          firmware::flashGeometryForModel(cameraModel).imageSize));
    } else {
        QVERIFY(!image.data);
        QCOMPARE(refusal, expected);
    }
}

void TestFirmwareLoader::bytesAfterTheFileAreZero()
{
    // A second load often gets memory that the first one used; none of the first file may show
    // through after the end of the second.
    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("large.bit"));
    const QString small = dir.filePath(QStringLiteral("small.bit"));
    const QByteArray smallFile = bitFile(0, 300);
    QVERIFY(writeFile(large, bitFile(0, OneMiB)));
    QVERIFY(writeFile(small, smallFile));

    for (int round = 0; round < 3; ++round) {
        QVERIFY(firmware::loadImage(large, 0).data);
        const FirmwareImage image = firmware::loadImage(small, 0);
        QVERIFY(image.data);
        QVERIFY(holdsFile(image, smallFile, OneMiB));
    }
}
QTEST_GUILESS_MAIN(TestFirmwareLoader)
#include "tst_firmwareloader.moc"
