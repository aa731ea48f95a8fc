// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CameraLock: one flash operation per camera at a time, across every VA Vozavi program of the
// user (the window, any number of vozavi-cli runs). Whoever reads or writes a camera's flash
// takes the camera's lock first and holds it to the end of the run; a second program is refused
// at once and told which process holds it. Widget-free.
//
// The lock is a lock file per camera (serial number and connection kind) in the user's runtime
// folder. A lock whose holder has died (killed, crashed, power lost) is taken over: the file
// names its holder's process, and a process that no longer runs holds nothing. A lock is never
// given up because of its age: an update on a slow link runs for minutes.

#include <QString>

#include <memory>

class QLockFile;

class CameraLock {
public:
    enum class State {
        Unlocked,        // not tried yet, or released
        Locked,          // this object holds the lock
        HeldElsewhere,   // another program (or another lock object) holds it: holderPid()
        Failed,          // the lock file could not be made: problem()
    };

    // `connection` is "usb" or "network". The folder defaults to defaultFolder().
    CameraLock(const QString& serial, const QString& connection,
               const QString& folder = defaultFolder());
    ~CameraLock();   // releases the lock
    CameraLock(const CameraLock&) = delete;
    CameraLock& operator=(const CameraLock&) = delete;

    // Takes the lock without waiting. True when this object holds it now.
    bool tryLock();
    void unlock();

    State state() const { return state_; }
    bool isLocked() const { return state_ == State::Locked; }
    // The holder's process id after HeldElsewhere, 0 when its lock file could not be read.
    qint64 holderPid() const { return holderPid_; }
    // The text for the owner after a refusal (HeldElsewhere or Failed); empty otherwise.
    QString problem() const { return problem_; }

    QString serial() const { return serial_; }
    QString path() const { return path_; }

    // The user's runtime folder (QStandardPaths::RuntimeLocation) with a folder of the program's
    // own; where there is none, a folder in the temporary folder with the user in its name.
    static QString defaultFolder();
    // The lock file's name for a camera. The serial number comes from the camera: only letters,
    // digits, '-' and '_' are kept, so no path separator or ".." reaches the file system; when
    // anything else was dropped (or the name would be long) a hash of the whole serial number
    // keeps two cameras apart.
    static QString fileName(const QString& serial, const QString& connection);
    // "Camera CC-1 is being updated by another VA Vozavi program (process 1234). Try again
    // when it has finished."
    static QString heldText(const QString& serial, qint64 pid);

    // True while another program holds the camera's lock (the lock is taken and released at once
    // to find out). For the start-up check of unfinished runs in the update history.
    static bool isHeldElsewhere(const QString& serial, const QString& connection,
                                const QString& folder = defaultFolder());

private:
    QString serial_;
    QString path_;
    std::unique_ptr<QLockFile> file_;
    State state_ = State::Unlocked;
    qint64 holderPid_ = 0;
    QString problem_;
};
