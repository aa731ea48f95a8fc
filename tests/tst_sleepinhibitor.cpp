// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the computer awake, against a login manager of the test's own: a dbus-daemon on a
// private socket stands in for the system bus, and an object in this process answers
// org.freedesktop.login1.Manager.Inhibit with the write end of a pipe. The read end shows when
// the inhibitor lets go: it reads end-of-file once every copy of the write end is closed.

#include "logindinhibitor.h"
#include "systemsleep.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

namespace {

// The login manager's side: records each request and answers it with the write end of a fresh
// pipe (or refuses). Lives in a thread of its own, so that it answers while the test's thread
// waits for the reply.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // One Inhibit call's four arguments, kept as strings in the order they arrived, so a test can
    // compare each one on its own.
    struct Request {
        QString what, who, why, mode;
    };

    // Inhibit appends from the login manager's thread while the test thread reads, so a copy is
    // taken under the lock.
    QList<Request> requests() const
    {
        QMutexLocker locker(&mutex_);
        return requests_;
    }
    // The read ends of the pipes handed out, in order; the test closes them.
    QList<int> readEnds() const
    {
        QMutexLocker locker(&mutex_);
        return readEnds_;
    }
    // Takes effect from the next Inhibit call. init() turns it off before each test, so
    // refusedByLogin's setting does not carry into the tests after it.
    void setRefusing(bool refusing)
    {
        QMutexLocker locker(&mutex_);
        refusing_ = refusing;
    }

public slots:
    // Runs in logindThread_, where the object lives. Once sendErrorReply has been called, Qt D-Bus
    // sends that error as the reply and ignores the returned value, so the empty descriptor below
    // never reaches the caller.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        QMutexLocker locker(&mutex_);
        requests_.append({what, who, why, mode});
        if (refusing_) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                           QStringLiteral("Permission denied"));
            return QDBusUnixFileDescriptor();
        }
        int ends[2] = {-1, -1};
        // O_CLOEXEC keeps both ends out of any child process that this test process starts. If
        // pipe2 fails, nothing is added to readEnds_, and an invalid descriptor goes back as the
        // answer.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        // The read end stays open here until the test closes it. Its entry stays in the list
        // afterwards, so a test uses readEnds().last() only right after its own request.
        readEnds_.append(ends[0]);
        // The answer carries its own copy; ours goes at once.
        QDBusUnixFileDescriptor answer(ends[1]);
        ::close(ends[1]);
        // Once the reply has been sent and answer is gone, the inhibitor's received descriptor is
        // the only write end left open. The read end then sees end-of-file exactly when the
        // inhibitor closes it.
        return answer;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable QMutex mutex_;
    QList<Request> requests_;
    QList<int> readEnds_;
    bool refusing_ = false;
};

// True when the pipe's write end has no holder left (its read end reads end-of-file).
bool writeEndClosed(int readEnd)
{
    // A zero timeout makes this a snapshot; callers repeat it with QTRY_VERIFY_WITH_TIMEOUT.
    // Nothing pending means the pipe is still held. A read of 0 bytes is end-of-file. A byte that
    // was read, or an error from the non-blocking read end, counts as still held.
    pollfd p{readEnd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char byte = 0;
    return ::read(readEnd, &byte, 1) == 0;
}

}   // namespace

// One dbus-daemon and one fake login manager serve every test. Requests pile up across tests, so
// the tests count from a size taken first. noLoginManagerOnTheBus replaces the fake with a new
// one.
class TestSleepInhibitor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void heldUntilReleased_data();
    void heldUntilReleased();
    void refusedByLogin();
    void noLoginManagerOnTheBus();
    void noBus_data();
    void noBus();
    void systemInhibitorUsesSystemBusAddress();

private:
    void serveLogind();
    void stopLogind();

    // Holds bus.conf and the daemon's socket file "bus". Both go when the directory is removed.
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QThread logindThread_;
    // Deleted through deleteLater when the thread finishes. Null when no login manager is being
    // served.
    FakeLogind* logind_ = nullptr;   // lives in logindThread_
    // The connection's name, so that stopLogind can drop exactly the connection that owns
    // org.freedesktop.login1.
    const QString serverName_ = QStringLiteral("fake-logind");
};

// The custom bus listens only on a socket in dir_. Its policy lets any user own any name and send
// to any destination, which the fake needs in order to claim org.freedesktop.login1.
void TestSleepInhibitor::initTestCase()
{
    const QString config = dir_.filePath("bus.conf");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>custom</type>\n"
                   "  <listen>unix:path=%1</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow user=\"*\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "    <allow send_destination=\"*\"/>\n"
                   "    <allow receive_sender=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(dir_.filePath("bus"))
                   .toUtf8());
    file.close();
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=%1").arg(config), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
    // A missing dbus-daemon skips every test in the class instead of failing them.
    if (!daemon_.waitForStarted(10000))
        QSKIP("dbus-daemon is not installed (./dev.sh test installs it)");
    // With --print-address, the daemon writes its address as one line on standard output once it
    // is listening. Up to 10 s are allowed for that line.
    QTRY_VERIFY_WITH_TIMEOUT(daemon_.canReadLine(), 10000);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    QVERIFY(address_.startsWith("unix:"));
    serveLogind();
}

// The order matters: the fake is moved to its thread before it is exported, so incoming calls are
// delivered in that thread and not in the test's thread.
void TestSleepInhibitor::serveLogind()
{
    QDBusConnection server = QDBusConnection::connectToBus(address_, serverName_);
    QVERIFY2(server.isConnected(), qPrintable(server.lastError().message()));
    QVERIFY(server.registerService("org.freedesktop.login1"));
    logind_ = new FakeLogind;
    logind_->moveToThread(&logindThread_);
    connect(&logindThread_, &QThread::finished, logind_, &QObject::deleteLater);
    logindThread_.start();
    QVERIFY(server.registerObject("/org/freedesktop/login1", logind_, QDBusConnection::ExportAllSlots));
}

// Dropping the connection first releases the bus name and stops calls reaching the object. quit()
// and wait() then end the thread, whose finished signal deletes the fake.
void TestSleepInhibitor::stopLogind()
{
    QDBusConnection::disconnectFromBus(serverName_);
    logindThread_.quit();
    logindThread_.wait();
    logind_ = nullptr;
}

void TestSleepInhibitor::cleanupTestCase()
{
    // logind_ is null if initTestCase stopped before serveLogind, or after noLoginManagerOnTheBus
    // failed before restarting it.
    if (logind_)
        stopLogind();
    daemon_.kill();
    daemon_.waitForFinished();
}

void TestSleepInhibitor::init()
{
    if (logind_)
        logind_->setRefusing(false);
}

void TestSleepInhibitor::heldUntilReleased_data()
{
    QTest::addColumn<bool>("byDestructor");   // else by release()
    QTest::newRow("released when it goes") << true;
    QTest::newRow("released on request") << false;
}

void TestSleepInhibitor::heldUntilReleased()
{
    // Both rows must close the pipe's write end. The release() row also checks that calling
    // release a second time does nothing further.
    QFETCH(bool, byDestructor);
    QVERIFY(logind_);
    // This is the count from earlier tests. The one new request is then compared as
    // requests.last().
    const int before = logind_->requests().size();

    auto inhibitor = std::make_unique<LogindInhibitor>(address_);
    QVERIFY2(inhibitor->isHeld(), qPrintable(inhibitor->problem()));
    QVERIFY(inhibitor->problem().isEmpty());

    const QList<FakeLogind::Request> requests = logind_->requests();
    QCOMPARE(requests.size(), before + 1);
    QCOMPARE(requests.last().what, QStringLiteral("sleep:idle:shutdown"));
    QCOMPARE(requests.last().who, QStringLiteral("VA Vozavi"));
    QCOMPARE(requests.last().why, QStringLiteral("Updating camera firmware"));
    QCOMPARE(requests.last().mode, QStringLiteral("block"));

    // Held: the write end lives on in the inhibitor, and only there; no child process inherits it.
    const int readEnd = logind_->readEnds().last();
    QVERIFY(inhibitor->fileDescriptor() >= 0);
    // The received descriptor must carry close-on-exec, because a child process holding a copy
    // would keep the read end from seeing end-of-file.
    QVERIFY(::fcntl(inhibitor->fileDescriptor(), F_GETFD) & FD_CLOEXEC);
    QVERIFY(!writeEndClosed(readEnd));

    if (byDestructor) {
        inhibitor.reset();
    } else {
        inhibitor->release();
        QVERIFY(!inhibitor->isHeld());
        inhibitor->release();   // a second release changes nothing
    }
    // The read end reports end-of-file only after every copy of the write end has closed, so the
    // check is retried for up to 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(writeEndClosed(readEnd), 5000);
    ::close(readEnd);
}

void TestSleepInhibitor::refusedByLogin()
{
    QVERIFY(logind_);
    // init() resets this for the next test.
    logind_->setRefusing(true);
    LogindInhibitor inhibitor(address_);
    QVERIFY(!inhibitor.isHeld());
    QCOMPARE(inhibitor.fileDescriptor(), -1);
    QVERIFY(inhibitor.problem().startsWith(
        "The computer is not kept awake during this update: the login manager did not agree"));
    QVERIFY(inhibitor.problem().contains("Permission denied"));
    // The login manager's error text ("Permission denied") must appear, and the whole problem must
    // stay on one line.
    QVERIFY(!inhibitor.problem().contains('\n'));
}

void TestSleepInhibitor::noLoginManagerOnTheBus()
{
    // With the fake gone, no connection owns org.freedesktop.login1 on the bus, so the call cannot
    // reach a login manager.
    stopLogind();
    LogindInhibitor inhibitor(address_, 2000);
    QVERIFY(!inhibitor.isHeld());
    QVERIFY2(inhibitor.problem().startsWith(
                 "The computer is not kept awake during this update: the login manager did not agree"),
             qPrintable(inhibitor.problem()));
    QVERIFY(!inhibitor.problem().contains('\n'));
    // Restarts the login manager for the tests that follow. They check logind_ before using it.
    serveLogind();
}

void TestSleepInhibitor::noBus_data()
{
    QTest::addColumn<QString>("address");
    // One row names a socket path that does not exist; the other is not a bus address at all. Both
    // must be reported as having no system bus.
    QTest::newRow("socket that is not there") << "unix:path=/nonexistent/vozavi-test-bus";
    QTest::newRow("address that is not one") << "no address at all";
}

void TestSleepInhibitor::noBus()
{
    QFETCH(QString, address);
    LogindInhibitor inhibitor(address);
    QVERIFY(!inhibitor.isHeld());
    QVERIFY2(inhibitor.problem().startsWith(
                 "The computer is not kept awake during this update: there is no system bus"),
             qPrintable(inhibitor.problem()));
    QVERIFY(!inhibitor.problem().contains('\n'));
}

// The environment variable is put back before the first check, because a failing QVERIFY returns
// at once and would leave it changed for later tests.
void TestSleepInhibitor::systemInhibitorUsesSystemBusAddress()
{
    QVERIFY(logind_);
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    QCOMPARE(LogindInhibitor::systemBusAddress(), address_);
    const int before = logind_->requests().size();
    // systemSleepInhibitor() takes its address from DBUS_SYSTEM_BUS_ADDRESS. This one reaches the
    // fake, and the second, built after the variable changes, reaches nothing.
    std::unique_ptr<SleepInhibitor> held = systemSleepInhibitor();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vozavi-test-bus");
    std::unique_ptr<SleepInhibitor> unheld = systemSleepInhibitor();
    if (saved.isNull())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);

    QVERIFY(held->isHeld());
    QCOMPARE(logind_->requests().size(), before + 1);
    QVERIFY(!unheld->isHeld());
    QVERIFY(!unheld->problem().isEmpty());
    const int readEnd = logind_->readEnds().last();
    held.reset();
    QTRY_VERIFY_WITH_TIMEOUT(writeEndClosed(readEnd), 5000);
    ::close(readEnd);
}

// Uses a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSleepInhibitor)
#include "tst_sleepinhibitor.moc"
