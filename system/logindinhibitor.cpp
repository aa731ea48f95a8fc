// SPDX-License-Identifier: GPL-3.0-or-later
#include "logindinhibitor.h"

#include "systemsleep.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString Path = QStringLiteral("/org/freedesktop/login1");
const QString Interface = QStringLiteral("org.freedesktop.login1.Manager");

// Each sentence is translated whole; what the system said goes in as a value.
QString notHeld(const char* sentence, const QString& systemSaid = QString())
{
    // The context "SleepInhibitor" matches the QT_TRANSLATE_NOOP markings at the call sites, so
    // the lookup finds their translations.
    const QString text = QCoreApplication::translate("SleepInhibitor", sentence);
    // Only a null systemSaid skips arg(): an empty but non-null message still fills %1, with
    // nothing.
    return systemSaid.isNull() ? text : text.arg(systemSaid);
}

QString oneLine(QString text)
{
    // Bus error messages can span lines; joining and trimming them keeps the whole report one
    // sentence, so "No such name\n" becomes "No such name".
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

}   // namespace

QString LogindInhibitor::systemBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:path=/var/run/dbus/system_bus_socket") : address;
}

LogindInhibitor::LogindInhibitor(const QString& address, int timeoutMs)
{
    // A connection of its own for each request: the bus address is read now, not once per process,
    // and nothing else of the program shares it.
    static QAtomicInt counter;
    // connectToBus hands back an existing connection when the name is already taken, so the atomic
    // counter gives each inhibitor, even on another thread, a distinct name.
    const QString name = QStringLiteral("vozavi-sleep-inhibitor-%1").arg(counter.fetchAndAddRelaxed(1));
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (!bus.isConnected()) {
            problem_ = notHeld(QT_TRANSLATE_NOOP("SleepInhibitor",
                                                 "The computer is not kept awake during this "
                                                 "update: there is no system bus (%1)."),
                               oneLine(bus.lastError().message()));
        } else {
            QDBusMessage request = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                                  QStringLiteral("Inhibit"));
            // Inhibit takes what, who, why and mode in this order; "block" holds the listed
            // actions off for as long as the descriptor stays open.
            request << QStringLiteral("sleep:idle:shutdown") << QString::fromUtf8(SleepInhibitorWho)
                    << QString::fromUtf8(SleepInhibitorWhy) << QStringLiteral("block");
            // The call blocks for at most timeoutMs (5000 by default), so a bus that never answers
            // cannot stall the update.
            const QDBusMessage reply = bus.call(request, QDBus::Block, timeoutMs);
            const QList<QVariant> answer = reply.arguments();
            // Three cases count as refusal: a reply that is not an answer, an answer with no
            // arguments, or a first argument that is not a descriptor.
            if (reply.type() != QDBusMessage::ReplyMessage || answer.isEmpty()
                || !answer.first().canConvert<QDBusUnixFileDescriptor>()) {
                // Only an error reply carries a message worth quoting; every other refusal gets
                // the sentence about the missing descriptor.
                problem_ = reply.type() == QDBusMessage::ErrorMessage
                             ? notHeld(QT_TRANSLATE_NOOP("SleepInhibitor",
                                                         "The computer is not kept awake during this "
                                                         "update: the login manager did not agree (%1)."),
                                       oneLine(reply.errorMessage()))
                             : notHeld(QT_TRANSLATE_NOOP("SleepInhibitor",
                                                         "The computer is not kept awake during this "
                                                         "update: the login manager's answer held no file "
                                                         "descriptor."));
            } else {
                // descriptor goes out of scope at the end of this branch, so only the duplicate
                // made below keeps logind's inhibitor alive.
                const auto descriptor = answer.first().value<QDBusUnixFileDescriptor>();
                // Our own copy, closed on exec so that no child process keeps the system awake.
                if (descriptor.isValid())
                    fd_ = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                // fd_ is still -1 both when the descriptor was invalid and when fcntl failed, and
                // both give the same problem.
                if (fd_ < 0)
                    problem_ = notHeld(QT_TRANSLATE_NOOP("SleepInhibitor",
                                                         "The computer is not kept awake during "
                                                         "this update: the login manager's "
                                                         "answer could not be kept."));
            }
        }
    }
    // Dropping the named connection here keeps no connection behind per inhibitor; the held
    // descriptor does not depend on it.
    QDBusConnection::disconnectFromBus(name);
}

LogindInhibitor::~LogindInhibitor()
{
    release();
}

void LogindInhibitor::release()
{
    // The check makes release idempotent, so the destructor may call it again after an explicit
    // release, and isHeld turns false at once.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::unique_ptr<SleepInhibitor> systemSleepInhibitor()
{
    // The default arguments read the system bus address at this call and allow the request five
    // seconds.
    return std::make_unique<LogindInhibitor>();
}
