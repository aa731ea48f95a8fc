// SPDX-License-Identifier: GPL-3.0-or-later
#include "files.h"

#include "sdk/ordinaryfile.h"

#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace {

QString tooLarge(qint64 size, qint64 maxBytes)
{
    return QStringLiteral("it is %1 bytes, more than the %2 allowed").arg(size).arg(maxBytes);
}

#if defined(Q_OS_UNIX)
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Opens without blocking (a FIFO without a writer or reader would wait forever otherwise) and
// checks what was opened, not what the path named a moment before.
int openChecked(const QString& path, int flags, bool allowDevice, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A FIFO nobody reads refuses a non-blocking writer, a folder any writer: say what it is.
        *error = errno == ENXIO || errno == EISDIR ? QStringLiteral("not a regular file")
                                                   : systemError(errno);
        return -1;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        *error = systemError(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode) && !(allowDevice && S_ISCHR(info.st_mode))) {
        *error = QStringLiteral("not a regular file");
        ::close(fd);
        return -1;
    }
    // From here on, reads and writes wait as usual (a terminal may be slow, never a FIFO).
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        *error = systemError(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

}   // namespace

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* contents, QString* error)
{
    QFile file;
    switch (openOrdinaryFile(file, path, error)) {
    case FileOpening::Opened: break;
    case FileOpening::Folder:
    case FileOpening::NotOrdinary:
        // A FIFO, a device or a folder named by mistake: say what it is.
        *error = QStringLiteral("not a regular file");
        return false;
    case FileOpening::Missing:
    case FileOpening::Denied:
    case FileOpening::Failed: return false;
    }
    const qint64 size = file.size();
    if (size > maxBytes) {
        *error = tooLarge(size, maxBytes);
        return false;
    }
    // One byte more than allowed shows a file that grew after the size was taken.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        *error = tooLarge(bytes.size(), maxBytes);
        return false;
    }
    *contents = std::move(bytes);
    return true;
}

std::unique_ptr<QFile> openForAppending(const QString& path, QString* error)
{
    auto file = std::make_unique<QFile>(path);
#if defined(Q_OS_UNIX)
    const int fd = openChecked(path, O_WRONLY | O_APPEND | O_CREAT, true, error);
    if (fd < 0)
        return nullptr;
    // The descriptor appends by itself; QFile's Append would seek, which a terminal refuses.
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file->errorString();
        return nullptr;
    }
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("not a regular file");
        return nullptr;
    }
#if defined(Q_OS_WIN)
    // The C run-time's append mode moves to the end before every write, as O_APPEND does, so
    // that a file emptied meanwhile starts afresh; QFile's Append only starts at the end.
    const int fd = ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                            _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0 || !file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::_close(fd);
        *error = fd < 0 ? QStringLiteral("cannot open it") : file->errorString();
        return nullptr;
    }
#else
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = file->errorString();
        return nullptr;
    }
#endif
#endif
    return file;
}
