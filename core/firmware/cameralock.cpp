// SPDX-License-Identifier: GPL-3.0-or-later
// The camera lock's part that every platform shares: the lock's name, the texts, the state. The
// platform's half (defaultFolder, lockHere, unlockHere) is in cameralock_posix.cpp or
// cameralock_win.cpp.
#include "firmware/cameralock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>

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

}   // namespace

CameraLock::CameraLock(const QString& serial, const QString& folder) : serial_(serial)
{
#if defined(Q_OS_WIN)
    // The lock is a named mutex: "Global" (every session's programs) or "Local" name the kernel's
    // namespace; any other folder (the tests give each program its own) becomes part of a name in
    // the session's namespace, where a backslash may not appear.
    if (folder == QLatin1String("Global") || folder == QLatin1String("Local"))
        path_ = folder + QLatin1Char('\\') + fileName(serial);
    else
        path_ = QStringLiteral("Local\\") + QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'))
              + QLatin1Char('/') + fileName(serial);
#else
    path_ = QDir(folder).filePath(fileName(serial));
#endif
}

CameraLock::~CameraLock()
{
    unlock();
}

QString CameraLock::fileName(const QString& serial)
{
    bool changed = false;
    QString name = plainPart(serial, &changed);
    if (changed || name.isEmpty() || name.size() > MaxSerialPart) {
        const QByteArray hash =
            QCryptographicHash::hash(serial.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
        name = name.left(MaxSerialPart) + QLatin1Char('_') + QString::fromLatin1(hash);
    }
    return QStringLiteral("vavozavi-camera-%1.lock").arg(name);
}

QString CameraLock::heldText(const QString& serial, const Holder& holder)
{
    // In the language of the installed translation (the terminal program installs none).
    if (holder.pid <= 0)
        return QCoreApplication::translate("CameraLock",
                                           "Camera %1 is in use by another VA Vozavi program. Try "
                                           "again when it has finished.")
            .arg(serial);
    const QString program = holder.program.isEmpty()
                              ? QCoreApplication::translate("CameraLock", "another VA Vozavi program")
                              : holder.program;
    if (holder.user.isEmpty())
        return QCoreApplication::translate("CameraLock",
                                           "Camera %1 is in use by %2 (process %3). Try again "
                                           "when it has finished.")
            .arg(serial, program, QString::number(holder.pid));
    return QCoreApplication::translate("CameraLock",
                                       "Camera %1 is in use by %2 (process %3 of user %4). Try "
                                       "again when it has finished.")
        .arg(serial, program, QString::number(holder.pid), holder.user);
}

QString CameraLock::holderDiedText(const QString& serial)
{
    return QCoreApplication::translate("CameraLock",
                                       "The program that last worked with camera %1 ended "
                                       "without finishing: check what the camera holds before "
                                       "you go on.")
        .arg(serial);
}

bool CameraLock::tryLock()
{
    if (state_ == State::Locked)
        return true;
    holder_ = Holder();
    problem_.clear();
    holderDied_ = false;
    if (lockHere()) {
        state_ = State::Locked;
        return true;
    }
    return false;
}

void CameraLock::unlock()
{
    if (state_ == State::Locked)
        unlockHere();
    state_ = State::Unlocked;
}

bool CameraLock::isHeldElsewhere(const QString& serial, const QString& folder)
{
    CameraLock probe(serial, folder);
    probe.tryLock();
    return probe.state() == State::HeldElsewhere;
}
