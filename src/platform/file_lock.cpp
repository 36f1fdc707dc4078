/*
 * Both constructors end in the descriptor one, which stores the descriptor only once flock
 * succeeds and otherwise closes it and keeps the error.
 */
#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane {

FileLock::FileLock(const std::string& path, int flags, mode_t mode)
        : FileLock(::open(path.c_str(), flags | O_CLOEXEC, mode)) {}

FileLock::FileLock(int fd) {
    if (fd < 0) {
        error_ = errno;
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

FileLock::~FileLock() {
    close();
}

int FileLock::close() {
    if (fd_ < 0) {
        return 0;
    }
    int r = ::close(fd_);
    // Cleared even after a failed close, so the destructor cannot close a reused number.
    fd_ = -1;
    return r == 0 ? 0 : -1;
}

} // namespace corvane
