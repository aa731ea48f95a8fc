// SPDX-License-Identifier: GPL-3.0-or-later
#include "cameralock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace {

// Letters, digits, '-' and '_' of a text from outside; everything else is dropped.
QString plainPart(const QString& text, bool* changed)
{
    QString plain;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_')
            plain += c;
    }
    *changed = plain != text;
    return plain;
}

constexpr int MaxSerialPart = 64;

} // namespace

CameraLock::CameraLock(const QString& serial, const QString& connection, const QString& folder)
    : serial_(serial), path_(QDir(folder).filePath(fileName(serial, connection)))
{
}

CameraLock::~CameraLock()
{
    unlock();
}

QString CameraLock::defaultFolder()
{
#if defined(Q_OS_WIN)
    // The runtime location on Windows is the home folder; the temporary folder is the user's own.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
#else
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("VAVozavi"));
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    bool changed = false;
    user = plainPart(user, &changed);
    if (user.isEmpty())
        user = QStringLiteral("user");
    return QDir(QDir::tempPath()).filePath(QStringLiteral("VAVozavi-%1").arg(user));
}

QString CameraLock::fileName(const QString& serial, const QString& connection)
{
    bool serialChanged = false;
    bool connectionChanged = false;
    QString name = plainPart(serial, &serialChanged);
    QString kind = plainPart(connection, &connectionChanged);
    if (kind.isEmpty())
        kind = QStringLiteral("any");
    if (serialChanged || connectionChanged || name.isEmpty() || name.size() > MaxSerialPart
        || kind.size() > MaxSerialPart) {
        const QByteArray whole = connection.toUtf8() + '\n' + serial.toUtf8();
        const QByteArray hash =
            QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex().left(12);
        name = name.left(MaxSerialPart) + QLatin1Char('_') + QString::fromLatin1(hash);
        kind = kind.left(MaxSerialPart);
    }
    return QStringLiteral("camera-%1-%2.lock").arg(kind, name);
}

QString CameraLock::heldText(const QString& serial, qint64 pid)
{
    // In the language of the installed translation (the terminal program installs none).
    return QCoreApplication::translate("CameraLock",
                                       "Camera %1 is being updated by another VA Vozavi program "
                                       "(process %2). Try again when it has finished.")
        .arg(serial)
        .arg(pid);
}

bool CameraLock::tryLock()
{
    if (state_ == State::Locked)
        return true;
    holderPid_ = 0;
    problem_.clear();
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        state_ = State::Failed;
        problem_ = QCoreApplication::translate("CameraLock",
                                               "The lock of camera %1 cannot be made: the folder "
                                               "%2 cannot be created.")
                       .arg(serial_, folder);
        return false;
    }
    // The folder is the user's alone, as its runtime folder is.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    file_ = std::make_unique<QLockFile>(path_);
    // Only a holder that no longer runs gives the lock up; a long update keeps it.
    file_->setStaleLockTime(0);
    if (file_->tryLock(0)) {
        state_ = State::Locked;
        return true;
    }
    if (file_->error() == QLockFile::LockFailedError) {
        state_ = State::HeldElsewhere;
        // The holder writes its process id just after it creates the file: give it a moment.
        for (int attempt = 0; attempt < 20; ++attempt) {
            qint64 pid = 0;
            QString host;
            QString application;
            if (file_->getLockInfo(&pid, &host, &application) && pid > 0) {
                holderPid_ = pid;
                break;
            }
            QThread::msleep(5);
        }
        problem_ = heldText(serial_, holderPid_);
    } else {
        state_ = State::Failed;
        problem_ = QCoreApplication::translate("CameraLock",
                                               "The lock of camera %1 cannot be made in %2.")
                       .arg(serial_, folder);
    }
    file_.reset();
    return false;
}

void CameraLock::unlock()
{
    if (file_) {
        file_->unlock();
        file_.reset();
    }
    state_ = State::Unlocked;
}

bool CameraLock::isHeldElsewhere(const QString& serial, const QString& connection,
                                 const QString& folder)
{
    CameraLock probe(serial, connection, folder);
    probe.tryLock();
    return probe.state() == State::HeldElsewhere;
}
