// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows twins of the SDK start-up, run where they run: the loader (libraryloader_win.cpp)
// looks only in the program's folder and System32, never in the working folder, and names the
// library it could not load; the file version read through the system's version functions
// (fileversion_win.cpp) equals what the portable PE reader reads from the same file.
//
// The loader is exercised through the real terminal program, copied with its run-time into a
// folder of the test's own, so that what is beside it is exactly what the test put there.

#include "sdk/fileversion.h"
#include "sdk/libraryloader.h"
#include "sdk/peversion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

namespace {

const QString BinDir = QStringLiteral(VOZAVI_BIN_DIR);

// The terminal program and the libraries it needs to start, without the SDK.
void copyProgram(const QString& folder)
{
    QDir bin(BinDir);
    const QStringList files = bin.entryList(QStringList{QStringLiteral("*.dll")}, QDir::Files);
    for (const QString& name : files) {
        if (name.compare(QLatin1String("kvapi.dll"), Qt::CaseInsensitive) != 0)
            QVERIFY(QFile::copy(bin.filePath(name), QDir(folder).filePath(name)));
    }
    QVERIFY(QFile::copy(bin.filePath(QStringLiteral("vozavi-cli.exe")),
                        QDir(folder).filePath(QStringLiteral("vozavi-cli.exe"))));
}

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run runIn(const QString& program, const QString& workingFolder, const QStringList& args,
          const QString& dataFolder)
{
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KVSIM_SCENARIO"));
    environment.insert(QStringLiteral("KVSIM_DATA_DIR"), dataFolder);
    process.setProcessEnvironment(environment);
    process.start(program, args);
    Run run;
    if (!process.waitForFinished(120000))
        return run;
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString system32Folder()
{
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return QString::fromWCharArray(path, static_cast<int>(length));
}

}   // namespace

class TestWinSdk : public QObject {
    Q_OBJECT
private slots:
    void plantedLibraryInWorkingFolderIsNeverLoaded();
    void libraryBesideProgramIsLoaded();
    void foldersAreProgramThenSystem();
    void fileVersionAgreesWithPeReader_data();
    void fileVersionAgreesWithPeReader();
    void fileVersionOfNonPeFileIsEmpty();
};

void TestWinSdk::plantedLibraryInWorkingFolderIsNeverLoaded()
{
    // No SDK in System32 either (the build's own Wine prefix), or the test would prove nothing.
    QVERIFY(!QFile::exists(QDir(system32Folder()).filePath(QStringLiteral("kvapi.dll"))));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(work));
    copyProgram(program);
    if (QTest::currentTestFailed())
        return;
    // A working simulator: loaded, it would list its two demo cameras.
    QVERIFY(QFile::copy(QDir(BinDir).filePath(QStringLiteral("kvapi.dll")),
                        QDir(work).filePath(QStringLiteral("kvapi.dll"))));

    const Run run = runIn(QDir(program).filePath(QStringLiteral("vozavi-cli.exe")), work,
                          {QStringLiteral("list")}, dir.filePath(QStringLiteral("data")));
    QCOMPARE(run.code, 4);   // the camera SDK could not be started
    QVERIFY2(!run.out.contains(QLatin1String("QL-20417")), qPrintable(run.out));
    QVERIFY2(run.err.contains(QLatin1String("kvapi.dll")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("was not found")), qPrintable(run.err));
    // It says where it looked: the program's folder and System32, not the working folder.
    QVERIFY2(run.err.contains(QDir::toNativeSeparators(QDir(program).absolutePath()),
                              Qt::CaseInsensitive),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(system32Folder(), Qt::CaseInsensitive), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QDir::toNativeSeparators(QDir(work).absolutePath()),
                               Qt::CaseInsensitive),
             qPrintable(run.err));
}

void TestWinSdk::libraryBesideProgramIsLoaded()
{
    // The same program with the library beside it, started from an empty folder, works: the
    // refusal above is the working folder's, not the copy's.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program with space"));
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(work));
    copyProgram(program);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFile::copy(QDir(BinDir).filePath(QStringLiteral("kvapi.dll")),
                        QDir(program).filePath(QStringLiteral("kvapi.dll"))));
    const Run run = runIn(QDir(program).filePath(QStringLiteral("vozavi-cli.exe")), work,
                          {QStringLiteral("list")}, dir.filePath(QStringLiteral("data")));
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains(QLatin1String("QL-20417")), qPrintable(run.out + run.err));
}

void TestWinSdk::foldersAreProgramThenSystem()
{
    const std::vector<std::string> folders = sdkLibraryFolders();
    QCOMPARE(int(folders.size()), 2);
    QCOMPARE(QDir::cleanPath(QString::fromStdString(folders[0])).toLower(),
             QDir::cleanPath(QCoreApplication::applicationDirPath()).toLower());
    QCOMPARE(QString::fromStdString(folders[1]).toLower(), system32Folder().toLower());
    QCOMPARE(QString::fromLatin1(sdkLibraryName()), QStringLiteral("kvapi.dll"));
}

void TestWinSdk::fileVersionAgreesWithPeReader_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the simulated SDK") << QStringLiteral("kvapi.dll") << QStringLiteral(KVAPI_VERSION);
    QTest::newRow("the window") << QStringLiteral("VAVozavi.exe") << QStringLiteral(PROGRAM_VERSION);
    // A system library of Wine's (or Windows'), whose resource neither the project nor its
    // compiler wrote.
    QTest::newRow("kernel32.dll") << QStringLiteral("kernel32.dll") << QString();
}

void TestWinSdk::fileVersionAgreesWithPeReader()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    const QString path = file.startsWith(QLatin1String("kernel32"))
                           ? QDir(system32Folder()).filePath(file)
                           : QDir(BinDir).filePath(file);
    QFile f(path);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
    const QString fromReader = QString::fromStdString(peVersionFromBytes(f.readAll()));
    const QString fromSystem =
        QString::fromStdString(fileVersionString(QDir::toNativeSeparators(path).toStdString()));
    QVERIFY2(!fromSystem.isEmpty(), qPrintable(path));
    QCOMPARE(fromSystem, fromReader);
    if (!expected.isEmpty())
        QCOMPARE(fromSystem, expected);
}

void TestWinSdk::fileVersionOfNonPeFileIsEmpty()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("not-a-library.dll"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'M'));
    f.close();
    QCOMPARE(QString::fromStdString(fileVersionString(QDir::toNativeSeparators(path).toStdString())),
             QString());
    QCOMPARE(QString::fromStdString(
                 fileVersionString(QDir::toNativeSeparators(dir.filePath("missing.dll")).toStdString())),
             QString());
}

QTEST_GUILESS_MAIN(TestWinSdk)
#include "tst_winsdk.moc"
