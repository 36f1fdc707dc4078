#include "platform/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
        // Zero bytes written counts as failure, since retrying could loop forever without
        // progress.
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
    // For the largest size_t, limit + 1 wraps to 0, so limit itself is used.
    const size_t want = limit + 1 > limit ? limit + 1 : limit;
    // One read of the size fstat reports, then on to the end in case the
    // file grew meanwhile.
    struct stat info {};
    size_t step = 65536;
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        // The spare byte lets the end be seen without growing the buffer: for 100 bytes the buffer
        // is 101, the first read gives 100 and the second 0.
        step = static_cast<size_t>(info.st_size) + 1;
    }
    size_t used = 0;
    while (used < want) {
        if (used == out.size()) {
            out.resize(used + (step < want - used ? step : want - used));
            step = 65536;
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            out.clear();
            return -1;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    out.resize(used);
    return static_cast<long>(used);
}

int openRegularFile(const std::string& path, int flags, mode_t mode) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Cleared only when the caller did not ask for O_NONBLOCK.
    if ((flags & O_NONBLOCK) == 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

int readRegularFile(const std::string& path, std::string& out, size_t limit) {
    out.clear();
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    const long n = readAllBytes(fd, out, limit);
    const int readError = errno;
    ::close(fd);
    if (n < 0) {
        errno = readError;
        return -1;
    }
    return 0;
}

bool mayReplace(const std::string& path) {
    std::string first;
    return readRegularFile(path, first, 1) == 0 || errno == ENOENT;
}

std::string fileErrorText(int error) {
    if (error == EINVAL) {
        return "not a regular file";
    }
    return std::strerror(error);
}

} // namespace corvane
