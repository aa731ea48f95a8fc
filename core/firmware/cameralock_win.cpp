// SPDX-License-Identifier: GPL-3.0-or-later
// The camera lock on Windows: a named mutex per camera in the Global\ namespace, which the
// sessions of every user share. The system hands a mutex whose holder ended without releasing it
// to the next one that waits for it as "abandoned": that run is told the last one did not finish.
// A mutex belongs to a thread and may be taken again by it, so a second lock of one program is
// refused here by a list of the cameras this program holds.
#include "firmware/cameralock.h"

#include <QCoreApplication>
#include <QSet>

#include <string>

#include <windows.h>
#include <sddl.h>

namespace {

// The cameras this program holds (every lock is taken on the GUI thread).
QSet<QString>& heldHere()
{
    static QSet<QString> held;
    return held;
}

std::wstring wide(const QString& text)
{
    return std::wstring(reinterpret_cast<const wchar_t*>(text.utf16()),
                        static_cast<std::size_t>(text.size()));
}

QString systemText(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length && buffer
                     ? QString::fromWCharArray(buffer, static_cast<int>(length)).trimmed()
                     : QStringLiteral("error %1").arg(error);
    if (buffer)
        LocalFree(buffer);
    return text;
}

}   // namespace

QString CameraLock::defaultFolder()
{
    return QStringLiteral("Global");
}

bool CameraLock::lockHere()
{
    if (heldHere().contains(path_)) {
        state_ = State::HeldElsewhere;
        holder_.pid = static_cast<qint64>(GetCurrentProcessId());
        holder_.program = QCoreApplication::applicationName();
        problem_ = heldText(serial_, holder_);
        return false;
    }
    // Every user may wait for and release the mutex; only the system and administrators may
    // change it. Without this, a mutex made by one user could not be opened by another.
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;0x00100001;;;WD)(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1, &descriptor,
            nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    const std::wstring name = wide(path_);
    HANDLE mutex = CreateMutexW(&attributes, FALSE, name.c_str());
    DWORD error = GetLastError();
    if (descriptor)
        LocalFree(descriptor);
    if (!mutex && error == ERROR_ACCESS_DENIED) {
        // It exists, made under rules that keep this user out: a holder of another user's.
        mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
        error = GetLastError();
        if (!mutex) {
            state_ = State::HeldElsewhere;
            problem_ = heldText(serial_, holder_);
            return false;
        }
    }
    if (!mutex) {
        state_ = State::Failed;
        problem_ = QCoreApplication::translate("CameraLock",
                                               "The lock of camera %1 cannot be taken: %2 (%3).")
                       .arg(serial_, path_, systemText(error));
        return false;
    }
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        holderDied_ = waited == WAIT_ABANDONED;
        handle_ = reinterpret_cast<qintptr>(mutex);
        heldHere().insert(path_);
        return true;
    }
    CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT) {
        // A mutex does not tell who holds it.
        state_ = State::HeldElsewhere;
        problem_ = heldText(serial_, holder_);
    } else {
        state_ = State::Failed;
        problem_ = QCoreApplication::translate("CameraLock",
                                               "The lock of camera %1 cannot be taken: %2 (%3).")
                       .arg(serial_, path_, systemText(GetLastError()));
    }
    return false;
}

void CameraLock::unlockHere()
{
    if (handle_ != -1) {
        const auto mutex = reinterpret_cast<HANDLE>(handle_);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        heldHere().remove(path_);
    }
    handle_ = -1;
}
