#pragma once

// The lock file ".lock" of a folder, with two independent locks in it:
//
//   InUse   held for as long as a process works on the folder (the window,
//           or a corvane-cli command that binds the ports); its holder
//           writes its PID into the file, so that others can name it.
//   Change  held for one read-modify-write of a file in the folder (a
//           monitor-list change), so that parallel changes queue up
//           instead of overwriting each other.
//   Follows held beside InUse by a holder that takes up every change of
//           monitor.cfg made beside it (a watch), so that such a change
//           need not be refused while it runs.
//
// They are open-file-description locks (fcntl F_OFD_SETLK) on bytes 0 to 2
// of the file: the kernel drops them when their holder ends or dies, so a
// lock held by no living process is always free, whatever the file holds;
// and holderOf() can test the InUse lock without taking it, so a check never
// makes a starting window fail.

#include <sys/types.h>

#include <string>

namespace corvane {

inline constexpr const char* kFolderLockName = ".lock";

class FolderLock {
public:
    enum class Kind { InUse = 0, Change = 1, Follows = 2 };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock of the given kind in folder's lock file (created with
    // mode, never through a symlink; anything but a regular file fails).
    // Only its owner may open it: anyone who can open a lock file can lock
    // it, and another user's read lock would hold every utility of this one
    // off the folder; a lock file of ours that others may open is made
    // private when it is opened. waitMs > 0 waits that long for a held lock.
    // 0 when held now; -1 with error() (EAGAIN: someone else holds it;
    // holder() names the InUse holder) otherwise.
    int acquire(const std::string& folder, Kind kind, int waitMs = 0, mode_t mode = 0600);
    void release();

    bool isHeld() const { return fd_ >= 0; }
    int error() const { return error_; }
    // The PID in the file when acquire found the InUse lock held (0 when
    // the holder has not written it yet, or when no process of that PID is
    // alive: the lock is then held by someone who did not write it).
    pid_t holder() const { return holder_; }

    // Tests the InUse lock without taking it: 1 when it is held (pid = the
    // PID in the file as for holder()), 0 when it is free (also when there
    // is no lock file), -1 when the file cannot be tested (errno set).
    static int holderOf(const std::string& folder, pid_t& pid);
    // Tests a lock of any kind without taking it: 1 held, 0 free, -1 as above.
    static int isHeld(const std::string& folder, Kind kind);

private:
    int fd_ = -1;
    int error_ = 0;
    pid_t holder_ = 0;
};

// How a message names the InUse holder: "process PID", or "another
// process" when its PID is not known.
std::string describeHolder(pid_t pid);

// The InUse lock for a process that works on the folder. When the lock file
// cannot be written (a read-only or missing folder) the process goes on
// without it, unless someone else holds it. -1 with the holder's PID (0 when
// unknown) when someone else holds it, else 0.
int takeFolderInUse(FolderLock& lock, const std::string& folder, pid_t& holder);

} // namespace corvane
