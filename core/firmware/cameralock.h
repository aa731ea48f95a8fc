// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CameraLock: one flash operation per camera at a time, across every VA Vozavi program on the
// computer, whoever runs it (another user, sudo, a cron job, another login's window) and whatever
// its environment, home or runtime folders. Whoever reads or writes a camera's flash takes the
// camera's lock first and holds it until the run's last call to the camera has returned; a second
// program is refused at once and told which program, process and user hold it. Widget-free.
//
// The camera is its serial number: a camera reached over USB by one program and over the network
// by another is one camera and one lock. Two computers that share a network camera do not see
// each other's locks.
//
// The lock is held by the system, so that it goes the moment its holder dies (killed, crashed),
// whatever process comes next with the same id:
// - Linux and other POSIX systems: flock() on a file per camera in a folder every user reaches
//   (/run/lock, /var/lock, else /tmp; all sticky and world-writable). The file is opened read-only,
//   never through a link, never truncated or written, and created readable by all (0644), since
//   reading suffices for flock(). Its contents mean nothing: an empty file or one holding junk is
//   as good as any. The holder is named from the system's table of locks (/proc/locks).
// - Windows (cameralock_win.cpp): a named mutex in the Global\ namespace, which every session
//   shares. A mutex whose holder died is handed over "abandoned": holderDied() says so.

#include <QString>

class CameraLock {
public:
    enum class State {
        Unlocked,        // not tried yet, or released
        Locked,          // this object holds the lock
        HeldElsewhere,   // another program (or another lock object) holds it: holder()
        Failed,          // the lock could not be taken: problem()
    };

    // Who holds a camera's lock, as far as the system tells.
    struct Holder {
        qint64 pid = 0;    // 0: not known
        QString program;   // the program's name; empty: not known
        QString user;      // the user it runs as; empty: not known
    };

    // The folder (on Windows the namespace) defaults to defaultFolder().
    explicit CameraLock(const QString& serial, const QString& folder = defaultFolder());
    ~CameraLock();   // releases the lock
    CameraLock(const CameraLock&) = delete;
    CameraLock& operator=(const CameraLock&) = delete;

    // Takes the lock without waiting. True when this object holds it now.
    bool tryLock();
    void unlock();

    State state() const { return state_; }
    bool isLocked() const { return state_ == State::Locked; }
    // The holder after HeldElsewhere.
    const Holder& holder() const { return holder_; }
    qint64 holderPid() const { return holder_.pid; }
    // The text for the owner after a refusal (HeldElsewhere or Failed); empty otherwise.
    QString problem() const { return problem_; }
    // True when the lock was taken over from a holder that ended without letting go of it (the
    // system tells this on Windows only); holderDiedText() is then the line for the owner.
    bool holderDied() const { return holderDied_; }

    QString serial() const { return serial_; }
    // The lock file (on Windows the mutex's name).
    QString path() const { return path_; }

    // The shared folder every user can reach (on Windows "Global").
    static QString defaultFolder();
    // The lock's name for a camera. The serial number comes from the camera: only letters,
    // digits, '-' and '_' are kept, so no path separator or ".." reaches the file system; when
    // anything else was dropped (or the name would be long) a hash of the whole serial number
    // keeps two cameras apart.
    static QString fileName(const QString& serial);
    // "Camera CC-1 is in use by vozavi-cli (process 1234 of user anna). Try again when it has
    // finished.", with what is known of the holder.
    static QString heldText(const QString& serial, const Holder& holder);
    static QString holderDiedText(const QString& serial);

    // True while another program holds the camera's lock (the lock is taken and released at once
    // to find out). For the start-up check of unfinished runs in the update history.
    static bool isHeldElsewhere(const QString& serial, const QString& folder = defaultFolder());

private:
    // The platform's half (cameralock.cpp or cameralock_win.cpp).
    bool lockHere();
    void unlockHere();

    QString serial_;
    QString path_;
    qintptr handle_ = -1;   // the open lock file, or the mutex; -1: none
    State state_ = State::Unlocked;
    Holder holder_;
    QString problem_;
    bool holderDied_ = false;
};
