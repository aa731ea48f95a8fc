// SPDX-License-Identifier: GPL-3.0-or-later
// Discovery as both programs use it: which cameras of a list are found, with which availability
// and serial number, which ones the window's hook hears, and that each camera is asked whether
// it is available before anything else is read from it.

#include "readouts/discovery.h"
#include "simsdk.h"

#include <QJsonArray>
#include <QtTest>

namespace {

QJsonObject camera(const QString& serial, bool available = true)
{
    return QJsonObject{{"serial", serial}, {"available", available}};
}

// "serial@index" for each entry, with "!" for a camera that is not available.
QStringList describe(const QVector<FoundCamera>& found)
{
    QStringList entries;
    for (const FoundCamera& entry : found)
        entries << QStringLiteral("%1%2@%3")
                       .arg(entry.available ? QString() : QStringLiteral("!"), entry.serial)
                       .arg(entry.index);
    return entries;
}

// The trace lines of one camera's calls, as "operation" without arguments and outcome.
QStringList callsOf(const SimSdk& sim, const QString& serial)
{
    QStringList calls;
    for (const QString& line : sim.trace()) {
        if (line.startsWith(serial + QLatin1Char(' ')))
            calls << line.section(QLatin1Char(' '), 1).section(QLatin1Char('('), 0, 0);
    }
    return calls;
}

}   // namespace

class TestDiscovery : public QObject {
    Q_OBJECT
private slots:
    void queryOneList_data();
    void queryOneList();
    void bothListsForTheTerminal();
};

void TestDiscovery::queryOneList_data()
{
    QTest::addColumn<QJsonArray>("usb");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("heard");

    const QJsonObject a = camera("KV-1001");
    const QJsonObject b = camera("KV-1002");
    const QJsonObject gone = camera("KV-9009", false);
    QTest::newRow("empty list") << QJsonArray{} << QStringList() << QStringList();
    QTest::newRow("two cameras in the SDK's order")
        << QJsonArray{a, b} << QStringList{"KV-1001@0", "KV-1002@1"}
        << QStringList{"KV-1001", "KV-1002"};
    QTest::newRow("null entry skipped")
        << QJsonArray{QJsonValue::Null, a} << QStringList{"KV-1001@1"} << QStringList{"KV-1001"};
    QTest::newRow("unavailable camera found but not heard")
        << QJsonArray{gone, a} << QStringList{"!KV-9009@0", "KV-1001@1"}
        << QStringList{"KV-1001"};
    QTest::newRow("same available camera at two indices found once")
        << QJsonArray{a, QJsonObject{{"sameAs", 0}}} << QStringList{"KV-1001@0"}
        << QStringList{"KV-1001"};
    QTest::newRow("same unavailable camera asked again")
        << QJsonArray{gone, QJsonObject{{"sameAs", 0}}} << QStringList{"!KV-9009@0", "!KV-9009@1"}
        << QStringList();
}

void TestDiscovery::queryOneList()
{
    QFETCH(QJsonArray, usb);
    QFETCH(QStringList, found);
    QFETCH(QStringList, heard);

    SimSdk sim(QJsonObject{{"usb", usb}, {"network", QJsonArray{camera("KV-2001")}}});
    QVERIFY(sim.isLoaded());
    sim.clearTrace();
    QStringList heardSerials;
    QVector<FoundCamera> cameras =
        queryCameras(sim.gateway(), CameraConnection::Usb, [&](kv::ICamera* camera) {
            // Heard as soon as it is known: nothing but availability has been read from it yet.
            char buffer[255] = {};
            int length = 255;
            camera->getSerialNumber(buffer, &length);
            heardSerials << QString::fromUtf8(buffer);
        });
    // No serial number is read before readSerialNumbers, except by the hook above.
    for (const FoundCamera& entry : qAsConst(cameras))
        QVERIFY(entry.serial.isEmpty());
    readSerialNumbers(cameras);

    QCOMPARE(describe(cameras), found);
    QCOMPARE(heardSerials, heard);
    for (const FoundCamera& entry : qAsConst(cameras))
        QCOMPARE(entry.connection, CameraConnection::Usb);
    // The network list is not queried, and no camera is told it is active.
    QVERIFY(sim.traceMatching(QStringLiteral("queryNetworkCameras")).isEmpty());
    QVERIFY(sim.traceMatching(QStringLiteral("setActive")).isEmpty());
    for (const QString& serial : found) {
        const QString plain = serial.section(QLatin1Char('@'), 0, 0).remove(QLatin1Char('!'));
        QCOMPARE(callsOf(sim, plain).value(0), QStringLiteral("isAvailable"));
    }
}

void TestDiscovery::bothListsForTheTerminal()
{
    const QJsonObject gone = camera("KV-9009", false);
    SimSdk sim(QJsonObject{
        {"usb", QJsonArray{gone, QJsonObject{{"sameAs", 0}}, camera("KV-1001")}},
        {"network", QJsonArray{QJsonValue::Null, camera("KV-2001")}}});
    QVERIFY(sim.isLoaded());

    const QVector<FoundCamera> found = discoverCameras(sim.gateway());
    // USB first; a camera handed out twice is found once, at its first index, available or not.
    QCOMPARE(describe(found), (QStringList{"!KV-9009@0", "KV-1001@2", "KV-2001@1"}));
    QCOMPARE(found.at(0).connection, CameraConnection::Usb);
    QCOMPARE(found.at(1).connection, CameraConnection::Usb);
    QCOMPARE(found.at(2).connection, CameraConnection::Network);
    QVERIFY(sim.traceMatching(QStringLiteral("setActive")).isEmpty());
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
