// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal program as a Windows program, under Wine: its exit codes, the question it will
// not ask without a console, a whole update end to end on the simulated demo camera, the update
// history where Windows programs keep it, and the camera lock held by another Windows process.

#include "firmware/cameralock.h"
#include "sdk/programidentity.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString BinDir = QStringLiteral(VOZAVI_BIN_DIR);
const QString Sample = QDir(BinDir).filePath(QStringLiteral("firmware-samples/quorl-model0.bit"));

struct Run {
    int code = -1;
    QString out;
    QString err;
};

class TestWinCli : public QObject {
    Q_OBJECT
private slots:
    void init();
    void exitCodes_data();
    void exitCodes();
    void updateEndToEnd();
    void lockHeldByAnotherProcess();

private:
    Run cli(const QStringList& args);
    QTemporaryDir data;
};

void TestWinCli::init()
{
    QVERIFY(data.isValid());
}

Run TestWinCli::cli(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KVSIM_SCENARIO"));
    // The demo cameras' flash of this test's own.
    environment.insert(QStringLiteral("KVSIM_DATA_DIR"), data.filePath(QStringLiteral("sim")));
    process.setProcessEnvironment(environment);
    process.start(QDir(BinDir).filePath(QStringLiteral("vozavi-cli.exe")), args);
    Run run;
    if (!process.waitForFinished(300000))
        return run;
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TestWinCli::exitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QStringLiteral("vozavi-cli " PROGRAM_VERSION);
    QTest::newRow("list") << QStringList{"list"} << 0 << QStringLiteral("QL-20417");
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << QStringLiteral("frobnicate");
    QTest::newRow("no such camera") << QStringList{"info", "--camera", "NO-SUCH"} << 3
                                    << QStringLiteral("NO-SUCH");
    // Standard input is a pipe, not a console: the question cannot be asked, nothing is written.
    QTest::newRow("update without a console and without --yes")
        << QStringList{"flash", Sample, "--camera", "QL-20417"} << 2 << QStringLiteral("--yes");
    QTest::newRow("file for another model")
        << QStringList{"check", QDir(BinDir).filePath("firmware-samples/other-model7.bit"),
                       "--camera", "QL-20417"}
        << 1 << QStringLiteral("model");
}

void TestWinCli::exitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    const Run run = cli(args);
    QVERIFY2(run.code == code, qPrintable(QStringLiteral("exit %1, expected %2\n%3%4")
                                              .arg(run.code)
                                              .arg(code)
                                              .arg(run.out, run.err)));
    QVERIFY2((run.out + run.err).contains(says), qPrintable(run.out + run.err));
}

void TestWinCli::updateEndToEnd()
{
    // The history where the program keeps it: the user's roaming application data.
    const QString historyPath =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QStringLiteral("update-history.jsonl"));
    QVERIFY2(historyPath.contains(QLatin1String("AppData/Roaming/Korvane/VAVozavi"),
                                  Qt::CaseInsensitive),
             qPrintable(historyPath));
    QFile before(historyPath);
    const QByteArray old = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
    before.close();

    Run run = cli({"flash", Sample, "--camera", "QL-20417", "--yes", "--json"});
    QVERIFY2(run.code == 0, qPrintable(QString::number(run.code) + run.out + run.err));
    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QVERIFY2(!result.isEmpty(), qPrintable(run.out));

    run = cli({"verify", Sample, "--camera", "QL-20417"});
    QVERIFY2(run.code == 0, qPrintable(QString::number(run.code) + run.out + run.err));

    QFile after(historyPath);
    QVERIFY2(after.open(QIODevice::ReadOnly), qPrintable(historyPath));
    const QByteArray added = after.readAll().mid(old.size());
    QVERIFY2(added.contains("QL-20417") && added.contains("succeeded"), added.constData());
}

void TestWinCli::lockHeldByAnotherProcess()
{
    // Another Windows process holds the camera's lock, a mutex every user's programs share; a
    // mutex does not record its holder, so the refusal names the camera only.
    QProcess holder;
    holder.start(QStringLiteral(VOZAVI_TEST_HELPER),
                 {QStringLiteral("lock"), QStringLiteral("QL-20417"), QStringLiteral("-")});
    QVERIFY(holder.waitForStarted());
    QVERIFY(holder.waitForReadyRead(60000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    Run run = cli({"flash", Sample, "--camera", "QL-20417", "--yes"});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Camera QL-20417 is in use by another VA Vozavi program")),
             qPrintable(run.err));

    holder.write("release\n");
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(60000));
    run = cli({"flash", Sample, "--camera", "QL-20417", "--yes", "--quiet"});
    QVERIFY2(run.code == 0, qPrintable(QString::number(run.code) + run.out + run.err));
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    setProgramIdentity();
    TestWinCli test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_wincli.moc"
