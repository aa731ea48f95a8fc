// SPDX-License-Identifier: GPL-3.0-or-later
// The camera lock on Linux and other POSIX systems: flock() on a lock file per camera in a folder
// every user reaches. flock() belongs to the open file, so the system lets go of it when the
// holder's last descriptor closes, which dying does; a second descriptor of the same process is
// refused as another program would be. The file is never written, truncated or removed: removing
// it would let two programs lock two different files of one name.
#include "firmware/cameralock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A folder every user may make files in, where none can remove another's: world-writable and
// sticky, as /run/lock and /tmp are.
bool sharedFolder(const char* path)
{
    struct stat info = {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)
        && (info.st_mode & S_IWOTH);
}

QString userName(uid_t uid)
{
    struct passwd entry = {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// The process that holds a flock() on the file `info` describes, from the system's table of
// locks ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->" after the number).
CameraLock::Holder holderOf(const struct stat& info)
{
    CameraLock::Holder holder;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return holder;
    const QString file = QStringLiteral("%1:%2:%3")
                             .arg(major(info.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(minor(info.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(info.st_ino);
    const QString inode = QStringLiteral(":%1").arg(info.st_ino);
    qint64 sameInode = 0;
    const QStringList lines = QString::fromLatin1(locks.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() > 1 && fields.at(1) == QLatin1String("->"))
            continue;   // a waiter, not the holder
        if (fields.size() < 6 || fields.at(1) != QLatin1String("FLOCK"))
            continue;
        const qint64 pid = fields.at(4).toLongLong();
        if (fields.at(5) == file) {
            holder.pid = pid;
            break;
        }
        // Some file systems show another device number in the table than stat() gives.
        if (fields.at(5).endsWith(inode))
            sameInode = sameInode == 0 ? pid : -1;
    }
    if (holder.pid == 0 && sameInode > 0)
        holder.pid = sameInode;
    if (holder.pid <= 0) {
        holder.pid = 0;
        return holder;
    }
    const QString process = QStringLiteral("/proc/%1").arg(holder.pid);
    // The name it was started by; the system's short name (15 characters at most) otherwise.
    QFile commandLine(process + QStringLiteral("/cmdline"));
    if (commandLine.open(QIODevice::ReadOnly)) {
        const QByteArray first = commandLine.read(4096).split('\0').value(0);
        holder.program = QFileInfo(QFile::decodeName(first)).fileName();
    }
    QFile comm(process + QStringLiteral("/comm"));
    if (holder.program.isEmpty() && comm.open(QIODevice::ReadOnly))
        holder.program = QString::fromLocal8Bit(comm.readAll()).trimmed();
    struct stat owner = {};
    if (::stat(QFile::encodeName(process).constData(), &owner) == 0)
        holder.user = userName(owner.st_uid);
    return holder;
}

}   // namespace

QString CameraLock::defaultFolder()
{
    // For the tests alone, which run many programs with the same simulated serial numbers side by
    // side: each test program keeps its cameras' locks in a folder of its own.
    const QString testFolder = qEnvironmentVariable("VOZAVI_LOCK_FOLDER");
    if (!testFolder.isEmpty())
        return testFolder;
    for (const char* folder : {"/run/lock", "/var/lock", "/tmp"}) {
        if (sharedFolder(folder))
            return QString::fromLatin1(folder);
    }
    return QStringLiteral("/tmp");
}

bool CameraLock::lockHere()
{
    // The shared folders exist; a folder of the tests' own may not yet.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    const QByteArray path = QFile::encodeName(path_);
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        fd = ::open(path.constData(), flags);
        if (fd >= 0 || errno != ENOENT) {
            error = errno;
            break;
        }
        // Created only where missing: in a sticky folder the system may refuse O_CREAT on a file
        // that another user made, even when it exists already (protected_regular).
        fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            // Whatever the umask: other users must be able to open it to take the lock.
            ::fchmod(fd, 0644);
            break;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }

    const auto refuse = [this](int descriptor, const QString& text) {
        if (descriptor >= 0)
            ::close(descriptor);
        state_ = State::Failed;
        problem_ = text;
        return false;
    };
    const QString planted =
        QCoreApplication::translate("CameraLock",
                                    "The lock of camera %1 cannot be taken: %2 is a link or "
                                    "another kind of file, not a lock file. Remove it and try "
                                    "again.")
            .arg(serial_, path_);
    if (fd < 0) {
        if (error == ELOOP || error == ENXIO || error == EISDIR || error == ENOTDIR)
            return refuse(-1, planted);
        return refuse(-1, QCoreApplication::translate("CameraLock",
                                                      "The lock of camera %1 cannot be taken: "
                                                      "%2 cannot be opened (%3).")
                              .arg(serial_, path_, QString::fromLocal8Bit(std::strerror(error))));
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)
        return refuse(fd, planted);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        if (error != EWOULDBLOCK)
            return refuse(fd, QCoreApplication::translate("CameraLock",
                                                          "The lock of camera %1 cannot be "
                                                          "taken: %2 (%3).")
                                  .arg(serial_, path_,
                                       QString::fromLocal8Bit(std::strerror(error))));
        ::close(fd);
        state_ = State::HeldElsewhere;
        holder_ = holderOf(info);
        problem_ = heldText(serial_, holder_);
        return false;
    }
    handle_ = fd;
    return true;
}

void CameraLock::unlockHere()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));   // lets go of the flock()
    handle_ = -1;
}
