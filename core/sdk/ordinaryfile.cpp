// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/ordinaryfile.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

FileOpening openOrdinaryFile(QFile& file, const QString& path, QString* error)
{
    // fail writes the reason only when the caller passed an error pointer, and returns the answer
    // so each failure is a single return.
    const auto fail = [error](FileOpening answer, const QString& reason) {
        if (error)
            *error = reason;
        return answer;
    };
    // A path that begins with a colon names a file in the application's resources: always
    // ordinary, and unknown to the system.
    if (path.startsWith(QLatin1Char(':'))) {
        file.setFileName(path);
        if (file.open(QIODevice::ReadOnly))
            return FileOpening::Opened;
        // For a resource that will not open, exists() decides between Missing and Failed.
        return fail(file.exists() ? FileOpening::Failed : FileOpening::Missing,
                    file.errorString());
    }
#ifdef Q_OS_UNIX
    // O_NONBLOCK lets a named pipe with no writer open at once instead of waiting; O_CLOEXEC keeps
    // the descriptor out of child processes.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // errno is saved before strerror and the QString conversion, which could change it.
        const int code = errno;
        const QString reason = QString::fromLocal8Bit(std::strerror(code));
        switch (code) {
        case ENOENT:
        case ENOTDIR: return fail(FileOpening::Missing, reason);
        case EACCES:
        case EPERM: return fail(FileOpening::Denied, reason);
        // ENXIO comes from some special files, such as a socket or a device file with no device
        // behind it.
        case ENXIO: return fail(FileOpening::NotOrdinary, reason);
        case EISDIR: return fail(FileOpening::Folder, reason);
        default: return fail(FileOpening::Failed, reason);
        }
    }
    // fstat asks about the descriptor already open, so the check and the later reads concern the
    // same file even if the path is changed meanwhile.
    struct stat info { };
    if (::fstat(descriptor, &info) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(descriptor);
        return fail(FileOpening::Failed, reason);
    }
    // A named pipe opened without blocking ends here and is refused.
    if (!S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return S_ISDIR(info.st_mode) ? fail(FileOpening::Folder, QStringLiteral("a folder"))
                                     : fail(FileOpening::NotOrdinary,
                                            QStringLiteral("not a regular file"));
    }
    // From here on, reads wait as usual.
    const int status = ::fcntl(descriptor, F_GETFL);
    // Clears only O_NONBLOCK and keeps the other status flags.
    if (status == -1 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) == -1) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(descriptor);
        return fail(FileOpening::Failed, reason);
    }
    // Once this succeeds the QFile owns the descriptor and closes it itself; until then the
    // descriptor is closed here.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return fail(FileOpening::Failed, file.errorString());
    }
    return FileOpening::Opened;
#else
    // Without descriptors the checks go by the path before opening; QFileInfo follows links.
    const QFileInfo info(path);
    if (!info.exists())
        return fail(FileOpening::Missing, QStringLiteral("no such file"));
    if (info.isDir())
        return fail(FileOpening::Folder, QStringLiteral("a folder"));
    if (!info.isFile())
        return fail(FileOpening::NotOrdinary, QStringLiteral("not a regular file"));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Only a permissions error maps to Denied; any other QFile error becomes Failed.
        return fail(file.error() == QFileDevice::PermissionsError ? FileOpening::Denied
                                                                  : FileOpening::Failed,
                    file.errorString());
    }
    return FileOpening::Opened;
#endif
}

bool isOrdinaryFile(const QString& path)
{
    return QFileInfo(path).isFile();
}
