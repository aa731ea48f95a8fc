// SPDX-License-Identifier: GPL-3.0-or-later
// The camera lock across real processes: a second program is refused at once and told which
// program, process and user hold the lock, whatever its environment (home, runtime and data
// folders, working folder); a holder killed with SIGKILL blocks nobody; a lock file left empty
// or holding junk is no obstacle; a link or another file planted at the lock's path is refused
// and never followed; the lock file's name never lets a serial number choose where it goes.
// On Windows the lock is a named mutex: the same exclusion between processes, a holder that died
// is reported by the next one, and there is no file to plant or to leave behind, and no record of
// who holds it.

#include "firmware/cameralock.h"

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
#ifndef Q_OS_WIN
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace {

#ifndef Q_OS_WIN
QString currentUser()
{
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(getuid());
}
#endif

// What a refused program learns of the holder: the lock file records its program, process and
// user; a Windows mutex records nothing.
CameraLock::Holder knownHolder(qint64 pid, const QString& program)
{
    CameraLock::Holder holder;
#ifndef Q_OS_WIN
    holder.pid = pid;
    holder.program = program;
    holder.user = currentUser();
#else
    Q_UNUSED(pid)
    Q_UNUSED(program)
#endif
    return holder;
}

// The helper's first line when refused by the holder `pid`.
QString refusedBy(qint64 pid)
{
    return QStringLiteral("refused %1").arg(knownHolder(pid, QString()).pid);
}

// A second program holding (or trying to take) a camera's lock; "-" as the folder: the one every
// program uses.
class Holder {
public:
    Holder(const QString& serial, const QString& folder,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
           const QString& workingFolder = QString())
    {
        process_.setProcessEnvironment(environment);
        if (!workingFolder.isEmpty())
            process_.setWorkingDirectory(workingFolder);
        process_.start(VOZAVI_TEST_HELPER, {"lock", serial, folder});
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

CameraLock::Holder helperHolder(qint64 pid)
{
    return knownHolder(pid, QStringLiteral("testhelper"));
}

}   // namespace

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
    void leftoverLockFileIsNoObstacle_data();
    void leftoverLockFileIsNoObstacle();
    void plantedFileIsRefused_data();
    void plantedFileIsRefused();
    void everyEnvironmentSharesOneLock_data();
    void everyEnvironmentSharesOneLock();
    void camerasAreApart();
    void twoLocksInOneProgram();
    void isHeldElsewhere();
    void defaultFolderIsSharedByEveryUser();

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
    QTest::addColumn<QString>("expected");   // empty: only the safety rules are checked

    QTest::newRow("plain") << "CC-1"
                           << "vavozavi-camera-CC-1.lock";
    QTest::newRow("underscore kept") << "CC_1"
                                     << "vavozavi-camera-CC_1.lock";
    QTest::newRow("slash") << "CC/1"
                           << "";
    QTest::newRow("parent folders") << "../../etc/passwd"
                                    << "";
    QTest::newRow("dots only") << ".."
                               << "";
    QTest::newRow("backslash and drive") << "C:\\Windows\\x"
                                         << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("spaces and NUL") << QString::fromLatin1("CC 1\0x", 6) << "";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Kämera-1") << "";
    QTest::newRow("very long") << QString(500, 'A') << "";
    QTest::newRow("long and different at the end") << QString(499, 'A') + "B"
                                                   << "";
    QTest::newRow("command text") << "$(touch x)"
                                  << "";
}

void TestCameraLock::fileNames()
{
    QFETCH(QString, serial);
    QFETCH(QString, expected);

    const QString name = CameraLock::fileName(serial);
    if (!expected.isEmpty())
        QCOMPARE(name, expected);
    static const QRegularExpression safe(QStringLiteral("^vavozavi-camera-[A-Za-z0-9_-]+\\.lock$"));
    QVERIFY2(safe.match(name).hasMatch(), qPrintable(name));
    QVERIFY(name.size() <= 100);
    const CameraLock lock(serial, folder());
#ifndef Q_OS_WIN
    QCOMPARE(QFileInfo(lock.path()).absolutePath(), QFileInfo(folder()).absoluteFilePath());
#else
    // The mutex's name: the folder without backslashes, in the session's namespace.
    QCOMPARE(lock.path(), QStringLiteral("Local\\") + QString(folder()).replace('\\', '/')
                              + QLatin1Char('/') + name);
#endif

    // No two rows of the table share a lock file.
    static QSet<QString> seen;
    QVERIFY2(!seen.contains(name), qPrintable(name));
    seen.insert(name);
}

void TestCameraLock::secondProgramIsRefused()
{
    Holder holder("CC-1", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));

    CameraLock lock("CC-1", folder());
    QVERIFY(!lock.tryLock());
    QCOMPARE(lock.state(), CameraLock::State::HeldElsewhere);
    const CameraLock::Holder known = helperHolder(holder.pid());
    QCOMPARE(lock.holderPid(), known.pid);
    QCOMPARE(lock.holder().program, known.program);
    QCOMPARE(lock.holder().user, known.user);
#ifndef Q_OS_WIN
    QCOMPARE(lock.problem(),
             QStringLiteral("Camera CC-1 is in use by testhelper (process %1 of user %2). Try "
                            "again when it has finished.")
                 .arg(holder.pid())
                 .arg(currentUser()));
#else
    QCOMPARE(lock.problem(), QStringLiteral("Camera CC-1 is in use by another VA Vozavi program. "
                                            "Try again when it has finished."));
#endif
    // Refused again while the holder lives; nothing is taken over.
    QVERIFY(!lock.tryLock());
    holder.release();
}

void TestCameraLock::otherProgramIsRefusedWhileWeHold()
{
    CameraLock lock("CC-1", folder());
    QVERIFY(lock.tryLock());
    Holder second("CC-1", folder());
    QCOMPARE(second.firstLine(), refusedBy(QCoreApplication::applicationPid()));
    const CameraLock::Holder us =
        knownHolder(QCoreApplication::applicationPid(), QStringLiteral("tst_cameralock"));
    QCOMPARE(second.rest(), CameraLock::heldText("CC-1", us));

    lock.unlock();
    Holder third("CC-1", folder());
    QCOMPARE(third.firstLine(), QStringLiteral("locked"));
    third.release();
}

void TestCameraLock::releasedLockIsFree()
{
    Holder holder("CC-1", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));
    holder.release();
    CameraLock lock("CC-1", folder());
    QVERIFY(lock.tryLock());
    QVERIFY(lock.isLocked());
    QVERIFY(lock.problem().isEmpty());
}

void TestCameraLock::killedHolderBlocksNobody()
{
    Holder holder("CC-1", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));
    holder.killHard();
#ifndef Q_OS_WIN
    // The dead holder's file is still there; the next program takes the lock at once.
    QVERIFY(QFile::exists(CameraLock("CC-1", folder()).path()));
#endif
    Holder next("CC-1", folder());
    QCOMPARE(next.firstLine(), QStringLiteral("locked"));
    next.killHard();
    CameraLock lock("CC-1", folder());
    QVERIFY(lock.tryLock());
#ifdef Q_OS_WIN
    // A mutex lives while a handle to it is open: here none was, so the lock is a new one.
    QVERIFY(!lock.holderDied());
    lock.unlock();
    // A holder that dies while another process has the mutex open leaves it abandoned, and the
    // next lock is told.
    Holder dying("CC-1", folder());
    QCOMPARE(dying.firstLine(), QStringLiteral("locked"));
    const HANDLE watching = OpenMutexW(SYNCHRONIZE, FALSE, lock.path().toStdWString().c_str());
    QVERIFY(watching);
    dying.killHard();
    CameraLock after("CC-1", folder());
    QVERIFY(after.tryLock());
    QVERIFY(after.holderDied());
    CloseHandle(watching);
#endif
}

void TestCameraLock::oldLockOfLiveHolderIsKept()
{
#ifdef Q_OS_WIN
    QSKIP("A Windows lock is a mutex: no file whose age could count");
#endif
    Holder holder("CC-1", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));
    // An update on a slow link holds its lock for many minutes: age alone frees nothing.
    QFile file(CameraLock("CC-1", folder()).path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-6 * 3600),
                             QFileDevice::FileModificationTime));
    file.close();

    CameraLock lock("CC-1", folder());
    QVERIFY(!lock.tryLock());
    QCOMPARE(lock.holderPid(), holder.pid());
    holder.release();
}

void TestCameraLock::leftoverLockFileIsNoObstacle_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("junk") << QByteArray("\x01\xff garbage\n\n\n");
    QTest::newRow("a process id, host and program") << QByteArray("1\nhost\nVAVozavi\n");
    QTest::newRow("process 0") << QByteArray("0\n");
}

void TestCameraLock::leftoverLockFileIsNoObstacle()
{
    QFETCH(QByteArray, contents);
#ifdef Q_OS_WIN
    QSKIP("A Windows lock is a mutex: no lock file to be left over");
#endif
    const QString path = CameraLock("CC-1", folder()).path();
    QVERIFY(QDir().mkpath(folder()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();

    CameraLock lock("CC-1", folder());
    QVERIFY2(lock.tryLock(), qPrintable(lock.problem()));
    // Taken as it is: never truncated or written.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
    // And it excludes as any lock file does.
    Holder second("CC-1", folder());
    QCOMPARE(second.firstLine(), refusedBy(QCoreApplication::applicationPid()));
}

void TestCameraLock::plantedFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file") << "link";
    QTest::newRow("link to a missing file") << "dangling link";
    QTest::newRow("link to a folder") << "folder link";
    QTest::newRow("folder") << "folder";
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("second name of a file") << "hard link";
}

void TestCameraLock::plantedFileIsRefused()
{
    QFETCH(QString, kind);
#ifdef Q_OS_WIN
    QSKIP("A Windows lock is a mutex: no path in the file system to plant anything at");
#else
    QVERIFY(QDir().mkpath(folder()));
    const QString path = CameraLock("CC-1", folder()).path();
    const QString target = dir_->filePath("target");
    const QByteArray targetBytes = "the owner's file\n";
    QFile targetFile(target);
    QVERIFY(targetFile.open(QIODevice::WriteOnly));
    targetFile.write(targetBytes);
    targetFile.close();
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    const QByteArray encoded = QFile::encodeName(path);
    if (kind == "link")
        QVERIFY(QFile::link(target, path));
    else if (kind == "dangling link")
        QVERIFY(QFile::link(dir_->filePath("missing"), path));
    else if (kind == "folder link")
        QVERIFY(QFile::link(dir_->path(), path));
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (kind == "fifo")
        QCOMPARE(mkfifo(encoded.constData(), 0644), 0);
    else if (kind == "hard link")
        QCOMPARE(link(QFile::encodeName(target).constData(), encoded.constData()), 0);
    struct stat before = {};
    QCOMPARE(stat(QFile::encodeName(target).constData(), &before), 0);

    CameraLock lock("CC-1", folder());
    QVERIFY(!lock.tryLock());
    QCOMPARE(lock.state(), CameraLock::State::Failed);
    QCOMPARE(lock.problem(),
             QStringLiteral("The lock of camera CC-1 cannot be taken: %1 is a link or another "
                            "kind of file, not a lock file. Remove it and try again.")
                 .arg(path));
    // Nothing was made or changed through it.
    QVERIFY(!QFile::exists(dir_->filePath("missing")));
    QVERIFY(targetFile.open(QIODevice::ReadOnly));
    QCOMPARE(targetFile.readAll(), targetBytes);
    struct stat after = {};
    QCOMPARE(stat(QFile::encodeName(target).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // Another program is refused the same way: nobody works with the camera past a planted file.
    Holder second("CC-1", folder());
    QCOMPARE(second.firstLine(), QStringLiteral("refused 0"));
#endif
}

void TestCameraLock::everyEnvironmentSharesOneLock_data()
{
    QTest::addColumn<QString>("variable");   // empty: the working folder differs
#ifndef Q_OS_WIN
    QTest::newRow("home") << "HOME";
    QTest::newRow("runtime folder") << "XDG_RUNTIME_DIR";
    QTest::newRow("data folder") << "XDG_DATA_HOME";
    QTest::newRow("temporary folder") << "TMPDIR";
    QTest::newRow("user name") << "USER";
#else
    QTest::newRow("profile") << "USERPROFILE";
    QTest::newRow("application data") << "APPDATA";
    QTest::newRow("local application data") << "LOCALAPPDATA";
    QTest::newRow("temporary folder") << "TEMP";
    QTest::newRow("user name") << "USERNAME";
#endif
    QTest::newRow("working folder") << "";
    QTest::newRow("all at once") << "*";
}

// Two programs with different surroundings, each in the folder it finds for itself, on one
// camera: the second is refused and told who holds it.
void TestCameraLock::everyEnvironmentSharesOneLock()
{
    QFETCH(QString, variable);
#ifndef Q_OS_WIN
    const QStringList variables{"HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "TMPDIR", "USER"};
#else
    const QStringList variables{"USERPROFILE", "APPDATA", "LOCALAPPDATA", "TEMP", "TMP", "USERNAME"};
#endif
    QProcessEnvironment first = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment second = first;
    QString firstFolder;
    QString secondFolder;
    for (const QString& name : variables) {
        if (variable != name && variable != "*")
            continue;
        for (auto* environment : {&first, &second}) {
            const QString value =
                dir_->filePath(name + (environment == &first ? "-first" : "-second"));
            QVERIFY(QDir().mkpath(value));
            environment->insert(name, value);
        }
    }
    if (variable.isEmpty() || variable == "*") {
        firstFolder = dir_->filePath("cwd-first");
        secondFolder = dir_->filePath("cwd-second");
        QVERIFY(QDir().mkpath(firstFolder) && QDir().mkpath(secondFolder));
    }
    const QString serial = QStringLiteral("ENV-%1").arg(QCoreApplication::applicationPid());
    Holder holder(serial, "-", first, firstFolder);
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));
    Holder refused(serial, "-", second, secondFolder);
    QCOMPARE(refused.firstLine(), refusedBy(holder.pid()));
    QCOMPARE(refused.rest(), CameraLock::heldText(serial, helperHolder(holder.pid())));
    holder.release();
    Holder next(serial, "-", second, secondFolder);
    QCOMPARE(next.firstLine(), QStringLiteral("locked"));
    next.release();
#ifndef Q_OS_WIN
    // Outside the test suite's own lock folder, the shared one is left as it was.
    if (qEnvironmentVariableIsEmpty("VOZAVI_LOCK_FOLDER"))
        QFile::remove(CameraLock(serial).path());
#endif
}

void TestCameraLock::camerasAreApart()
{
    Holder holder("CC-1", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));
    CameraLock otherCamera("CC-2", folder());
    CameraLock similarName("CC-1 ", folder());
    QVERIFY(otherCamera.tryLock());
    QVERIFY(similarName.tryLock());
    Holder third("CC-3", folder());
    QCOMPARE(third.firstLine(), QStringLiteral("locked"));
    // The camera is its serial number, whatever the connection a program reaches it by.
    CameraLock same("CC-1", folder());
    QVERIFY(!same.tryLock());
    third.release();
    holder.release();
}

void TestCameraLock::twoLocksInOneProgram()
{
    CameraLock first("CC-1", folder());
    CameraLock second("CC-1", folder());
    QVERIFY(first.tryLock());
    QVERIFY(first.tryLock());   // taking it again changes nothing
    QVERIFY(!second.tryLock());
    QCOMPARE(second.holderPid(), QCoreApplication::applicationPid());
    first.unlock();
    QVERIFY(second.tryLock());
    {
        CameraLock scoped("CC-3", folder());
        QVERIFY(scoped.tryLock());
    }
    // Released when it went.
    CameraLock again("CC-3", folder());
    QVERIFY(again.tryLock());
}

void TestCameraLock::isHeldElsewhere()
{
    QVERIFY(!CameraLock::isHeldElsewhere("CC-1", folder()));
    Holder holder("CC-1", folder());
    QCOMPARE(holder.firstLine(), QStringLiteral("locked"));
    QVERIFY(CameraLock::isHeldElsewhere("CC-1", folder()));
    QVERIFY(!CameraLock::isHeldElsewhere("CC-2", folder()));
    holder.killHard();
    QVERIFY(!CameraLock::isHeldElsewhere("CC-1", folder()));
}

// Without the tests' own folder, every program of every user finds the same folder: one that all
// may make files in and none may remove another's files from; the lock file is readable by all,
// whatever the umask of the program that made it.
void TestCameraLock::defaultFolderIsSharedByEveryUser()
{
#ifdef Q_OS_WIN
    // The kernel's Global namespace, which every session shares, whatever the environment.
    const QString shared = CameraLock::defaultFolder();
    for (const char* name : {"USERPROFILE", "APPDATA", "LOCALAPPDATA", "TEMP", "TMP"})
        qputenv(name, QFile::encodeName(QDir::toNativeSeparators(dir_->path())));
    QCOMPARE(CameraLock::defaultFolder(), shared);
    QCOMPARE(shared, QStringLiteral("Global"));
    const QString serial = QStringLiteral("SHARED-%1").arg(QCoreApplication::applicationPid());
    CameraLock lock(serial);
    QCOMPARE(lock.path(), QStringLiteral("Global\\") + CameraLock::fileName(serial));
    QVERIFY2(lock.tryLock(), qPrintable(lock.problem()));
    Holder refused(serial, "-");
    QCOMPARE(refused.firstLine(), refusedBy(QCoreApplication::applicationPid()));
    // Nothing in the file system: no folder of the environment's got a file.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
#else
    const QByteArray saved = qgetenv("VOZAVI_LOCK_FOLDER");
    qunsetenv("VOZAVI_LOCK_FOLDER");
    const QString shared = CameraLock::defaultFolder();
    qputenv("HOME", QFile::encodeName(dir_->path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_->path()));
    qputenv("TMPDIR", QFile::encodeName(dir_->path()));
    const QString elsewhere = CameraLock::defaultFolder();
    const QString serial = QStringLiteral("UMASK-%1").arg(QCoreApplication::applicationPid());
    const mode_t umaskBefore = umask(077);
    CameraLock lock(serial);
    const bool locked = lock.tryLock();
    umask(umaskBefore);
    if (!saved.isNull())
        qputenv("VOZAVI_LOCK_FOLDER", saved);

    QCOMPARE(elsewhere, shared);
    QVERIFY2(QStringList({"/run/lock", "/var/lock", "/tmp"}).contains(shared), qPrintable(shared));
    struct stat folder = {};
    QCOMPARE(stat(QFile::encodeName(shared).constData(), &folder), 0);
    QVERIFY(folder.st_mode & S_ISVTX);
    QVERIFY(folder.st_mode & S_IWOTH);
    QVERIFY2(locked, qPrintable(lock.problem()));
    QCOMPARE(QFileInfo(lock.path()).absolutePath(), shared);
    struct stat file = {};
    QCOMPARE(lstat(QFile::encodeName(lock.path()).constData(), &file), 0);
    QCOMPARE(file.st_mode & 07777, mode_t(0644));
    lock.unlock();
    QFile::remove(lock.path());
#endif
}

QTEST_GUILESS_MAIN(TestCameraLock)
#include "tst_cameralock.moc"
