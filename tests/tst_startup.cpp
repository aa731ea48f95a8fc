// Start-up and shutdown of the real program, run as a separate process against stand-ins for the
// SDK library: none at all, libraries lacking an export or handing out no gateway, and the
// simulator behind a relay that closes the main window once discovery is over (see
// fakesdk/relay.cpp). Every run gets its own home and configuration folders, so the user's
// settings are never read or touched.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Where the program under test is copied, so that its own folder holds the library the test
// chooses rather than the simulator built beside it.
struct Sandbox {
    QTemporaryDir root;

    QString path(const QString& name) const { return root.filePath(name); }
    QString programFolder() const { return path(QStringLiteral("program")); }
    QString searchFolder() const { return path(QStringLiteral("search")); }
    QString workingFolder() const { return path(QStringLiteral("work")); }
    QString configFolder() const { return path(QStringLiteral("config")); }
    QString logPath() const { return path(QStringLiteral("fakesdk.log")); }
    QString tracePath() const { return path(QStringLiteral("trace.txt")); }
    QString settingsPath() const
    {
        return configFolder() + QStringLiteral("/Korvane/VAVozavi.conf");
    }

    bool prepare()
    {
        if (!root.isValid())
            return false;
        QDir dir(root.path());
        for (const char* folder : {"program", "search", "work", "config", "home", "data"}) {
            if (!dir.mkpath(QLatin1String(folder)))
                return false;
        }
        return QFile::copy(QStringLiteral(VOZAVI_PROGRAM_PATH),
                           programFolder() + QStringLiteral("/VAVozavi"));
    }

    // Puts a library into a folder under the SDK's name.
    static bool placeLibrary(const QString& library, const QString& folder)
    {
        return library.isEmpty()
            || QFile::copy(library, folder + QStringLiteral("/libkvapi.so"));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KVSIM_SCENARIO"));
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder());
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        // An existing folder, never an empty value: an empty entry would mean the working folder.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), searchFolder());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("FAKESDK_LOG"), logPath());
        env.insert(QStringLiteral("KVSIM_TRACE"), tracePath());
        return env;
    }

    static QStringList lines(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

struct Outcome {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray output;
};

Outcome runProgram(const Sandbox& box, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProgram(box.programFolder() + QStringLiteral("/VAVozavi"));
    process.setWorkingDirectory(box.workingFolder());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    Outcome outcome;
    // A bound for a hung program, not a measure of speed.
    outcome.finished = process.waitForFinished(120000);
    if (!outcome.finished) {
        process.kill();
        process.waitForFinished();
    }
    outcome.status = process.exitStatus();
    outcome.exitCode = process.exitCode();
    outcome.output = process.readAll();
    return outcome;
}

// Index of the first line that starts with prefix, or -1.
int lineStarting(const QStringList& lines, const QString& prefix)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void failedStart_data();
    void failedStart();
    void normalRun_data();
    void normalRun();
};

void TestStartup::failedStart_data()
{
    QTest::addColumn<QString>("besideProgram");
    QTest::addColumn<QString>("onSearchPath");
    QTest::addColumn<QString>("inWorkingFolder");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("sdkEvents");

    const QString none;
    const QString noGet = QStringLiteral(FAKESDK_NOGETGATEWAY_PATH);
    const QString noDelete = QStringLiteral(FAKESDK_NODELETEGATEWAY_PATH);
    const QString nullGateway = QStringLiteral(FAKESDK_NULLGATEWAY_PATH);
    const QStringList asked{QStringLiteral("getGateway")};

    QTest::newRow("no library") << none << none << none << 1 << QStringList();
    QTest::newRow("library in the working folder only")
        << none << none << nullGateway << 1 << QStringList();
    QTest::newRow("getGateway missing") << noGet << none << none << 2 << QStringList();
    // Both exports are looked up before the gateway is asked for.
    QTest::newRow("deleteGateway missing") << noDelete << none << none << 2 << QStringList();
    QTest::newRow("no gateway") << nullGateway << none << none << 3 << asked;
    QTest::newRow("library on the search path") << none << nullGateway << none << 3 << asked;
    QTest::newRow("own folder before the search path")
        << nullGateway << noGet << none << 3 << asked;
}

void TestStartup::failedStart()
{
    QFETCH(QString, besideProgram);
    QFETCH(QString, onSearchPath);
    QFETCH(QString, inWorkingFolder);
    QFETCH(int, exitCode);
    QFETCH(QStringList, sdkEvents);

    Sandbox box;
    QVERIFY(box.prepare());
    QVERIFY(Sandbox::placeLibrary(besideProgram, box.programFolder()));
    QVERIFY(Sandbox::placeLibrary(onSearchPath, box.searchFolder()));
    QVERIFY(Sandbox::placeLibrary(inWorkingFolder, box.workingFolder()));

    const Outcome outcome = runProgram(box, box.environment());
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.status, QProcess::NormalExit);
    QCOMPARE(outcome.exitCode, exitCode);
    // Silent: no message, and no application object, hence no window, ever came to life.
    QCOMPARE(outcome.output, QByteArray());
    QCOMPARE(Sandbox::lines(box.logPath()), sdkEvents);
}

void TestStartup::normalRun_data()
{
    QTest::addColumn<QVariant>("storedEnableLog");
    QTest::addColumn<QString>("logLevelCall");

    QTest::newRow("logging never chosen") << QVariant() << "gateway setLogLevel(0,0)";
    QTest::newRow("logging off") << QVariant(false) << "gateway setLogLevel(0,0)";
    QTest::newRow("logging on") << QVariant(true) << "gateway setLogLevel(0,5)";
}

void TestStartup::normalRun()
{
    QFETCH(QVariant, storedEnableLog);
    QFETCH(QString, logLevelCall);

    Sandbox box;
    QVERIFY(box.prepare());
    QVERIFY(Sandbox::placeLibrary(QStringLiteral(FAKESDK_RELAY_PATH), box.programFolder()));
    if (storedEnableLog.isValid()) {
        QSettings stored(box.settingsPath(), QSettings::IniFormat);
        stored.setValue(QStringLiteral("enablelog"), storedEnableLog);
        stored.sync();
        QCOMPARE(stored.status(), QSettings::NoError);
    }

    const QJsonObject camera{{QStringLiteral("serial"), QStringLiteral("KV-2001")}};
    const QJsonObject scenario{{QStringLiteral("usb"), QJsonArray{camera}},
                               {QStringLiteral("network"), QJsonArray()}};
    const QString scenarioPath = box.path(QStringLiteral("scenario.json"));
    QFile scenarioFile(scenarioPath);
    QVERIFY(scenarioFile.open(QIODevice::WriteOnly));
    scenarioFile.write(QJsonDocument(scenario).toJson());
    scenarioFile.close();
    QProcessEnvironment env = box.environment();
    env.insert(QStringLiteral("KVSIM_SCENARIO"), scenarioPath);

    const Outcome outcome = runProgram(box, env);
    QVERIFY2(outcome.finished, outcome.output.constData());
    QCOMPARE(outcome.status, QProcess::NormalExit);
    QCOMPARE(outcome.exitCode, 0);

    const QStringList trace = Sandbox::lines(box.tracePath());
    const int created = lineStarting(trace, QStringLiteral("gateway getGateway()"));
    const int logLevel = lineStarting(trace, logLevelCall);
    const int application = lineStarting(trace, QStringLiteral("test applicationCreated()"));
    const int firstWindow = lineStarting(trace, QStringLiteral("test windowShown("));
    const int mainWindow = lineStarting(
        trace, QStringLiteral("test windowShown(MainWindow,2.7.1.0)"));
    const int discovery = lineStarting(trace, QStringLiteral("gateway queryUsbCameras("));
    const int listed = lineStarting(trace, QStringLiteral("KV-2001 getSerialNumber("));
    const int destroyed = lineStarting(trace, QStringLiteral("test windowDestroyed(MainWindow)"));
    const int deleted = lineStarting(trace, QStringLiteral("gateway deleteGateway()"));
    const int unloaded = lineStarting(trace, QStringLiteral("test sdkUnloaded()"));

    const QString all = trace.join(QLatin1Char('\n'));
    QVERIFY2(created >= 0, qPrintable(all));
    QVERIFY2(logLevel > created, qPrintable(all));
    QVERIFY2(application > logLevel, qPrintable(all));
    QVERIFY2(firstWindow > application, qPrintable(all));
    QVERIFY2(mainWindow >= firstWindow, qPrintable(all));
    QVERIFY2(discovery > mainWindow, qPrintable(all));
    QVERIFY2(listed > discovery, qPrintable(all));
    QVERIFY2(destroyed > listed, qPrintable(all));
    QVERIFY2(deleted > destroyed, qPrintable(all));
    QVERIFY2(unloaded > deleted, qPrintable(all));

    QCOMPARE(trace.filter(QRegularExpression(QStringLiteral("^gateway setLogLevel\\("))).size(), 1);
    QCOMPARE(trace.filter(QRegularExpression(QStringLiteral("^gateway deleteGateway\\("))).size(), 1);
    // Nothing reaches the SDK once the gateway is gone.
    QCOMPARE(trace.mid(deleted + 1), QStringList{QStringLiteral("test sdkUnloaded()")});
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
