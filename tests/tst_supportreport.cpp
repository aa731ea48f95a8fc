// SPDX-License-Identifier: GPL-3.0-or-later
// The support report text on the simulator's demo cameras: it names the program, its build and
// the system, both cameras and every sensor, the newest runs of the update history and this run's
// activity, and never a passphrase.

#include "sdk/activitylog.h"
#include "readouts/camerareadout.h"
#include "simsdk.h"
#include "diagnostics/supportreport.h"

#include <QtTest>

class TestSupportReport : public QObject {
    Q_OBJECT
private slots:
    void demoCamerasAndHistory();
    void historyListsTheNewestRecords_data();
    void historyListsTheNewestRecords();
    void homeFolderShownAsTilde_data();
    void homeFolderShownAsTilde();
    void emptyInputsAreSaidPlainly();
    void fileNameCarriesTheTime();
};

namespace {

// Run n starts n hours after 09:00 UTC on 1 June 2026 and lasts 70 s. For example, run(3) starts
// at 12:00 and ends at 12:01:10. The file name carries n, so a test can find each run in the
// report.
UpdateRecord run(int n, const QString& serial = QStringLiteral("QL-20417"))
{
    UpdateRecord r;
    r.start = QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC).addSecs(n * 3600);
    r.end = r.start.addSecs(70);
    r.serial = serial;
    r.connection = QStringLiteral("usb");
    r.filePath = QStringLiteral("/data/run-%1.bit").arg(n);
    r.outcome = QStringLiteral("succeeded");
    r.messages = QStringList{QStringLiteral("Verification succeeded")};
    return r;
}

// Two status rows, and cameras read from the simulator's USB and network cameras. driverVersion is
// left empty, which the report must show as "Driver version: unknown".
SupportReportInput demoInput(SimSdk& sim)
{
    SupportReportInput input;
    input.created = QDateTime(QDate(2026, 6, 2), QTime(8, 30));
    input.programVersion = QStringLiteral("2.7.1.0");
    input.sdkLibraryPath = SimSdk::libraryPath();
    input.driverVersion = QString();
    input.statusRows = {{QStringLiteral("kvapi.dll"), QStringLiteral("Not Installed")},
                        {QStringLiteral("ftd2xx.dll"), QStringLiteral("2.12.36.4")}};
    input.cameras = {readCamera(sim.usbCamera(), CameraConnection::Usb),
                     readCamera(sim.networkCamera(), CameraConnection::Network)};
    return input;
}

}   // namespace

void TestSupportReport::demoCamerasAndHistory()
{
    SimSdk sim{QByteArray()};
    QVERIFY(sim.isLoaded());
    SupportReportInput input = demoInput(sim);
    // The only history record is a failed run from the network camera's serial. Its last message,
    // its file and its outcome must all appear in the report.
    UpdateRecord update = run(1, QStringLiteral("GX-30112"));
    update.outcome = QStringLiteral("failed");
    update.messages = QStringList{QStringLiteral("Erasing flash..."),
                                  QStringLiteral("Flash write failed at address 4194312")};
    input.history = {update};
    ActivityLog log;
    log.add(QStringLiteral("The camera refused the Use Defog setting: Simulated failure"));
    input.activity = log.entries();

    const QString report = supportReportText(input);

    // The dots line up the values: "kvapi.dll" (9 characters) plus a space plus 4 dots, and
    // "ftd2xx.dll" (10) plus a space plus 3 dots, both come to 14 before the value's space. The
    // network camera is expected under "(Wi-Fi)".
    const QStringList expected = {
        "VA Vozavi 2.7.1.0", "Build: ", QT_VERSION_STR, "Operating system: ",
        SimSdk::libraryPath(), "Driver version: unknown",
        "kvapi.dll .... Not Installed", "ftd2xx.dll ... 2.12.36.4",
        "Camera QL-20417 (USB)", "Camera GX-30112 (Wi-Fi)",
        "SSID: Observatory-Dome", "Network Mode: WPA2", "Hex: no",
        "Flash write failed at address 4194312", "/data/run-1.bit", "failed",
        "The camera refused the Use Defog setting: Simulated failure"};
    for (const QString& part : expected)
        QVERIFY2(report.contains(part), qPrintable(part));
    // Every sensor of both cameras: two on the USB camera, one on the network camera.
    QCOMPARE(report.count(QRegularExpression("^  Sensor 1$", QRegularExpression::MultilineOption)), 2);
    QCOMPARE(report.count(QRegularExpression("^  Sensor 2$", QRegularExpression::MultilineOption)), 1);
    QVERIFY(!report.contains(QLatin1String("clear skies tonight")));
}

void TestSupportReport::historyListsTheNewestRecords_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("firstListed");
    // With 25 records the newest twenty are runs 6 to 25, so the first listed is 6 and 5 runs are
    // counted as left out.
    QTest::newRow("fewer than twenty: all") << 3 << 1;
    QTest::newRow("exactly twenty: all") << 20 << 1;
    QTest::newRow("twenty-five: the newest twenty") << 25 << 6;
}

void TestSupportReport::historyListsTheNewestRecords()
{
    QFETCH(int, records);
    QFETCH(int, firstListed);
    SupportReportInput input;
    for (int n = 1; n <= records; ++n)
        input.history.append(run(n));
    const QString report = supportReportText(input);
    for (int n = 1; n <= records; ++n) {
        // The trailing space keeps "/data/run-1.bit" from also matching inside "/data/run-10.bit"
        // through "/data/run-19.bit".
        const QString file = QStringLiteral("/data/run-%1.bit ").arg(n);
        QVERIFY2(report.contains(file) == (n >= firstListed), qPrintable(file));
    }
    // Oldest listed first.
    QVERIFY(report.indexOf(QStringLiteral("/data/run-%1.bit ").arg(firstListed))
            < report.indexOf(QStringLiteral("/data/run-%1.bit ").arg(records)));
    // The runs left out are counted.
    const QString counted = QStringLiteral("%1 earlier runs are in the update history; the newest "
                                           "20 follow.")
                                .arg(firstListed - 1);
    // For the 25-record row this reads "5 earlier runs are in the update history; the newest 20
    // follow."; with 20 or fewer records the line must be absent.
    QCOMPARE(report.contains(counted), firstListed > 1);
}

// A home folder given with a trailing slash must still match. A bare prefix match would wrongly
// turn "/home/adam/run.bit" into "~m/run.bit". A null home leaves every path as it is.
void TestSupportReport::homeFolderShownAsTilde_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("shown");

    QTest::newRow("under the home folder")
        << "/home/ada"
        << "/home/ada/fw/run.bit"
        << "file ~/fw/run.bit ";
    QTest::newRow("home folder given with a slash")
        << "/home/ada/"
        << "/home/ada/run.bit"
        << "file ~/run.bit ";
    QTest::newRow("a folder that only begins alike")
        << "/home/ada"
        << "/home/adam/run.bit"
        << "file /home/adam/run.bit ";
    QTest::newRow("no home folder given") << QString() << "/home/ada/run.bit"
                                          << "file /home/ada/run.bit ";
}

void TestSupportReport::homeFolderShownAsTilde()
{
    QFETCH(QString, home);
    QFETCH(QString, file);
    QFETCH(QString, shown);
    SupportReportInput input;
    UpdateRecord record = run(1);
    record.filePath = file;
    input.history = {record};
    input.homeFolder = home;
    const QString report = supportReportText(input);
    // The "file " before the path and the space after it tie the match to the record's file field.
    QVERIFY2(report.contains(shown), qPrintable(report));
}

void TestSupportReport::emptyInputsAreSaidPlainly()
{
    // A default-constructed input has no cameras, no history and no library path, and each of
    // these must be stated in words rather than left blank.
    const QString report = supportReportText(SupportReportInput{});
    for (const char* part : {"No cameras found", "No firmware updates recorded",
                             "SDK library: unknown"})
        QVERIFY2(report.contains(QLatin1String(part)), part);
}

void TestSupportReport::fileNameCarriesTheTime()
{
    // Only minutes are kept: 07:05:59 becomes 0705, with the seconds dropped and not rounded. The
    // month, day, hour and minute are each padded to two digits.
    QCOMPARE(supportReportFileName(QDateTime(QDate(2026, 1, 9), QTime(7, 5, 59))),
             QStringLiteral("VAVozavi-support-20260109-0705.txt"));
}

QTEST_MAIN(TestSupportReport)
#include "tst_supportreport.moc"
