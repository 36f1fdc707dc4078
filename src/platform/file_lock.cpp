#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane {

int writeAllBytes(int fd, const void* bytes, size_t length) {
    if (fd < 0) {
        return -1;
    }
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -1;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

long readAllBytes(int fd, std::string& out, size_t limit) {
    out.clear();
    if (fd < 0) {
        return -1;
    }
    char buffer[4096];
    while (out.size() <= limit) {
        size_t want = limit + 1 - out.size();
        ssize_t n = ::read(fd, buffer, want < sizeof buffer ? want : sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    return static_cast<long>(out.size());
}

FileLock::FileLock(const std::string& path, int flags, mode_t mode) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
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
    fd_ = -1;
    return r == 0 ? 0 : -1;
}

} // namespace corvane
