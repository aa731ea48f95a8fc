// SPDX-License-Identifier: GPL-3.0-or-later
// Faults injected by a scenario: which calls they hit (op, object, first argument, k-th matching
// call) and what each effect does to results, state and the values read.

#include "simsdk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstring>

namespace {

constexpr quint32 MiB = 1024 * 1024;

// Builds the scenario for one USB camera with serial KV-1001 and returns it as JSON bytes for the
// SimSdk constructor. The camera has two sensors (models 5 and 6), a filter wheel of model 18 with
// two wheels, adaptive optics of model 2, and network mode 4 with SSID "Dome". Its "faults" entry
// is the given array, so an empty array gives a camera with no faults.
QByteArray cameraWithFaults(const QJsonArray& faults)
{
    const QJsonObject camera{
        {"serial", "KV-1001"},
        {"capabilities", QJsonArray{0, 7}},
        {"connection", "USB"},
        {"sensors", QJsonArray{QJsonObject{{"info", QJsonObject{{"model", 5}}}},
                               QJsonObject{{"info", QJsonObject{{"model", 6}}}}}},
        {"filterWheel", QJsonObject{{"model", 18}, {"wheels", QJsonArray{"A", "B"}}}},
        {"adaptiveOptics", QJsonObject{{"model", 2}}},
        {"network", QJsonObject{{"mode", 4}, {"ssid", "Dome"}}},
        {"faults", faults}};
    return QJsonDocument(QJsonObject{{"usb", QJsonArray{camera}}}).toJson();
}

// 'o' for a successful result, 'x' for a failed one.
char outcome(kv::IResult* result)
{
    // A null result yields '?' and is not released. A non-null result is released here, so the
    // caller must not use it after passing it in.
    if (!result)
        return '?';
    const char c = result->getStatus() == kv::ResultSuccess ? 'o' : 'x';
    result->release();
    return c;
}

}   // namespace

// Each test slot with a matching _data slot runs once per row added there. Each row builds a fresh
// SimSdk, so no fault counter or device state carries over between rows.
class TestSimFaults : public QObject {
    Q_OBJECT
private slots:
    void settingFaults_data();
    void settingFaults();
    void flashCommandFaults_data();
    void flashCommandFaults();
    void writeFaultsLeaveFlashAlone_data();
    void writeFaultsLeaveFlashAlone();
    void readFlashCorrupt();
    void readFlashIgnore();
    void readDataFaults_data();
    void readDataFaults();
    void statusFaults_data();
    void statusFaults();
    void gettersFail_data();
    void gettersFail();
    void textGetters_data();
    void textGetters();
    void recordGetters_data();
    void recordGetters();
    void objectFilter_data();
    void objectFilter();
    void networkConfigFaults_data();
    void networkConfigFaults();
    void setActiveFaultTraced();
};

void TestSimFaults::settingFaults_data()
{
    QTest::addColumn<QJsonArray>("faults");
    // Each character of "outcomes" is the outcome() code of one call, in call order.
    QTest::addColumn<QString>("outcomes");   // of setSetting(10,1), (4,2), (10,3), (10,4)
    QTest::addColumn<int>("led");            // setting 10 afterwards
    QTest::addColumn<int>("fan");            // setting 4 afterwards

    QTest::newRow("no fault") << QJsonArray{} << "oooo" << 4 << 2;
    // A fault with only "op" hits every call of that operation, and failed writes leave both
    // settings at their initial 0.
    QTest::newRow("every call fails")
        << QJsonArray{QJsonObject{{"op", "setSetting"}, {"effect", "fail"}}} << "xxxx" << 0 << 0;
    // "nth" 2 hits the second setSetting overall, setSetting(4,2). Setting 4 stays 0, while
    // setting 10 still ends at 4.
    QTest::newRow("second call fails")
        << QJsonArray{QJsonObject{{"op", "setSetting"}, {"nth", 2}, {"effect", "fail"}}} << "oxoo" << 4 << 0;
    // Matching on "arg" compares the first argument, so calls 1, 3 and 4 fail. Setting 10 stays 0,
    // and setSetting(4,2) is applied.
    QTest::newRow("id 10 fails")
        << QJsonArray{QJsonObject{{"op", "setSetting"}, {"arg", 10}, {"effect", "fail"}}} << "xoxx" << 0 << 2;
    // nth counts the calls that match arg: the second call with id 10 is the third call overall.
    QTest::newRow("second call of id 10 fails")
        << QJsonArray{QJsonObject{{"op", "setSetting"}, {"arg", 10}, {"nth", 2}, {"effect", "fail"}}}
        << "ooxo" << 4 << 2;
    // "ignore" reports success but does not apply the write. The fourth call, setSetting(10,4), is
    // dropped, so setting 10 keeps the 3 from the third call.
    QTest::newRow("ignored last write")
        << QJsonArray{QJsonObject{{"op", "setSetting"}, {"nth", 4}, {"effect", "ignore"}}} << "oooo" << 3 << 2;
    QTest::newRow("every write ignored")
        << QJsonArray{QJsonObject{{"op", "setSetting"}, {"effect", "ignore"}}} << "oooo" << 0 << 0;
    // The first fault takes call 2, setSetting(4,2). The second fault still counts call 2, so its
    // third call is setSetting(10,3). That gives "oxxo", setting 4 at 0 and setting 10 at 4.
    QTest::newRow("two faults, each counting its own calls")
        << QJsonArray{QJsonObject{{"op", "setSetting"}, {"arg", 4}, {"nth", 1}, {"effect", "fail"}},
                      QJsonObject{{"op", "setSetting"}, {"nth", 3}, {"effect", "fail"}}}
        << "oxxo" << 4 << 0;
    // "lostReply" applies the write but reports failure, so setting 4 ends at 2 despite the 'x'.
    QTest::newRow("reply of the second write lost")
        << QJsonArray{QJsonObject{{"op", "setSetting"}, {"nth", 2}, {"effect", "lostReply"}}} << "oxoo" << 4 << 2;
    // Call 1 matches both faults and the earlier "ignore" is applied. The "fail" fault's nth 1 is
    // used up by that same call, so it never fires on the later id-10 calls, and setting 10 ends
    // at 4.
    QTest::newRow("the first of two faults on one call wins")
        << QJsonArray{QJsonObject{{"op", "setSetting"}, {"nth", 1}, {"effect", "ignore"}},
                      QJsonObject{{"op", "setSetting"}, {"arg", 10}, {"nth", 1}, {"effect", "fail"}}}
        << "oooo" << 4 << 2;
    // A fault on another operation leaves setSetting untouched, giving the same results as the "no
    // fault" row.
    QTest::newRow("a fault on another op") << QJsonArray{QJsonObject{{"op", "querySetting"}, {"effect", "fail"}}}
                                           << "oooo" << 4 << 2;
}

void TestSimFaults::settingFaults()
{
    QFETCH(QJsonArray, faults);
    QFETCH(QString, outcomes);
    QFETCH(int, led);
    QFETCH(int, fan);

    SimSdk sim(cameraWithFaults(faults));
    // Sensor 0 is the sensor with model 5 in cameraWithFaults.
    kv::ISensor* sensor = sim.usbCamera()->getSensor(0);
    QString got;
    got += outcome(sensor->setSetting(10, 1));
    got += outcome(sensor->setSetting(4, 2));
    got += outcome(sensor->setSetting(10, 3));
    got += outcome(sensor->setSetting(10, 4));
    QCOMPARE(got, outcomes);
    QCOMPARE(sensor->getSetting(10), led);
    QCOMPARE(sensor->getSetting(4), fan);
}

void TestSimFaults::flashCommandFaults_data()
{
    QTest::addColumn<QJsonObject>("fault");
    // The four calls are flashCommand(1,0xF0), (2,0), (2,1) and (1,0x0F). Faults with "arg" 1 and
    // "nth" 2 therefore hit the last of them.
    QTest::addColumn<QString>("outcomes");   // unlock, erase 0, erase 1, lock
    QTest::addColumn<int>("finalStatus");
    QTest::addColumn<bool>("sector0Erased");

    QTest::newRow("fault on another op") << QJsonObject{{"op", "getCameraModel"}, {"effect", "fail"}} << "oooo" << 0x1C << true;
    // A failed unlock makes both erases fail as well, and the final lock still succeeds. Sector 0
    // keeps its image, and the status reads 0x1C as in the "fault on another op" row.
    QTest::newRow("unlock fails") << QJsonObject{{"op", "flashCommand"}, {"nth", 1}, {"effect", "fail"}}
                                  << "xxxo" << 0x1C << false;
    // An ignored unlock reports success but leaves the flash locked. The two erases fail as in the
    // "unlock fails" row.
    QTest::newRow("unlock ignored") << QJsonObject{{"op", "flashCommand"}, {"nth", 1}, {"effect", "ignore"}}
                                    << "oxxo" << 0x1C << false;
    QTest::newRow("first erase fails") << QJsonObject{{"op", "flashCommand"}, {"arg", 2}, {"nth", 1}, {"effect", "fail"}}
                                       << "oxoo" << 0x1C << false;
    // An ignored erase reports success without erasing, so sector 0 still holds its image byte.
    QTest::newRow("first erase ignored") << QJsonObject{{"op", "flashCommand"}, {"arg", 2}, {"nth", 1}, {"effect", "ignore"}}
                                         << "oooo" << 0x1C << false;
    // A lost reply applies the command anyway: the unlock took effect, so both erases succeed and
    // sector 0 is erased.
    QTest::newRow("reply of the unlock lost") << QJsonObject{{"op", "flashCommand"}, {"nth", 1}, {"effect", "lostReply"}}
                                              << "xooo" << 0x1C << true;
    QTest::newRow("reply of an erase lost") << QJsonObject{{"op", "flashCommand"}, {"arg", 2}, {"nth", 1}, {"effect", "lostReply"}}
                                            << "oxoo" << 0x1C << true;
    QTest::newRow("reply of the lock lost") << QJsonObject{{"op", "flashCommand"}, {"arg", 1}, {"nth", 2}, {"effect", "lostReply"}}
                                            << "ooox" << 0x1C << true;
    // Only the final status separates a failed or ignored lock from one that took effect: 0
    // instead of 0x1C.
    QTest::newRow("lock fails") << QJsonObject{{"op", "flashCommand"}, {"arg", 1}, {"nth", 2}, {"effect", "fail"}}
                                << "ooox" << 0 << true;
    QTest::newRow("lock ignored") << QJsonObject{{"op", "flashCommand"}, {"arg", 1}, {"nth", 2}, {"effect", "ignore"}}
                                  << "oooo" << 0 << true;
}

void TestSimFaults::flashCommandFaults()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, outcomes);
    QFETCH(int, finalStatus);
    QFETCH(bool, sector0Erased);

    SimSdk sim(cameraWithFaults(QJsonArray{fault}));
    auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    // Polls the status at most 10 times while each read succeeds and bit 0 of the status is set. A
    // failing status read stops the loop at once, so a fault never makes it spin.
    auto waitWhileBusy = [&] {
        for (int i = 0; i < 10 && outcome(flash->readFlashStatus()) == 'o' && (flash->getFlashStatus() & 1); ++i) {
        }
    };
    // Sectors 0 and 1 hold the factory image, so an erase shows at byte 4 (0xAA until erased).
    QString got;
    got += outcome(flash->flashCommand(1, 0xF0));
    got += outcome(flash->flashCommand(2, 0));
    waitWhileBusy();
    got += outcome(flash->flashCommand(2, 1));
    waitWhileBusy();
    got += outcome(flash->flashCommand(1, 0x0F));
    QCOMPARE(got, outcomes);

    // Reads 8 bytes from offset 0 to check byte 4 of sector 0 for the erased value 0xFF.
    QCOMPARE(outcome(flash->readFlash(8, 0)), 'o');
    // The buffer is 104 bytes, the largest readFlash size these tests use, even when fewer bytes
    // are read.
    std::uint8_t data[104] = {};
    flash->getFlashReadData(data);
    QCOMPARE(data[4] == 0xFF, sector0Erased);
    QCOMPARE(outcome(flash->readFlashStatus()), 'o');
    QCOMPARE(flash->getFlashStatus(), finalStatus);
}

void TestSimFaults::writeFaultsLeaveFlashAlone_data()
{
    QTest::addColumn<QString>("effect");
    QTest::addColumn<char>("expected");
    QTest::newRow("fail") << "fail" << 'x';
    QTest::newRow("ignore") << "ignore" << 'o';
}

void TestSimFaults::writeFaultsLeaveFlashAlone()
{
    QFETCH(QString, effect);
    QFETCH(char, expected);
    // "arg" is the first argument of writeFlash, the address. It is passed as a double because
    // QJsonValue holds numbers as doubles. Only the second write, at MiB + 64, is faulted.
    SimSdk sim(cameraWithFaults(QJsonArray{
        QJsonObject{{"op", "writeFlash"}, {"arg", double(MiB + 64)}, {"effect", effect}}}));
    auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    // Unlocks the flash first, so the unfaulted write at MiB succeeds.
    QCOMPARE(outcome(flash->flashCommand(1, 0xF0)), 'o');
    const std::uint8_t zeros[64] = {};
    QCOMPARE(outcome(flash->writeFlash(MiB, zeros, 64)), 'o');
    QCOMPARE(outcome(flash->writeFlash(MiB + 64, zeros, 64)), expected);
    std::uint8_t data[104] = {};
    // The read spans MiB+32 to MiB+135. Its first 32 bytes come from the first write and must be
    // zero. The next 64 cover the faulted write and must still be 0xFF whether that write failed
    // or was ignored. The last 8 bytes are not checked.
    QCOMPARE(outcome(flash->readFlash(104, MiB + 32)), 'o');
    flash->getFlashReadData(data);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(data), 32), QByteArray(32, '\0'));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(data) + 32, 64), QByteArray(64, '\xFF'));
}

void TestSimFaults::readFlashCorrupt()
{
    // Only the second readFlash is corrupted; the first and third return the stored data.
    SimSdk sim(cameraWithFaults(QJsonArray{QJsonObject{{"op", "readFlash"}, {"nth", 2}, {"effect", "corrupt"}}}));
    auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    std::uint8_t clean[104] = {};
    std::uint8_t corrupted[104] = {};
    std::uint8_t again[104] = {};
    QCOMPARE(outcome(flash->readFlash(104, 4096)), 'o');
    flash->getFlashReadData(clean);
    QCOMPARE(outcome(flash->readFlash(104, 4096)), 'o');   // reports success all the same
    flash->getFlashReadData(corrupted);
    QCOMPARE(outcome(flash->readFlash(104, 4096)), 'o');
    flash->getFlashReadData(again);

    // The third read matches the first, so corruption changes only what one call returns, not the
    // flash contents.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(again), 104),
             QByteArray(reinterpret_cast<const char*>(clean), 104));
    int flippedBits = 0;
    // __builtin_popcount is a GCC/Clang builtin. Summing it over the XOR of the two buffers counts
    // the differing bits, and exactly one is expected.
    for (int i = 0; i < 104; ++i)
        flippedBits += __builtin_popcount(unsigned(clean[i] ^ corrupted[i]));
    QCOMPARE(flippedBits, 1);
}

void TestSimFaults::readFlashIgnore()
{
    // The second readFlash, at offset MiB, is ignored and still reports success.
    SimSdk sim(cameraWithFaults(QJsonArray{QJsonObject{{"op", "readFlash"}, {"nth", 2}, {"effect", "ignore"}}}));
    auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    std::uint8_t data[104] = {};
    QCOMPARE(outcome(flash->readFlash(8, 0)), 'o');
    QCOMPARE(outcome(flash->readFlash(8, MiB)), 'o');
    flash->getFlashReadData(data);
    // The ignored read left the previous data: the factory image's start, not the erased region.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(data), 8), QByteArray("\xFF\xFF\xFF\xFF\xAA\x99\x55\x66", 8));
}

void TestSimFaults::readDataFaults_data()
{
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("written");
    QTest::newRow("fail reads zeros") << "fail" << QByteArray(8, '\0') << true;
    // With "ignore" the caller's 0x5A fill survives in all 104 bytes. "fail" overwrites at least
    // the first 8 bytes with zeros.
    QTest::newRow("ignore writes nothing") << "ignore" << QByteArray(8, '\x5A') << false;
    // Compared with the image start shown in readFlashIgnore, only the lowest bit of byte 0
    // differs (0xFF becomes 0xFE).
    QTest::newRow("corrupt flips one bit") << "corrupt" << QByteArray("\xFE\xFF\xFF\xFF\xAA\x99\x55\x66", 8) << true;
}

void TestSimFaults::readDataFaults()
{
    QFETCH(QString, effect);
    QFETCH(QByteArray, expected);
    QFETCH(bool, written);
    SimSdk sim(cameraWithFaults(QJsonArray{QJsonObject{{"op", "getFlashReadData"}, {"effect", effect}}}));
    auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    // The fault is on getFlashReadData, so this 104-byte read from offset 0 succeeds normally.
    QCOMPARE(outcome(flash->readFlash(104, 0)), 'o');
    QByteArray buffer(104, '\x5A');
    flash->getFlashReadData(reinterpret_cast<std::uint8_t*>(buffer.data()));
    QCOMPARE(buffer.left(8), expected);
    // Checks that the buffer was written at all: it stays all 0x5A only when nothing was written.
    QCOMPARE(buffer.count('\x5A') == 104, !written);
}

void TestSimFaults::statusFaults_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<char>("readOutcome");
    QTest::addColumn<int>("status");   // getFlashStatus after unlocking and one read

    // "nth" 2 skips the first status read and hits the read after unlocking. The failed read
    // leaves the getter returning the 0x1C from the first read.
    QTest::newRow("read fails") << QJsonObject{{"op", "readFlashStatus"}, {"nth", 2}, {"effect", "fail"}} << 'x' << 0x1C;
    // An ignored read also keeps the earlier 0x1C, but reports success.
    QTest::newRow("read ignored") << QJsonObject{{"op", "readFlashStatus"}, {"nth", 2}, {"effect", "ignore"}} << 'o' << 0x1C;
    QTest::newRow("read corrupted") << QJsonObject{{"op", "readFlashStatus"}, {"nth", 2}, {"effect", "corrupt"}} << 'o' << 0x01;
    // A fault on the getter itself returns 0 even though every status read succeeded.
    QTest::newRow("getter fails") << QJsonObject{{"op", "getFlashStatus"}, {"effect", "fail"}} << 'o' << 0;
    QTest::newRow("getter corrupted") << QJsonObject{{"op", "getFlashStatus"}, {"effect", "corrupt"}} << 'o' << 0x01;
}

void TestSimFaults::statusFaults()
{
    QFETCH(QJsonObject, fault);
    QFETCH(char, readOutcome);
    QFETCH(int, status);
    SimSdk sim(cameraWithFaults(QJsonArray{fault}));
    auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(sim.usbCamera());
    // The first status read always succeeds here, because each "readFlashStatus" fault targets the
    // second call.
    QCOMPARE(outcome(flash->readFlashStatus()), 'o');   // 0x1C
    QCOMPARE(outcome(flash->flashCommand(1, 0xF0)), 'o');
    QCOMPARE(outcome(flash->readFlashStatus()), readOutcome);
    QCOMPARE(flash->getFlashStatus(), status);
}

void TestSimFaults::gettersFail_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<bool>("hit");   // whether the faulty value came back

    // Both "fail" and "ignore" on a getter are expected to give the same faulty value: zero, false
    // or null.
    for (const char* effect : {"fail", "ignore"}) {
        for (const char* op : {"isAvailable", "hasCapability", "getSensor", "getFilterWheel",
                               "getAdaptiveOptics", "getCameraModel", "getSetting", "getEGain",
                               "getWheelCount", "getWheelName"})
            QTest::addRow("%s %s", op, effect) << QString(op) << QString(effect) << true;
    }
    // The only row with hit false: a fault on getSettings must leave every getter checked below at
    // its real value.
    QTest::newRow("fault on another op") << "getSettings"
                                         << "fail" << false;
}

void TestSimFaults::gettersFail()
{
    QFETCH(QString, op);
    QFETCH(QString, effect);
    QFETCH(bool, hit);

    const QJsonObject camera{
        {"serial", "KV-1001"}, {"model", 5}, {"capabilities", QJsonArray{7}}, {"sensors", QJsonArray{QJsonObject{{"eGain", QJsonObject{{"1", 0.5}}}, {"settings", QJsonObject{{"10", 255}}}}}}, {"filterWheel", QJsonObject{{"wheels", QJsonArray{"A"}}}}, {"adaptiveOptics", QJsonObject{{"model", 2}}}, {"faults", QJsonArray{QJsonObject{{"op", op}, {"effect", effect}}}}};
    SimSdk sim(QJsonDocument(QJsonObject{{"usb", QJsonArray{camera}}}).toJson());
    // The comma operator runs queryUsbCameras before getUsbCamera(0). cam is null when there is no
    // gateway, and QVERIFY then stops the test.
    kv::ICamera* cam = sim.gateway() ? (sim.gateway()->queryUsbCameras(), sim.gateway()->getUsbCamera(0)) : nullptr;
    QVERIFY(cam);

    // Each getter with the value it gives under the fault (zero, false or null) and without.
    const bool faulty = hit;
    // isAvailable is only called in its own row.
    if (op == "isAvailable")
        QCOMPARE(cam->isAvailable(), !faulty);
    // Every other getter is called in every row. Each must show the faulty value only when it is
    // the faulted op, so a fault on one getter must not spill onto another.
    QCOMPARE(cam->hasCapability(7), !(faulty && op == "hasCapability"));
    kv::ISensor* sensor = cam->getSensor(0);
    QCOMPARE(sensor == nullptr, faulty && op == "getSensor");
    kv::IFW* wheel = cam->getFilterWheel();
    QCOMPARE(wheel == nullptr, faulty && op == "getFilterWheel");
    QCOMPARE(cam->getAdaptiveOptics() == nullptr, faulty && op == "getAdaptiveOptics");
    QCOMPARE(kv::interfaceCast<kv::Factory::IFactoryCamera>(cam)->getCameraModel(),
             faulty && op == "getCameraModel" ? 0 : 5);
    // With a getSensor fault the sensor is null, so the sensor getters are skipped in that row.
    if (sensor) {
        QCOMPARE(sensor->getSetting(10), faulty && op == "getSetting" ? 0 : 255);
        // 0x3F000000 is the IEEE-754 single-precision bit pattern of 0.5, the eGain set in the
        // scenario.
        QCOMPARE(sensor->getEGain(0, 1), faulty && op == "getEGain" ? 0u : 0x3F000000u);
    }
    if (auto* extended = kv::interfaceCast<kv::IFWExtended>(wheel)) {
        QCOMPARE(extended->getWheelCount(), faulty && op == "getWheelCount" ? 0u : 1u);
        QCOMPARE(extended->getWheelName(0) == nullptr, faulty && op == "getWheelName");
    }
}

void TestSimFaults::textGetters_data()
{
    QTest::addColumn<QString>("op");       // the faulty operation
    QTest::addColumn<QString>("called");   // the getter called
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QByteArray>("expected");
    // "fail" writes a zero into the first byte of the caller's 255-byte 'Z' buffer and leaves the
    // next three bytes as they were.
    QTest::newRow("serial, fail") << "getSerialNumber"
                                  << "getSerialNumber"
                                  << "fail" << QByteArray("\0ZZZ", 4);
    // "ignore" leaves the buffer untouched.
    QTest::newRow("serial, ignore") << "getSerialNumber"
                                    << "getSerialNumber"
                                    << "ignore" << QByteArray("ZZZZ");
    // A fault on getConnectionDetails does not touch getSerialNumber, which still returns
    // "KV-1001". Only its first four bytes are compared.
    QTest::newRow("serial, fault on connection") << "getConnectionDetails"
                                                 << "getSerialNumber"
                                                 << "fail"
                                                 << QByteArray("KV-1", 4);
    QTest::newRow("connection, fail") << "getConnectionDetails"
                                      << "getConnectionDetails"
                                      << "fail"
                                      << QByteArray("\0ZZZ", 4);
    QTest::newRow("connection, ignore") << "getConnectionDetails"
                                        << "getConnectionDetails"
                                        << "ignore"
                                        << QByteArray("ZZZZ");
}

void TestSimFaults::textGetters()
{
    QFETCH(QString, op);
    QFETCH(QString, called);
    QFETCH(QString, effect);
    QFETCH(QByteArray, expected);
    SimSdk sim(cameraWithFaults(QJsonArray{QJsonObject{{"op", op}, {"effect", effect}}}));
    kv::ICamera* camera = sim.usbCamera();
    QByteArray buffer(255, 'Z');
    int length = 255;
    if (called == "getConnectionDetails")
        camera->getConnectionDetails(buffer.data(), &length);
    else
        camera->getSerialNumber(buffer.data(), &length);
    // Only the first four bytes are compared, so the length written back and the bytes after them
    // are not checked.
    QCOMPARE(buffer.left(4), expected);
}

void TestSimFaults::recordGetters_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<char>("filled");   // '0' zeros, 'Z' untouched, 'v' the real values

    // For each record getter, "fail" zero-fills the whole record and "ignore" leaves the caller's
    // 'Z' bytes in place.
    for (const char* op : {"getCameraInfo", "getNetworkConfig", "getInfo", "getCalibration"}) {
        QTest::addRow("%s fail", op) << QString(op) << "fail" << '0';
        QTest::addRow("%s ignore", op) << QString(op) << "ignore" << 'Z';
    }
    // The effect "-" is a marker read in recordGetters: it puts a "fail" fault on getCalibration
    // while getInfo is called. getInfo must then return the real id 3.
    QTest::newRow("getInfo, fault on getCalibration") << "getInfo"
                                                      << "-" << 'v';
}

void TestSimFaults::recordGetters()
{
    QFETCH(QString, op);
    QFETCH(QString, effect);
    QFETCH(char, filled);

    const QJsonObject camera{
        {"serial", "KV-1001"}, {"firmwareRevision", 9}, {"network", QJsonObject{{"mode", 4}}}, {"sensors", QJsonArray{QJsonObject{{"info", QJsonObject{{"id", 3}}}, {"calibration", QJsonObject{{"substrateMv", 3}}}}}}, {"faults", QJsonArray{QJsonObject{{"op", effect == "-" ? "getCalibration" : op}, {"effect", effect == "-" ? "fail" : effect}}}}};
    SimSdk sim(QJsonDocument(QJsonObject{{"usb", QJsonArray{camera}}}).toJson());
    kv::ICamera* cam = sim.usbCamera();
    // 128 bytes are assumed to be enough for each record type. The value is read out before the
    // buffer is truncated to the record's size, so only the record's own bytes are compared.
    QByteArray buffer(128, 'Z');
    int value = 0;
    if (op == "getCameraInfo") {
        cam->getCameraInfo(reinterpret_cast<kv::CameraInfo*>(buffer.data()));
        value = int(reinterpret_cast<kv::CameraInfo*>(buffer.data())->firmwareRevision);
        buffer.truncate(sizeof(kv::CameraInfo));
    } else if (op == "getNetworkConfig") {
        cam->getNetworkConfig(reinterpret_cast<kv::NetworkConfig*>(buffer.data()));
        value = reinterpret_cast<kv::NetworkConfig*>(buffer.data())->mode;
        buffer.truncate(sizeof(kv::NetworkConfig));
    } else if (op == "getInfo") {
        cam->getSensor(0)->getInfo(reinterpret_cast<kv::SensorInfo*>(buffer.data()));
        value = int(reinterpret_cast<kv::SensorInfo*>(buffer.data())->id);
        buffer.truncate(sizeof(kv::SensorInfo));
    } else {
        cam->getSensor(0)->getCalibration(reinterpret_cast<kv::SensorCalibration*>(buffer.data()));
        value = int(reinterpret_cast<kv::SensorCalibration*>(buffer.data())->substrateMv);
        buffer.truncate(sizeof(kv::SensorCalibration));
    }
    if (filled == 'v')
        QCOMPARE(value, 3);
    else
        QCOMPARE(buffer, QByteArray(buffer.size(), filled == '0' ? '\0' : 'Z'));
}

void TestSimFaults::objectFilter_data()
{
    QTest::addColumn<QJsonObject>("fault");
    // The three queryInfo calls are made in this order, which fixes how "nth" counts them.
    QTest::addColumn<QString>("outcomes");   // camera, sensor0, sensor1 queryInfo
    QTest::addColumn<QString>("models");     // fw and ao getModel non-zero ('m') or zero ('0')

    QTest::newRow("queryInfo anywhere") << QJsonObject{{"op", "queryInfo"}, {"effect", "fail"}} << "xxx"
                                        << "mm";
    // "object" narrows a fault to one target: "camera" hits only the camera's own call.
    QTest::newRow("camera only") << QJsonObject{{"op", "queryInfo"}, {"object", "camera"}, {"effect", "fail"}} << "xoo"
                                 << "mm";
    // "sensor" hits every sensor, while "sensor1" hits only the sensor at index 1.
    QTest::newRow("any sensor") << QJsonObject{{"op", "queryInfo"}, {"object", "sensor"}, {"effect", "fail"}} << "oxx"
                                << "mm";
    QTest::newRow("sensor 1") << QJsonObject{{"op", "queryInfo"}, {"object", "sensor1"}, {"effect", "fail"}} << "oox"
                              << "mm";
    // Counted per camera: the second queryInfo call is sensor 0's.
    QTest::newRow("second call") << QJsonObject{{"op", "queryInfo"}, {"nth", 2}, {"effect", "fail"}} << "oxo"
                                 << "mm";
    // The wheel and AO models are 18 and 2 in the scenario, so without a fault both read non-zero
    // ('m').
    QTest::newRow("getModel anywhere") << QJsonObject{{"op", "getModel"}, {"effect", "fail"}} << "ooo"
                                       << "00";
    // "fw" and "ao" pick the filter wheel or the adaptive optics, and the other keeps its real
    // model.
    QTest::newRow("getModel of the wheel") << QJsonObject{{"op", "getModel"}, {"object", "fw"}, {"effect", "fail"}} << "ooo"
                                           << "0m";
    QTest::newRow("getModel of the AO") << QJsonObject{{"op", "getModel"}, {"object", "ao"}, {"effect", "fail"}} << "ooo"
                                        << "m0";
}

void TestSimFaults::objectFilter()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, outcomes);
    QFETCH(QString, models);
    SimSdk sim(cameraWithFaults(QJsonArray{fault}));
    kv::ICamera* camera = sim.usbCamera();
    QString got;
    got += outcome(camera->queryInfo());
    got += outcome(camera->getSensor(0)->queryInfo());
    got += outcome(camera->getSensor(1)->queryInfo());
    QCOMPARE(got, outcomes);
    QString modelText;
    modelText += camera->getFilterWheel()->getModel() ? 'm' : '0';
    modelText += camera->getAdaptiveOptics()->getModel() ? 'm' : '0';
    QCOMPARE(modelText, models);
}

void TestSimFaults::networkConfigFaults_data()
{
    QTest::addColumn<QString>("effect");
    QTest::addColumn<char>("expected");
    QTest::newRow("fail") << "fail" << 'x';
    QTest::newRow("ignore") << "ignore" << 'o';
}

void TestSimFaults::networkConfigFaults()
{
    QFETCH(QString, effect);
    QFETCH(char, expected);
    // The fault has no "arg" or "nth", so it hits this only setNetworkConfig call.
    SimSdk sim(cameraWithFaults(QJsonArray{QJsonObject{{"op", "setNetworkConfig"}, {"effect", effect}}}));
    kv::ICamera* camera = sim.usbCamera();
    kv::NetworkConfig config{};
    // Only the mode is set; the SSID and the other fields stay value-initialized.
    config.mode = kv::Open;
    QCOMPARE(outcome(camera->setNetworkConfig(&config)), expected);
    kv::NetworkConfig after{};
    camera->getNetworkConfig(&after);
    // Both "fail" and "ignore" leave the scenario's configuration (mode 4, SSID "Dome") in place.
    QCOMPARE(after.mode, 4);   // as before
    QCOMPARE(QByteArray(after.ssid, 4), QByteArray("Dome"));
    // A failed call is still traced, with its outcome.
    QCOMPARE(sim.traceMatching("setNetworkConfig"),
             QStringList{QStringLiteral("KV-1001 setNetworkConfig(1,\"\",0,0) -> %1")
                             .arg(expected == 'o' ? "ok" : "error")});
}

void TestSimFaults::setActiveFaultTraced()
{
    // "arg" 0 matches only setActive(false); setActive(true) is not faulted.
    SimSdk sim(cameraWithFaults(QJsonArray{QJsonObject{{"op", "setActive"}, {"arg", 0}, {"effect", "fail"}}}));
    auto* manager = kv::interfaceCast<kv::V2::IConnectionManager>(sim.usbCamera());
    manager->setActive(false);
    manager->setActive(true);
    // The faulted setActive(0) still shows up in the trace. These lines carry no "-> ok" or "->
    // error" suffix, unlike the setNetworkConfig trace.
    QCOMPARE(sim.traceMatching("setActive"), (QStringList{"KV-1001 setActive(0)", "KV-1001 setActive(1)"}));
}

QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_simfaults.moc"
