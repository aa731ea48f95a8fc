// SPDX-License-Identifier: GPL-3.0-or-later
// The camera lock across real processes: a second program is refused at once and told who holds
// the lock; a holder killed with SIGKILL blocks nobody; an old lock of a live holder is not taken
// over; the lock file's name never lets a serial number choose where it goes.

#include "cameralock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A second program holding (or trying to take) a camera's lock.
class Holder {
public:
    Holder(const QString& serial, const QString& connection, const QString& folder)
    {
        process_.start(VOZAVI_TEST_HELPER, {"lock", serial, connection, folder});
    }
    ~Holder()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // The first line the helper prints: "locked" or "refused <pid>".
    QString firstLine()
    {
        while (!process_.canReadLine() && process_.state() != QProcess::NotRunning)
            process_.waitForReadyRead(100);
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    QString rest()
    {
        process_.waitForFinished(10000);
        return QString::fromUtf8(process_.readAll()).trimmed();
    }
    void release()
    {
        process_.write("release\n");
        process_.closeWriteChannel();
        process_.waitForFinished(10000);
    }
    void killHard()
    {
        process_.kill();   // SIGKILL
        process_.waitForFinished(10000);
    }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
};

} // namespace

class TestCameraLock : public QObject {
    Q_OBJECT
private slots:
    void init();
    void fileNames_data();
    void fileNames();
    void secondProgramIsRefused();
    void otherProgramIsRefusedWhileWeHold();
    void releasedLockIsFree();
    void killedHolderBlocksNobody();
    void oldLockOfLiveHolderIsKept();
    void camerasAreApart();
    void twoLocksInOneProgram();
    void isHeldElsewhere();
    void defaultFolderIsRuntimeFolder();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString folder() const { return dir_->filePath("locks"); }
};

void TestCameraLock::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestCameraLock::fileNames_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("expected");   // empty: only the safety rules are checked

    QTest::newRow("plain usb") << "CC-1" << "usb" << "camera-usb-CC-1.lock";
    QTest::newRow("plain network") << "CC-1" << "network" << "camera-network-CC-1.lock";
    QTest::newRow("underscore kept") << "CC_1" << "usb" << "camera-usb-CC_1.lock";
    QTest::newRow("slash") << "CC/1" << "usb" << "";
    QTest::newRow("parent folders") << "../../etc/passwd" << "usb" << "";
    QTest::newRow("dots only") << ".." << "usb" << "";
    QTest::newRow("backslash and drive") << "C:\\Windows\\x" << "usb" << "";
    QTest::newRow("empty") << "" << "usb" << "";
    QTest::newRow("spaces and NUL") << QString::fromLatin1("CC 1\0x", 6) << "usb" << "";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Kämera-1") << "usb" << "";
    QTest::newRow("very long") << QString(500, 'A') << "usb" << "";
    QTest::newRow("long and different at the end") << QString(499, 'A') + "B" << "usb" << "";
    QTest::newRow("connection from outside") << "CC-1" << "../usb" << "";
}

void TestCameraLock::fileNames()
{
    QFETCH(QString, serial);
    QFETCH(QString, connection);
    QFETCH(QString, expected);

    const QString name = CameraLock::fileName(serial, connection);
    if (!expected.isEmpty())
        QCOMPARE(name, expected);
    static const QRegularExpression safe(QStringLiteral("^camera-[A-Za-z0-9_-]+\\.lock$"));
    QVERIFY2(safe.match(name).hasMatch(), qPrintable(name));
    QVERIFY(name.size() <= 100);
    const CameraLock lock(serial, connection, folder());
    QCOMPARE(QFileInfo(lock.path()).absolutePath(), QFileInfo(folder()).absoluteFilePath());

    // No two rows of the table share a lock file.
    static QSet<QString> seen;
    QVERIFY2(!seen.contains(name), qPrintable(name));
    seen.insert(name);
}

void TestCameraLock::secondProgramIsRefused()
{
    Holder holder("CC-1", "usb", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));

    CameraLock lock("CC-1", "usb", folder());
    QVERIFY(!lock.tryLock());
    QCOMPARE(lock.state(), CameraLock::State::HeldElsewhere);
    QCOMPARE(lock.holderPid(), holder.pid());
    QCOMPARE(lock.problem(),
             QStringLiteral("Camera CC-1 is being updated by another VA Vozavi program (process %1). "
                            "Try again when it has finished.").arg(holder.pid()));
    // Refused again while the holder lives; nothing is taken over.
    QVERIFY(!lock.tryLock());
    holder.release();
}

void TestCameraLock::otherProgramIsRefusedWhileWeHold()
{
    CameraLock lock("CC-1", "usb", folder());
    QVERIFY(lock.tryLock());
    Holder second("CC-1", "usb", folder());
    QCOMPARE(second.firstLine(), QStringLiteral("refused %1").arg(QCoreApplication::applicationPid()));
    QCOMPARE(second.rest(), CameraLock::heldText("CC-1", QCoreApplication::applicationPid()));

    lock.unlock();
    Holder third("CC-1", "usb", folder());
    QCOMPARE(third.firstLine(), QStringLiteral("locked"));
    third.release();
}

void TestCameraLock::releasedLockIsFree()
{
    Holder holder("CC-1", "usb", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));
    holder.release();
    CameraLock lock("CC-1", "usb", folder());
    QVERIFY(lock.tryLock());
    QVERIFY(lock.isLocked());
    QVERIFY(lock.problem().isEmpty());
}

void TestCameraLock::killedHolderBlocksNobody()
{
    Holder holder("CC-1", "usb", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));
    const QString path = CameraLock("CC-1", "usb", folder()).path();
    holder.killHard();
    // The dead holder's file is still there; the next program takes it over at once.
    QVERIFY(QFile::exists(path));
    Holder next("CC-1", "usb", folder());
    QCOMPARE(next.firstLine(), QStringLiteral("locked"));
    next.killHard();
    CameraLock lock("CC-1", "usb", folder());
    QVERIFY(lock.tryLock());
}

void TestCameraLock::oldLockOfLiveHolderIsKept()
{
    Holder holder("CC-1", "usb", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));
    // An update on a slow link holds its lock for many minutes: age alone frees nothing.
    QFile file(CameraLock("CC-1", "usb", folder()).path());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-6 * 3600),
                             QFileDevice::FileModificationTime));
    file.close();

    CameraLock lock("CC-1", "usb", folder());
    QVERIFY(!lock.tryLock());
    QCOMPARE(lock.holderPid(), holder.pid());
    holder.release();
}

void TestCameraLock::camerasAreApart()
{
    Holder holder("CC-1", "usb", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));
    CameraLock sameSerialOverNetwork("CC-1", "network", folder());
    CameraLock otherCamera("CC-2", "usb", folder());
    QVERIFY(sameSerialOverNetwork.tryLock());
    QVERIFY(otherCamera.tryLock());
    holder.release();
}

void TestCameraLock::twoLocksInOneProgram()
{
    CameraLock first("CC-1", "usb", folder());
    CameraLock second("CC-1", "usb", folder());
    QVERIFY(first.tryLock());
    QVERIFY(first.tryLock());   // taking it again changes nothing
    QVERIFY(!second.tryLock());
    QCOMPARE(second.holderPid(), QCoreApplication::applicationPid());
    first.unlock();
    QVERIFY(second.tryLock());
    {
        CameraLock scoped("CC-3", "usb", folder());
        QVERIFY(scoped.tryLock());
    }
    // Released when it went.
    CameraLock again("CC-3", "usb", folder());
    QVERIFY(again.tryLock());
}

void TestCameraLock::isHeldElsewhere()
{
    QVERIFY(!CameraLock::isHeldElsewhere("CC-1", "usb", folder()));
    Holder holder("CC-1", "usb", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));
    QVERIFY(CameraLock::isHeldElsewhere("CC-1", "usb", folder()));
    QVERIFY(!CameraLock::isHeldElsewhere("CC-1", "network", folder()));
    holder.killHard();
    QVERIFY(!CameraLock::isHeldElsewhere("CC-1", "usb", folder()));
}

void TestCameraLock::defaultFolderIsRuntimeFolder()
{
    const QString runtime = dir_->filePath("runtime");
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString folder = CameraLock::defaultFolder();
    CameraLock lock("CC-1", "usb");
    const bool locked = lock.tryLock();
    const QString path = lock.path();
    lock.unlock();
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);

    QCOMPARE(folder, QDir(runtime).filePath("VAVozavi"));
    QVERIFY(locked);
    QCOMPARE(path, QDir(runtime).filePath("VAVozavi/camera-usb-CC-1.lock"));
    QCOMPARE(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

QTEST_GUILESS_MAIN(TestCameraLock)
#include "tst_cameralock.moc"
