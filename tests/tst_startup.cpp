// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shutdown of the real program, run as a separate process against stand-ins for the
// SDK library: none at all, libraries lacking an export or handing out no gateway, a library
// planted in the working folder, and the simulator behind a relay that closes the main window
// once discovery is over (see fakesdk/relay.cpp). Every run gets its own home and configuration
// folders, so the user's settings are never read or touched. The list of folders the program
// searches for the library is also checked in this process.

#include "searchfolders.h"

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
    QString boxPath() const { return path(QStringLiteral("startup-box.txt")); }
    QString settingsPath() const
    {
        return configFolder() + QStringLiteral("/Korvane/VAVozavi.conf");
    }

    bool prepare()
    {
        if (!root.isValid())
            return false;
        QDir dir(root.path());
        for (const char* folder :
             {"program", "search", "work", "config", "home", "data", "runtime"}) {
            if (!dir.mkpath(QLatin1String(folder)))
                return false;
        }
        // Qt takes a runtime folder only when it is its user's alone.
        QFile::setPermissions(path(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        // The search path a test row does not set otherwise: one existing folder.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), searchFolder());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("FAKESDK_LOG"), logPath());
        env.insert(QStringLiteral("KVSIM_TRACE"), tracePath());
        // The start-up failure's message box is written here instead of waiting for an answer.
        env.insert(QStringLiteral("VAVOZAVI_STARTUP_BOX_RECORD"), boxPath());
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
    QByteArray errors;
};

Outcome runProgram(const Sandbox& box, const QProcessEnvironment& env,
                   const QStringList& arguments = {})
{
    QProcess process;
    process.setProgram(box.programFolder() + QStringLiteral("/VAVozavi"));
    process.setArguments(arguments);
    process.setWorkingDirectory(box.workingFolder());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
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
    outcome.output = process.readAllStandardOutput();
    outcome.errors = process.readAllStandardError();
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

}   // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void failedStart_data();
    void failedStart();
    void searchFolders_data();
    void searchFolders();
    void normalRun_data();
    void normalRun();
    void nightOption();
};

// In the search path and message columns, %P stands for the program's folder, %S for the
// search folder and %W for the working folder; "<unset>" leaves LD_LIBRARY_PATH out. The message
// is a pattern for the one line on standard error.
void TestStartup::failedStart_data()
{
    QTest::addColumn<QString>("besideProgram");
    QTest::addColumn<QString>("onSearchPath");
    QTest::addColumn<QString>("inWorkingFolder");
    QTest::addColumn<QString>("searchPath");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("sdkEvents");
    QTest::addColumn<QString>("message");

    const QString none;
    const QString noGet = QStringLiteral(FAKESDK_NOGETGATEWAY_PATH);
    const QString noDelete = QStringLiteral(FAKESDK_NODELETEGATEWAY_PATH);
    const QString nullGateway = QStringLiteral(FAKESDK_NULLGATEWAY_PATH);
    const QString notFile = QStringLiteral(VOZAVI_PROGRAM_PATH);   // not a library at all
    const QString search = QStringLiteral("%S");
    const QStringList loaded{QStringLiteral("loaded")};
    const QStringList asked{QStringLiteral("loaded"), QStringLiteral("getGateway")};
    // The folders given, then at least one system folder.
    const QString notFound =
        QStringLiteral("VAVozavi: The camera SDK library libkvapi\\.so was not found in: %1(, /[^,]+)+");
    const QString searched = notFound.arg(QStringLiteral("%P, %S"));
    const QString noGateway = QStringLiteral(
        "VAVozavi: The camera SDK library %1/libkvapi\\.so created no gateway \\(getGateway returned none\\)");

    QTest::newRow("no library") << none << none << none << search << 1 << QStringList() << searched;
    QTest::newRow("library in the working folder only")
        << none << none << nullGateway << search << 1 << QStringList() << searched;
    QTest::newRow("getGateway missing")
        << noGet << none << none << search << 2 << loaded
        << "VAVozavi: The camera SDK library %P/libkvapi\\.so does not export getGateway";
    // Both exports are looked up before the gateway is asked for.
    QTest::newRow("deleteGateway missing")
        << noDelete << none << none << search << 2 << loaded
        << "VAVozavi: The camera SDK library %P/libkvapi\\.so does not export deleteGateway";
    QTest::newRow("no gateway") << nullGateway << none << none << search << 3 << asked
                                << noGateway.arg(QStringLiteral("%P"));
    QTest::newRow("library on the search path")
        << none << nullGateway << none << search << 3 << asked << noGateway.arg(search);
    QTest::newRow("own folder before the search path")
        << nullGateway << noGet << none << search << 3 << asked << noGateway.arg(QStringLiteral("%P"));
    // The first library found decides; a broken one is not passed over for one further on.
    QTest::newRow("library beside the program cannot be loaded")
        << notFile << nullGateway << none << search << 1 << QStringList()
        << "VAVozavi: The camera SDK library could not be loaded: %P/libkvapi\\.so: .+";

    // Empty and relative elements of the search path would make the dynamic loader take the
    // library from the working folder; the planted library must never even be loaded.
    const struct {
        const char* name;
        const char* searchPath;
        const char* folders;
    } planted[] = {
        {"search path unset", "<unset>", "%P"},
        {"search path set but empty", "", "%P"},
        {"empty element before", ":%S", "%P, %S"},
        {"empty element after", "%S:", "%P, %S"},
        {"empty element between", "%S::/nonexistent", "%P, %S, /nonexistent"},
        {"semicolon leaves an empty element", "%S;", "%P, %S"},
        {"dot", ".:%S", "%P, %S"},
        {"dot with a slash", "./", "%P"},
        {"relative folder naming the working folder", "../work:%S", "%P, %S"},
    };
    for (const auto& row : planted) {
        QTest::addRow("planted library, %s", row.name)
            << none << none << nullGateway << row.searchPath << 1 << QStringList()
            << notFound.arg(QLatin1String(row.folders));
    }
    // What the loader would have found in the working folder is found on the search path only.
    QTest::newRow("library on the search path after an empty element")
        << none << nullGateway << nullGateway << ":%S" << 3 << asked << noGateway.arg(search);
}

void TestStartup::failedStart()
{
    QFETCH(QString, besideProgram);
    QFETCH(QString, onSearchPath);
    QFETCH(QString, inWorkingFolder);
    QFETCH(QString, searchPath);
    QFETCH(int, exitCode);
    QFETCH(QStringList, sdkEvents);
    QFETCH(QString, message);

    Sandbox box;
    QVERIFY(box.prepare());
    QVERIFY(Sandbox::placeLibrary(besideProgram, box.programFolder()));
    QVERIFY(Sandbox::placeLibrary(onSearchPath, box.searchFolder()));
    QVERIFY(Sandbox::placeLibrary(inWorkingFolder, box.workingFolder()));

    const auto expand = [&box](QString text, bool asPattern) {
        const auto literal = [asPattern](const QString& path) {
            return asPattern ? QRegularExpression::escape(path) : path;
        };
        return text.replace(QStringLiteral("%P"), literal(box.programFolder()))
            .replace(QStringLiteral("%S"), literal(box.searchFolder()))
            .replace(QStringLiteral("%W"), literal(box.workingFolder()));
    };
    QProcessEnvironment env = box.environment();
    if (searchPath == QLatin1String("<unset>"))
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    else
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), expand(searchPath, false));

    const Outcome outcome = runProgram(box, env);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.status, QProcess::NormalExit);
    QCOMPARE(outcome.exitCode, exitCode);
    // The SDK saw only these events; the application object came to life after the last of
    // them, only for the message box.
    QStringList events = sdkEvents;
    if (!events.isEmpty())
        events << QStringLiteral("applicationCreated");
    QCOMPARE(Sandbox::lines(box.logPath()), events);
    // The owner who started the program from a menu is told in a message box: the program's
    // name, the library looked for, and what to install.
    const QStringList boxLines = Sandbox::lines(box.boxPath());
    QVERIFY2(boxLines.size() >= 3, qPrintable(boxLines.join(QLatin1Char('|'))));
    QCOMPARE(boxLines.at(0), QStringLiteral("VA Vozavi"));
    QVERIFY2(boxLines.at(1).contains(QStringLiteral("libkvapi.so")), qPrintable(boxLines.at(1)));
    QVERIFY2(boxLines.join(QLatin1Char(' ')).contains(QStringLiteral("Install the camera driver")),
             qPrintable(boxLines.join(QLatin1Char('|'))));
    if (exitCode == 1 && !message.contains(QStringLiteral("could not be loaded")))
        QVERIFY2(boxLines.join(QLatin1Char(' ')).contains(box.programFolder()),
                 qPrintable(boxLines.join(QLatin1Char('|'))));
    // Nothing on standard output, one line on standard error naming what failed.
    QCOMPARE(outcome.output, QByteArray());
    const QString errors = QString::fromUtf8(outcome.errors);
    QVERIFY2(errors.endsWith(QLatin1Char('\n')) && errors.count(QLatin1Char('\n')) == 1,
             qPrintable(errors));
    const QString line = errors.trimmed();
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(expand(message, true)));
    QVERIFY(pattern.isValid());
    QVERIFY2(pattern.match(line).hasMatch(), qPrintable(line));
    QVERIFY2(!line.contains(box.workingFolder()), qPrintable(line));
}

void TestStartup::searchFolders_data()
{
    QTest::addColumn<QByteArray>("searchPath");
    QTest::addColumn<QStringList>("fromSearchPath");

    const QStringList none;
    const QStringList both{QStringLiteral("/opt/kv-a"), QStringLiteral("/opt/kv-b")};
    QTest::newRow("unset") << QByteArray() << none;
    QTest::newRow("empty") << QByteArray("") << none;
    QTest::newRow("two folders") << QByteArray("/opt/kv-a:/opt/kv-b") << both;
    QTest::newRow("semicolon separates too") << QByteArray("/opt/kv-a;/opt/kv-b") << both;
    QTest::newRow("empty elements everywhere") << QByteArray(":/opt/kv-a::/opt/kv-b:") << both;
    QTest::newRow("relative elements")
        << QByteArray(".:/opt/kv-a:lib:./x:../y:/opt/kv-b") << both;
    QTest::newRow("trailing slashes and repeats")
        << QByteArray("/opt/kv-a/:/opt/kv-b//:/opt/kv-a") << both;
}

void TestStartup::searchFolders()
{
    QFETCH(QByteArray, searchPath);
    QFETCH(QStringList, fromSearchPath);

    const QStringList folders = sdkFoldersWithSearchPath(searchPath);

    QVERIFY(folders.size() > 1 + fromSearchPath.size());
    // This test program's own folder first, then the search path's absolute elements in order.
    QCOMPARE(folders.first(), QCoreApplication::applicationDirPath());
    QCOMPARE(folders.mid(1, fromSearchPath.size()), fromSearchPath);
    // Then system folders only; nothing is relative and nothing is searched twice.
    for (const QString& folder : folders)
        QVERIFY2(folder.startsWith(QLatin1Char('/')), qPrintable(folder));
    QCOMPARE(QSet<QString>(folders.begin(), folders.end()).size(), folders.size());
    QVERIFY(!folders.mid(1 + fromSearchPath.size()).contains(QStringLiteral("/opt/kv-a")));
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
    QVERIFY(!QFile::exists(box.boxPath()));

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

void TestStartup::nightOption()
{
    // --night chooses night vision before the window exists, as the menu would.
    Sandbox box;
    QVERIFY(box.prepare());
    QVERIFY(Sandbox::placeLibrary(QStringLiteral(FAKESDK_RELAY_PATH), box.programFolder()));
    const QJsonObject scenario{{QStringLiteral("usb"), QJsonArray()},
                               {QStringLiteral("network"), QJsonArray()}};
    const QString scenarioPath = box.path(QStringLiteral("scenario.json"));
    QFile scenarioFile(scenarioPath);
    QVERIFY(scenarioFile.open(QIODevice::WriteOnly));
    scenarioFile.write(QJsonDocument(scenario).toJson());
    scenarioFile.close();
    QProcessEnvironment env = box.environment();
    env.insert(QStringLiteral("KVSIM_SCENARIO"), scenarioPath);

    const Outcome outcome = runProgram(box, env, {QStringLiteral("--night")});
    QVERIFY2(outcome.finished, outcome.errors.constData());
    QCOMPARE(outcome.exitCode, 0);
    QSettings stored(box.settingsPath(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("view/nightVision")).toBool(), true);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
