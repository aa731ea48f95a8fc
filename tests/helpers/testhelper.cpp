// SPDX-License-Identifier: GPL-3.0-or-later
// A second process for the tests, in two roles:
//
//   testhelper lock <serial> <folder>
//       takes the camera's lock (in the folder every program uses when <folder> is "-"); prints
//       "locked" or "refused <pid>" and the refusal text, then (when locked) holds it until
//       standard input ends or says "release", prints "released".
//   testhelper history <path> <count> <tag>
//       appends <count> records to the update history at <path> (serials "<tag>-1", ...), each a
//       started line and an outcome line; prints "appended" or the first error.
//   testhelper sim <call>...
//       loads the simulator (KVSIM_SCENARIO, KVSIM_TRACE as the program would) and makes the
//       calls on the first USB camera's flash, printing "<n> <call> ok|error" after each with a
//       plain write. Calls: unlock, lock, status, erase:<sector>, write:<address>:<byte> (64
//       bytes of that value). Before the first call it leaves "unflushed" in the buffered
//       standard output and sets an exit handler that prints "exit handler": a process ended as
//       by SIGKILL shows neither.

#include "firmware/cameralock.h"
#include "sdk/kv.h"
#include "firmware/updatehistory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLibrary>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void say(const QByteArray& line)
{
    const QByteArray text = line + '\n';
    const ssize_t written = ::write(STDOUT_FILENO, text.constData(), static_cast<size_t>(text.size()));
    (void)written;
}

int holdLock(const QStringList& args)
{
    if (args.size() != 2)
        return 2;
    CameraLock lock(args[0], args[1] == QLatin1String("-") ? CameraLock::defaultFolder() : args[1]);
    if (!lock.tryLock()) {
        say("refused " + QByteArray::number(lock.holderPid()));
        say(lock.problem().toUtf8());
        return 1;
    }
    say("locked");
    QTextStream in(stdin);
    QString line;
    while (in.readLineInto(&line) && line != QLatin1String("release")) {
    }
    lock.unlock();
    say("released");
    return 0;
}

// Holds the lock of the history at args[0] as a writer does, until "release" comes on stdin.
int holdHistoryLock(const QStringList& args)
{
    if (args.size() != 1)
        return 2;
    QLockFile lock(UpdateHistory(args[0]).lockPath());
    if (!lock.tryLock(0))
        return 1;
    say("locked");
    QTextStream in(stdin);
    QString line;
    while (in.readLineInto(&line) && line != QLatin1String("release")) {
    }
    lock.unlock();
    return 0;
}

int appendHistory(const QStringList& args)
{
    if (args.size() != 3)
        return 2;
    const UpdateHistory history(args[0]);
    for (int i = 1; i <= args[1].toInt(); ++i) {
        UpdateRecord record;
        record.start = QDateTime::currentDateTimeUtc();
        record.serial = QStringLiteral("%1-%2").arg(args[2]).arg(i);
        record.connection = QStringLiteral("usb");
        record.messages = QStringList{QString(300, QLatin1Char('m'))};
        QString error;
        if (!history.appendStarted(record, &error)) {
            say(error.toUtf8());
            return 1;
        }
        record.outcome = QStringLiteral("succeeded");
        record.end = QDateTime::currentDateTimeUtc();
        if (!history.append(record, &error)) {
            say(error.toUtf8());
            return 1;
        }
    }
    say("appended");
    return 0;
}

char outcome(kv::IResult* result)
{
    if (!result)
        return '?';
    const bool ok = result->getStatus() == kv::ResultSuccess;
    result->release();
    return ok ? 'o' : 'x';
}

int simCalls(const QStringList& calls)
{
    QLibrary library(QStringLiteral(KVSIM_LIBRARY_PATH));
    if (!library.load())
        return 3;
    auto getGateway = reinterpret_cast<kv::GetGatewayFunction>(library.resolve("getGateway"));
    auto deleteGateway = reinterpret_cast<kv::DeleteGatewayFunction>(library.resolve("deleteGateway"));
    kv::IGateway* gateway = getGateway ? getGateway() : nullptr;
    if (!gateway || !deleteGateway)
        return 3;
    gateway->queryUsbCameras();
    auto* flash = kv::interfaceCast<kv::Factory::IFactoryCamera>(gateway->getUsbCamera(0));
    if (!flash)
        return 3;

    std::fputs("unflushed\n", stdout);
    std::atexit([] { say("exit handler"); });

    int n = 0;
    for (const QString& call : calls) {
        const QStringList parts = call.split(QLatin1Char(':'));
        char result = '?';
        if (parts[0] == QLatin1String("unlock")) {
            result = outcome(flash->flashCommand(kv::Factory::FlashCommandWriteStatus, 0xF0));
        } else if (parts[0] == QLatin1String("lock")) {
            result = outcome(flash->flashCommand(kv::Factory::FlashCommandWriteStatus, 0x0F));
        } else if (parts[0] == QLatin1String("status")) {
            result = outcome(flash->readFlashStatus());
        } else if (parts[0] == QLatin1String("erase") && parts.size() == 2) {
            result = outcome(flash->flashCommand(kv::Factory::FlashCommandEraseSector, parts[1].toInt()));
        } else if (parts[0] == QLatin1String("write") && parts.size() == 3) {
            const QByteArray bytes(64, static_cast<char>(parts[2].toInt(nullptr, 0)));
            result = outcome(flash->writeFlash(parts[1].toUInt(nullptr, 0),
                                               reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                               64));
        } else {
            return 2;
        }
        say(QByteArray::number(++n) + ' ' + call.toUtf8() + (result == 'o' ? " ok" : " error"));
    }
    deleteGateway(gateway);
    return 0;
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList args = application.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString role = args.takeFirst();
    if (role == QLatin1String("lock"))
        return holdLock(args);
    if (role == QLatin1String("history-lock"))
        return holdHistoryLock(args);
    if (role == QLatin1String("history"))
        return appendHistory(args);
    if (role == QLatin1String("sim"))
        return simCalls(args);
    return 2;
}
