// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's outages: a host process that dies right after a call took effect (crash), run
// in a second process whose flash image is examined afterwards, and a camera that stops answering
// from one call on and, if told to, comes back later with its flash as it was (disconnect).

#include "simsdk.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr quint32 MiB = 1024 * 1024;

QByteArray bytesOf(const QString& path, qint64 at, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(at))
        return QByteArray();
    return file.read(count);
}

char outcome(kv::IResult* result)
{
    if (!result)
        return '?';
    const char c = result->getStatus() == kv::ResultSuccess ? 'o' : 'x';
    result->release();
    return c;
}

QByteArray oneCamera(const QJsonArray& faults, const QString& image = QString())
{
    QJsonObject camera{{"serial", "CC-1"},
                       {"sensors", QJsonArray{QJsonObject{}}},
                       {"filterWheel", QJsonObject{{"model", 18}}},
                       {"faults", faults}};
    if (!image.isEmpty())
        camera.insert("flash", QJsonObject{{"image", image}});
    return QJsonDocument(QJsonObject{{"usb", QJsonArray{camera}}}).toJson();
}

}   // namespace

class TestSimOutages : public QObject {
    Q_OBJECT
private slots:
    void crash_data();
    void crash();
    void disconnect_data();
    void disconnect();
    void reconnect_data();
    void reconnect();
};

// The calls the helper makes, in order: lift the protection, program the region's first 64
// bytes, erase the region's first sector (which takes them away again), wait out the erase,
// program the next 64 bytes, restore the protection.
static const QStringList crashCalls{"unlock", "write:1048576:0x5A", "erase:16", "status",
                                    "status", "status", "write:1048640:0x33",
                                    "lock"};

void TestSimOutages::crash_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("callsReturned");   // calls whose line the helper printed
    QTest::addColumn<bool>("killed");
    QTest::addColumn<QString>("lastTrace");   // the last line of the trace
    QTest::addColumn<QByteArray>("status");   // the status file afterwards
    QTest::addColumn<char>("first");          // the region's first 64 bytes, each
    QTest::addColumn<char>("second");         // the next 64 bytes, each

    auto fault = [](const char* op, int nth, long long arg = -1) {
        QJsonObject f{{"op", op}, {"effect", "crash"}};
        if (nth > 0)
            f.insert("nth", nth);
        if (arg >= 0)
            f.insert("arg", double(arg));
        return QJsonArray{f};
    };
    QTest::newRow("no fault") << QJsonArray{} << 8 << false << "CC-1 flashCommand(1,15) -> ok"
                              << QByteArray("0x1C\n") << '\xFF' << '\x33';
    QTest::newRow("on the unlock") << fault("flashCommand", 1) << 0 << true
                                   << "CC-1 flashCommand(1,240) -> ok" << QByteArray("0x00\n")
                                   << '\xFF' << '\xFF';
    QTest::newRow("on the first write") << fault("writeFlash", 1) << 1 << true
                                        << "CC-1 writeFlash(1048576,64) -> ok"
                                        << QByteArray("0x00\n") << '\x5A' << '\xFF';
    QTest::newRow("on the erase") << fault("flashCommand", 0, 2) << 2 << true
                                  << "CC-1 flashCommand(2,16) -> ok" << QByteArray("0x00\n")
                                  << '\xFF' << '\xFF';
    QTest::newRow("on the second status read") << fault("readFlashStatus", 2) << 4 << true
                                               << "CC-1 readFlashStatus() -> ok"
                                               << QByteArray("0x00\n") << '\xFF' << '\xFF';
    QTest::newRow("on the write at its address") << fault("writeFlash", 0, MiB + 64) << 6 << true
                                                 << "CC-1 writeFlash(1048640,64) -> ok"
                                                 << QByteArray("0x00\n") << '\xFF' << '\x33';
    QTest::newRow("on the relock") << fault("flashCommand", 2, 1) << 7 << true
                                   << "CC-1 flashCommand(1,15) -> ok" << QByteArray("0x1C\n")
                                   << '\xFF' << '\x33';
    // The camera is gone from the first write on: the write and the erase fail, and the host
    // still dies on the erase.
    QTest::newRow("while the camera is gone")
        << QJsonArray{QJsonObject{{"op", "writeFlash"}, {"nth", 1}, {"effect", "disconnect"}},
                      QJsonObject{{"op", "flashCommand"}, {"arg", 2}, {"effect", "crash"}}}
        << 2 << true << "CC-1 flashCommand(2,16) -> error" << QByteArray("0x00\n") << '\xFF'
        << '\xFF';
}

void TestSimOutages::crash()
{
    QFETCH(QJsonArray, faults);
    QFETCH(int, callsReturned);
    QFETCH(bool, killed);
    QFETCH(QString, lastTrace);
    QFETCH(QByteArray, status);
    QFETCH(char, first);
    QFETCH(char, second);

    QTemporaryDir dir;
    const QString image = dir.filePath("CC-1.flash");
    const QString scenario = dir.filePath("scenario.json");
    const QString trace = dir.filePath("trace.txt");
    QFile file(scenario);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(oneCamera(faults, image));
    file.close();

    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KVSIM_SCENARIO", scenario);
    environment.insert("KVSIM_TRACE", trace);
    helper.setProcessEnvironment(environment);
    helper.start(VOZAVI_TEST_HELPER, QStringList{"sim"} + crashCalls);
    QVERIFY(helper.waitForFinished(60000));
    // Without the CR of Windows' text-mode output.
    const QString out = QString::fromUtf8(helper.readAllStandardOutput()).remove(QLatin1Char('\r'));
    QStringList expectedLines;
    for (int i = 0; i < callsReturned; ++i) {
        expectedLines << QStringLiteral("%1 %2 ").arg(i + 1).arg(crashCalls[i]);
    }
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    lines.removeAll("unflushed");
    lines.removeAll("exit handler");
    QCOMPARE(lines.size(), callsReturned);
    for (int i = 0; i < callsReturned; ++i)
        QVERIFY2(lines[i].startsWith(expectedLines[i]), qPrintable(out));

    if (killed) {
        // As by SIGKILL: no exit handler, and the buffered output is lost with the process.
#ifdef Q_OS_WIN
        // Windows ends it with TerminateProcess and the code a shell shows for SIGKILL.
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 137);
#else
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        QCOMPARE(helper.exitCode(), int(SIGKILL));
#endif
        QVERIFY2(!out.contains("exit handler") && !out.contains("unflushed"), qPrintable(out));
    } else {
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QVERIFY(out.contains("exit handler") && out.contains("unflushed"));
    }

    // What the call did is in the image file and in the status file beside it.
    QCOMPARE(bytesOf(image + ".status", 0, 64), status);
    QCOMPARE(bytesOf(image, MiB, 64), QByteArray(64, first));
    QCOMPARE(bytesOf(image, MiB + 64, 64), QByteArray(64, second));
    // The factory half is as new.
    QCOMPARE(bytesOf(image, 0, 8), QByteArray("\xFF\xFF\xFF\xFF\xAA\x99\x55\x66", 8));
    QStringList traced = QString::fromUtf8(bytesOf(trace, 0, 1 << 20)).split('\n', Qt::SkipEmptyParts);
    if (killed) {
        QVERIFY(!traced.isEmpty());
        QCOMPARE(traced.last(), lastTrace);
    } else {
        QCOMPARE(traced.last(), QStringLiteral("gateway deleteGateway()"));
        QVERIFY(traced.contains(lastTrace));
    }
}

// Calls in order, each giving 'o' (success, true, the real value) or 'x' (error, false, zero):
// status read, unlock, write at the region start, read-back of it, a sensor setting, isAvailable,
// the wheel's model, the serial number.
void TestSimOutages::disconnect_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QString>("outcomes");
    QTest::addColumn<QString>("traced");   // a line of the trace

    auto gone = [](QJsonObject fault) {
        fault.insert("effect", "disconnect");
        return QJsonArray{fault};
    };
    QTest::newRow("no fault") << QJsonArray{} << "oooooooo"
                              << "CC-1 writeFlash(1048576,64) -> ok";
    QTest::newRow("on the first status read") << gone({{"op", "readFlashStatus"}}) << "xxxxxxxx"
                                              << "CC-1 flashCommand(1,240) -> error";
    QTest::newRow("on the unlock") << gone({{"op", "flashCommand"}, {"nth", 1}}) << "oxxxxxxx"
                                   << "CC-1/sensor0 setSetting(4,200) -> error";
    QTest::newRow("on the write at the region start")
        << gone({{"op", "writeFlash"}, {"arg", double(MiB)}}) << "ooxxxxxx"
        << "CC-1 readFlash(64,1048576) -> error";
    QTest::newRow("not on a write elsewhere")
        << gone({{"op", "writeFlash"}, {"arg", double(MiB + 64)}}) << "oooooooo"
        << "CC-1 readFlash(64,1048576) -> ok";
    QTest::newRow("on a sensor call") << gone({{"op", "setSetting"}, {"object", "sensor0"}})
                                      << "ooooxxxx"
                                      << "CC-1/sensor0 setSetting(4,200) -> error";
    QTest::newRow("on isAvailable") << gone({{"op", "isAvailable"}}) << "oooooxxx"
                                    << "CC-1 isAvailable()";
    QTest::newRow("on the wheel") << gone({{"op", "getModel"}, {"object", "fw"}}) << "ooooooxx"
                                  << "CC-1/fw getModel()";
    QTest::newRow("a second status read that never comes")
        << gone({{"op", "readFlashStatus"}, {"nth", 2}}) << "oooooooo"
        << "CC-1 getSerialNumber(255)";
    QTest::newRow("an earlier fault on the same call wins")
        << QJsonArray{QJsonObject{{"op", "flashCommand"}, {"effect", "ignore"}},
                      QJsonObject{{"op", "flashCommand"}, {"effect", "disconnect"}}}
        << "ooxxoooo"
        << "CC-1 flashCommand(1,240) -> ok";   // ignored: the write is refused
}

void TestSimOutages::disconnect()
{
    QFETCH(QJsonArray, faults);
    QFETCH(QString, outcomes);
    QFETCH(QString, traced);

    SimSdk sim(oneCamera(faults));
    kv::ICamera* camera = sim.usbCamera();
    auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera);
    kv::ISensor* sensor = camera->getSensor(0);
    kv::IFW* wheel = camera->getFilterWheel();
    QVERIFY(flash && sensor && wheel);

    const QByteArray pattern(64, '\x5A');
    QString got;
    got += outcome(flash->readFlashStatus());
    got += outcome(flash->flashCommand(1, 0xF0));
    got += outcome(flash->writeFlash(MiB, reinterpret_cast<const std::uint8_t*>(pattern.constData()), 64));
    std::uint8_t data[104] = {};
    const char read = outcome(flash->readFlash(64, MiB));
    flash->getFlashReadData(data);
    got += read == 'o' && QByteArray(reinterpret_cast<const char*>(data), 64) == pattern ? 'o' : 'x';
    got += outcome(sensor->setSetting(4, 200));
    got += camera->isAvailable() ? 'o' : 'x';
    got += wheel->getModel() == 18 ? 'o' : 'x';
    char serial[255] = {};
    int length = sizeof serial;
    camera->getSerialNumber(serial, &length);
    got += QByteArray(serial) == "CC-1" ? 'o' : 'x';
    QCOMPARE(got, outcomes);

    // A call the camera did not answer is traced as made, with its outcome.
    QVERIFY2(sim.trace().contains(traced), qPrintable(sim.trace().join('\n')));
}

void TestSimOutages::reconnect_data()
{
    QTest::addColumn<bool>("unlocked");   // the protection was lifted before the camera went
    QTest::addColumn<int>("reconnectAfterMs");
    QTest::addColumn<int>("reconnectAfterCalls");   // -1: by time

    QTest::newRow("protected, back at once") << false << 0 << -1;
    QTest::newRow("unlocked, back at once") << true << 0 << -1;
    QTest::newRow("protected, back after 30 ms") << false << 30 << -1;
    QTest::newRow("unlocked, back after 30 ms") << true << 30 << -1;
    // Counted in calls: the three calls after the one that disconnected it fail, the fourth
    // finds it back, without waiting for anything.
    QTest::newRow("protected, back after 3 calls") << false << -1 << 3;
    QTest::newRow("unlocked, back after 3 calls") << true << -1 << 3;
}

void TestSimOutages::reconnect()
{
    QFETCH(bool, unlocked);
    QFETCH(int, reconnectAfterMs);
    QFETCH(int, reconnectAfterCalls);

    // The camera goes while its first sector erase keeps the flash busy.
    QJsonObject drop{{"op", "readFlashStatus"}, {"nth", 2}, {"effect", "disconnect"}};
    if (reconnectAfterCalls >= 0)
        drop.insert("reconnectAfterCalls", reconnectAfterCalls);
    else
        drop.insert("reconnectAfterMs", reconnectAfterMs);
    SimSdk sim(oneCamera(QJsonArray{drop}));
    kv::ICamera* camera = sim.usbCamera();
    auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(camera);
    const QByteArray pattern(64, '\x5A');
    QCOMPARE(outcome(flash->flashCommand(1, 0xF0)), 'o');
    QCOMPARE(outcome(flash->writeFlash(MiB, reinterpret_cast<const std::uint8_t*>(pattern.constData()), 64)), 'o');
    QCOMPARE(outcome(flash->flashCommand(2, 17)), 'o');   // busy for two status reads
    if (!unlocked)
        QCOMPARE(outcome(flash->flashCommand(1, 0x0F)), 'o');
    QCOMPARE(outcome(flash->readFlashStatus()), 'o');
    QCOMPARE(flash->getFlashStatus() & 1, 1);
    QCOMPARE(outcome(flash->readFlashStatus()), 'x');   // gone from here
    QCOMPARE(flash->getFlashStatus(), 0);
    if (reconnectAfterMs > 0 || reconnectAfterCalls > 0) {
        QVERIFY(!camera->isAvailable());
        QCOMPARE(outcome(flash->writeFlash(MiB + 64, reinterpret_cast<const std::uint8_t*>(pattern.constData()), 64)), 'x');
    }

    if (reconnectAfterCalls >= 0)
        QVERIFY(camera->isAvailable());   // the fourth call after the drop: no wait
    else
        QTRY_VERIFY_WITH_TIMEOUT(camera->isAvailable(), 10000);
    // As after a power cycle: not busy, the protection and the contents as they were.
    QCOMPARE(outcome(flash->readFlashStatus()), 'o');
    QCOMPARE(flash->getFlashStatus(), unlocked ? 0x00 : 0x1C);
    std::uint8_t data[104] = {};
    QCOMPARE(outcome(flash->readFlash(104, MiB)), 'o');
    flash->getFlashReadData(data);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(data), 64), pattern);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(data) + 64, 40), QByteArray(40, '\xFF'));
    // It takes commands again.
    QCOMPARE(outcome(flash->writeFlash(MiB + 64, reinterpret_cast<const std::uint8_t*>(pattern.constData()), 64)),
             unlocked ? 'o' : 'x');
}

QTEST_GUILESS_MAIN(TestSimOutages)
#include "tst_simoutages.moc"
