// SPDX-License-Identifier: GPL-3.0-or-later
// fileVersionString by path: host files as they are, and Windows paths on drive C: looked up in a
// Wine prefix whose folders and files are spelt in other letter cases than the program asks for.

#include "sdk/fileversion.h"
#include "sdk/peversion.h"

#include <QtTest>

namespace {

// Joins the string macro VOZAVI_TEST_FIXTURES, "/pe/" and the name unchanged into the path of a PE
// fixture.
QString fixturePath(const QString& name)
{
    return QStringLiteral(VOZAVI_TEST_FIXTURES "/pe/") + name;
}

// Creates every missing parent folder of target, then copies the fixture there. QFile::copy does
// not overwrite, so each target may be filled only once per temporary folder. A failed QVERIFY
// marks the test failed but returns only from this helper.
void copyFixture(const QString& name, const QString& target)
{
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    QVERIFY2(QFile::copy(fixturePath(name), target), qPrintable(target));
}

}   // namespace

class TestFileVersion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fixedFolders();
    void hostPaths_data();
    void hostPaths();
    void winePrefix_data();
    void winePrefix();
    void defaultPrefix_data();
    void defaultPrefix();

private:
    // files_ holds host files built here; prefix_ is set as WINEPREFIX in winePrefix, with its
    // drive under the drive_c folder.
    QTemporaryDir files_;
    QTemporaryDir prefix_;
    QByteArray savedWinePrefix_;
    QByteArray savedHome_;
    // Needed because qgetenv gives an empty array both for an unset variable and for one set to
    // empty, and cleanup must put back the right one of the two.
    bool hadWinePrefix_ = false;
};

void TestFileVersion::initTestCase()
{
    QVERIFY(files_.isValid());
    QVERIFY(prefix_.isValid());

    // A readable file without any PE header, for the "plain text file" row.
    QFile text(files_.filePath(QStringLiteral("readme.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("This is a plain text file, not a DLL.\r\n");
    text.close();
    // Opening for writing creates a zero-byte file; the temporary QFile closes it when it is
    // destroyed.
    QFile(files_.filePath(QStringLiteral("empty.dll"))).open(QIODevice::WriteOnly);

    // A Windows drive as installers and Wine leave it: folder and file names in whatever case
    // they were created with.
    const QString c = prefix_.path() + QStringLiteral("/drive_c");
    // Folder and file names on disk are spelt differently from the paths in winePrefix_data, for
    // example SYSTEM32 against System32 and KVAPI.DLL against kvapi.dll, so every hit there goes
    // through the case-insensitive match.
    copyFixture(QStringLiteral("version-x64.dll"), c + QStringLiteral("/windows/SYSTEM32/KVAPI.DLL"));
    copyFixture(QStringLiteral("version-x86.dll"), c + QStringLiteral("/windows/SYSTEM32/npcap/Packet.Dll"));
    copyFixture(QStringLiteral("zero-x64.dll"), c + QStringLiteral("/windows/SYSTEM32/ftd2xx.dll"));
    copyFixture(QStringLiteral("languages-de-en-x86.dll"),
                c + QStringLiteral("/program files (x86)/COMMON FILES/Ascom/camera/ascom.ruvavidav.camera.dll"));
    copyFixture(QStringLiteral("noversion-x64.dll"), c + QStringLiteral("/windows/SYSTEM32/KVAPIWrapper.dll"));
    // Two names that differ only in case: the exact spelling is preferred.
    copyFixture(QStringLiteral("version-x64.dll"), c + QStringLiteral("/twins/Twin.dll"));
    // Twin.dll holds the x64 fixture and twin.dll the x86 one, so the version returned tells which
    // spelling was opened.
    copyFixture(QStringLiteral("version-x86.dll"), c + QStringLiteral("/twins/twin.dll"));
}

void TestFileVersion::init()
{
    // QtTest calls init before each data row, so every row saves the environment that cleanup then
    // restores.
    hadWinePrefix_ = qEnvironmentVariableIsSet("WINEPREFIX");
    savedWinePrefix_ = qgetenv("WINEPREFIX");
    savedHome_ = qgetenv("HOME");
}

void TestFileVersion::cleanup()
{
    // Restores WINEPREFIX exactly: a variable unset before the row is unset again rather than set
    // to empty.
    if (hadWinePrefix_)
        qputenv("WINEPREFIX", savedWinePrefix_);
    else
        qunsetenv("WINEPREFIX");
    qputenv("HOME", savedHome_);
}

void TestFileVersion::fixedFolders()
{
    // The exact texts, byte for byte: every other test reaches the files through the probe's
    // case-insensitive lookup under the Wine prefix, which would forgive a slip in their spelling.
    QCOMPARE(QByteArray::fromStdString(systemFolder()), QByteArray("C:\\Windows\\System32"));
    QCOMPARE(QByteArray::fromStdString(commonFilesFolder()),
             QByteArray("C:\\Program Files (x86)\\Common Files"));
}

void TestFileVersion::hostPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("version 10.0.19041.1") << fixturePath("version-x64.dll") << "10.0.19041.1";
    QTest::newRow("PE32 file") << fixturePath("version-x86.dll") << "65535.65534.256.1";
    QTest::newRow("all numbers zero count as a version") << fixturePath("zero-x64.dll") << "0.0.0.0";
    // From here on, each row expects the empty string, which stands for every path that yields no
    // version.
    QTest::newRow("missing file") << files_.filePath("no-such-file.dll") << "";
    QTest::newRow("plain text file") << files_.filePath("readme.txt") << "";
    QTest::newRow("empty file") << files_.filePath("empty.dll") << "";
    QTest::newRow("a folder") << files_.path() << "";
    QTest::newRow("empty path") << ""
                                << "";
    QTest::newRow("DLL without a version resource") << fixturePath("noversion-x64.dll") << "";
}

void TestFileVersion::hostPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);

    // No WINEPREFIX is set here: these are host paths, handed over as UTF-8 through toStdString.
    QCOMPARE(QString::fromStdString(fileVersionString(path.toStdString())), expected);
}

void TestFileVersion::winePrefix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // The folders come from the functions themselves, so these rows follow their texts;
    // fixedFolders checks those texts.
    const QString system = QString::fromStdString(systemFolder());
    const QString common = QString::fromStdString(commonFilesFolder());

    QTest::newRow("SDK in the system folder") << system + "\\kvapi.dll"
                                              << "10.0.19041.1";
    QTest::newRow("nested folder") << system + "\\Npcap\\packet.dll"
                                   << "65535.65534.256.1";
    QTest::newRow("common files folder")
        << common + "\\ASCOM\\Camera\\ASCOM.RUVavidav.Camera.dll"
        << "4.9.0.9";
    QTest::newRow("zero version") << system + "\\ftd2xx.dll"
                                  << "0.0.0.0";
    QTest::newRow("file without a version resource") << system + "\\KVAPIWrapper.dll"
                                                     << "";
    QTest::newRow("lower-case drive letter") << "c:\\WINDOWS\\system32\\Kvapi.dll"
                                             << "10.0.19041.1";
    QTest::newRow("forward slashes") << "C:/Windows/System32/kvapi.dll"
                                     << "10.0.19041.1";
    QTest::newRow("doubled separators") << "C:\\Windows\\\\System32\\kvapi.dll"
                                        << "10.0.19041.1";
    // drive_c has no Temp folder, so this row passes only if "." and ".." are removed from the
    // text before any folder is looked up.
    QTest::newRow("dot and dot-dot resolved before the lookup")
        << "C:\\Windows\\Temp\\..\\.\\System32\\kvapi.dll"
        << "10.0.19041.1";
    // Each ".." above the root of the drive is dropped, so the path still reaches System32.
    QTest::newRow("dot-dot cannot climb above the drive")
        << "C:\\..\\..\\Windows\\System32\\kvapi.dll"
        << "10.0.19041.1";
    QTest::newRow("exact spelling preferred, upper") << "C:\\twins\\Twin.dll"
                                                     << "10.0.19041.1";
    QTest::newRow("exact spelling preferred, lower") << "C:\\twins\\twin.dll"
                                                     << "65535.65534.256.1";
    QTest::newRow("missing file") << system + "\\ftd3xx.dll"
                                  << "";
    QTest::newRow("missing folder") << "C:\\Windows\\SysWOW64\\kvapi.dll"
                                    << "";
    // A path that goes through a file as if it were a folder yields no version.
    QTest::newRow("file name used as a folder") << system + "\\kvapi.dll\\kvapi.dll"
                                                << "";
    QTest::newRow("the system folder itself") << system << "";
    // Only "C:" followed by a separator is mapped into the prefix; another drive letter or a
    // drive-relative "C:Windows" yields the empty string.
    QTest::newRow("other drive letters are not mapped") << "D:\\Windows\\System32\\kvapi.dll"
                                                        << "";
    QTest::newRow("drive without separator is not mapped") << "C:Windows\\System32\\kvapi.dll"
                                                           << "";
}

void TestFileVersion::winePrefix()
{
#ifdef Q_OS_WIN
    // On Windows the path is opened as given, so these rows would read the machine's own drive C:.
    QSKIP("Windows reads drive C: itself");
#endif
    QFETCH(QString, path);
    QFETCH(QString, expected);

    // Set for each row and put back by cleanup; encodeName converts the path to the local 8-bit
    // encoding.
    qputenv("WINEPREFIX", QFile::encodeName(prefix_.path()));
    QCOMPARE(QString::fromStdString(fileVersionString(path.toStdString())), expected);
}

void TestFileVersion::defaultPrefix_data()
{
    QTest::addColumn<bool>("setEmpty");
    // Both rows expect the same fallback to ~/.wine.
    QTest::newRow("WINEPREFIX unset") << false;
    QTest::newRow("WINEPREFIX empty") << true;
}

// Without a prefix of its own the user's Wine lives in ~/.wine.
void TestFileVersion::defaultPrefix()
{
#ifdef Q_OS_WIN
    QSKIP("Windows reads drive C: itself");
#endif
    QFETCH(bool, setEmpty);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    copyFixture(QStringLiteral("zero-x64.dll"), home.path() + QStringLiteral("/.wine/drive_c/Windows/System32/kvapi.dll"));
    qputenv("HOME", QFile::encodeName(home.path()));
    if (setEmpty)
        qputenv("WINEPREFIX", QByteArray());
    else
        qunsetenv("WINEPREFIX");

    // With WINEPREFIX unset or empty, drive C: is HOME followed by "/.wine/drive_c".
    QCOMPARE(wineDriveC(), home.path() + QStringLiteral("/.wine/drive_c"));
    QCOMPARE(QString::fromStdString(fileVersionString(systemFolder() + "\\kvapi.dll")),
             QStringLiteral("0.0.0.0"));
}

// Runs with a QCoreApplication only; the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFileVersion)
#include "tst_fileversion.moc"
