#include "platform/folder_lock.h"

#include "platform/file_io.h"
#include "platform/program_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <limits>

namespace corvane {

namespace {

// 10 ms, the step of both the lock wait and the PID wait.
constexpr long kRetryNs = 10'000'000;
// A holder writes its PID right after it took the lock; a reader that comes
// in between waits this many retries for it.
constexpr int kPidRetries = 20;

// The kind's value is the byte's offset, so InUse and Change never conflict. The zeroed l_pid is
// required by the open-file-description commands.
flock byteOf(FolderLock::Kind kind, short type) {
    flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(kind);
    range.l_len = 1;
    return range;
}

void pause() {
    const timespec step{0, kRetryNs};
    nanosleep(&step, nullptr);
}

// Opened without following a symlink and without blocking on a FIFO, and
// kept only when it is a regular file.
int openLockFile(const std::string& folder, int flags, mode_t mode) {
    if (folder.empty()) {
        errno = ENOENT; // no folder known: never a lock file at the root
        return -1;
    }
    const std::string path = pathInFolder(folder, kFolderLockName);
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // A lock file made before lock files were private.
    if ((flags & O_ACCMODE) != O_RDONLY && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        (void)::fchmod(fd, st.st_mode & 0700);
    }
    return fd;
}

bool processAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

pid_t readPid(int fd) {
    for (int i = 0; i < kPidRetries; ++i) {
        char text[24] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        if (n > 0) {
            const long pid = std::strtol(text, nullptr, 10);
            const bool valid = pid > 0 && pid <= std::numeric_limits<pid_t>::max();
            return valid && processAlive(static_cast<pid_t>(pid)) ? static_cast<pid_t>(pid) : 0;
        }
        pause();
    }
    return 0;
}

// fcntl may report a conflicting lock with either code; acquire turns both into EAGAIN.
bool heldByOther(int error) {
    return error == EAGAIN || error == EACCES;
}

} // namespace

FolderLock::~FolderLock() {
    release();
}

void FolderLock::release() {
    if (fd_ >= 0) {
        ::close(fd_); // drops the lock
        fd_ = -1;
    }
}

int FolderLock::acquire(const std::string& folder, Kind kind, int waitMs, mode_t mode) {
    // A lock this object already holds is given up first, even if the new attempt then fails.
    release();
    error_ = 0;
    holder_ = 0;
    const int fd = openLockFile(folder, O_RDWR | O_CREAT, mode);
    if (fd < 0) {
        error_ = errno;
        return -1;
    }
    flock range = byteOf(kind, F_WRLCK);
    long waitedNs = 0;
    while (fcntl(fd, F_OFD_SETLK, &range) != 0) {
        const int e = errno;
        if (e == EINTR) {
            continue;
        }
        // The wait is counted in whole steps: waitMs 25 tries at about 0, 10, 20 and 30 ms and
        // then gives up, while 0 tries once.
        if (!heldByOther(e) || waitedNs >= static_cast<long>(waitMs) * 1'000'000) {
            error_ = heldByOther(e) ? EAGAIN : e;
            if (kind == Kind::InUse && error_ == EAGAIN) {
                holder_ = readPid(fd);
            }
            ::close(fd);
            return -1;
        }
        pause();
        waitedNs += kRetryNs;
        range = byteOf(kind, F_WRLCK);
    }
    if (kind == Kind::InUse) {
        char text[24];
        const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
        // Emptied first, or a shorter PID would leave the last digits of a longer one behind it.
        if (ftruncate(fd, 0) != 0 || writeAllBytes(fd, text, static_cast<size_t>(n)) != 0) {
            error_ = errno;
            ::close(fd);
            return -1;
        }
    }
    fd_ = fd;
    return 0;
}

namespace {

// 1 held, 0 free, -1 (errno set); the open file for readPid when held.
int testLock(const std::string& folder, FolderLock::Kind kind, int& fd) {
    fd = openLockFile(folder, O_RDONLY, 0);
    if (fd < 0) {
        return errno == ENOENT ? 0 : -1;
    }
    flock range = byteOf(kind, F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &range) != 0) {
        const int e = errno;
        ::close(fd);
        fd = -1;
        errno = e;
        return -1;
    }
    return range.l_type != F_UNLCK ? 1 : 0;
}

} // namespace

int FolderLock::holderOf(const std::string& folder, pid_t& pid) {
    pid = 0;
    int fd = -1;
    const int held = testLock(folder, Kind::InUse, fd);
    if (held == 1) {
        pid = readPid(fd);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return held;
}

int FolderLock::isHeld(const std::string& folder, Kind kind) {
    int fd = -1;
    const int held = testLock(folder, kind, fd);
    if (fd >= 0) {
        ::close(fd);
    }
    return held;
}

std::string describeHolder(pid_t pid) {
    return pid > 0 ? "process " + std::to_string(pid) : std::string("another process");
}

int takeFolderInUse(FolderLock& lock, const std::string& folder, pid_t& holder) {
    holder = 0;
    if (lock.acquire(folder, FolderLock::Kind::InUse) == 0) {
        return 0;
    }
    if (lock.error() == EAGAIN) {
        holder = lock.holder();
        return -1;
    }
    // Only a proven holder stops the caller; a failed test (-1) counts as free, like a missing
    // lock file.
    return FolderLock::holderOf(folder, holder) == 1 ? -1 : 0;
}

} // namespace corvane
