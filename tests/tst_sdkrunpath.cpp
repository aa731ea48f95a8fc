// SPDX-License-Identifier: GPL-3.0-or-later
// The program's run path among the folders searched for the SDK library. An installed program
// finds the simulator through its run path ($ORIGIN/../lib/VAVozavi); this test program is
// linked with a run path of its own (see CMakeLists.txt) that mixes the forms a run path takes.

#include "searchfolders.h"

#include <QtTest>

class TestSdkRunPath : public QObject {
    Q_OBJECT

private slots:
    void runPathFolders_data();
    void runPathFolders();
};

void TestSdkRunPath::runPathFolders_data()
{
    QTest::addColumn<QByteArray>("searchPath");
    QTest::addColumn<QStringList>("fromSearchPath");

    QTest::newRow("no LD_LIBRARY_PATH") << QByteArray() << QStringList();
    QTest::newRow("LD_LIBRARY_PATH comes first")
        << QByteArray("/opt/kv-search:relative") << QStringList{QStringLiteral("/opt/kv-search")};
    QTest::newRow("a folder on both is searched once, from LD_LIBRARY_PATH")
        << QByteArray("/opt/kv-runpath") << QStringList{QStringLiteral("/opt/kv-runpath")};
}

void TestSdkRunPath::runPathFolders()
{
    QFETCH(QByteArray, searchPath);
    QFETCH(QStringList, fromSearchPath);

    const QStringList folders = sdkFoldersWithSearchPath(searchPath);

    // The run path is "$ORIGIN/sdk:/opt/kv-runpath::relative/sdk:${ORIGIN}/../sdk2:$LIB/sdk":
    // $ORIGIN in either form becomes this program's folder; the empty element, the relative one
    // and the one with another substitution are left out.
    const QString origin = QCoreApplication::applicationDirPath();
    QStringList fromRunPath = {origin + QStringLiteral("/sdk"), QStringLiteral("/opt/kv-runpath"),
                               origin + QStringLiteral("/../sdk2")};
    for (const QString& folder : fromSearchPath)
        fromRunPath.removeAll(folder);

    const QStringList expected = QStringList{origin} + fromSearchPath + fromRunPath;
    QVERIFY(folders.size() > expected.size());
    QCOMPARE(folders.mid(0, expected.size()), expected);
    // The system's folders follow; nothing is searched twice and nothing is relative.
    QCOMPARE(QSet<QString>(folders.begin(), folders.end()).size(), folders.size());
    for (const QString& folder : folders)
        QVERIFY2(folder.startsWith(QLatin1Char('/')) && !folder.contains(QLatin1Char('$')),
                 qPrintable(folder));
}

QTEST_GUILESS_MAIN(TestSdkRunPath)
#include "tst_sdkrunpath.moc"
