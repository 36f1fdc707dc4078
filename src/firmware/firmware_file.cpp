/*
 * Reads a firmware file piece by piece through one held descriptor while still following its path.
 * lookUp compares the device and inode behind the path with those of the held file and reopens
 * when they differ; read then takes bytes at an offset from that descriptor. A failure in either
 * closes the descriptor, so read keeps failing until a lookUp succeeds again.
 */
#include "firmware/firmware_file.h"

#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

namespace {

// An embedded zero would silently name another file; a FIFO or device is no
// firmware file (and a FIFO would block the open).
int openRegular(const std::string& path, struct stat& st) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return -1;
    }
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// pread may deliver less than asked, so the loop goes on until the buffer is full or the file
// ends. A short result therefore means end of file: 1300 bytes read at offset 1024 with capacity
// 512 give 276, which the transfer takes as the final block.
long readAt(int fd, uint64_t offset, uint8_t* out, size_t capacity) {
    size_t got = 0;
    while (got < capacity) {
        ssize_t n = ::pread(fd, out + got, capacity - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

} // namespace

int firmwareFileSize(std::string_view path, uint64_t& size) {
    struct stat st {};
    int fd = openRegular(std::string(path), st);
    if (fd < 0) {
        return -1;
    }
    ::close(fd);
    size = static_cast<uint64_t>(st.st_size);
    return 0;
}

FirmwareFile::~FirmwareFile() {
    close();
}

void FirmwareFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int FirmwareFile::lookUp(std::string_view path, uint64_t& size) {
    if (path != path_) {
        close();
        path_ = path;
    }
    struct stat st {};
    if (path_.find('\0') != std::string::npos || ::stat(path_.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        close();
        return -1;
    }
    int result = 0;
    // Inode numbers are unique only within one file system, so the device has to match too.
    if (fd_ < 0 || static_cast<uint64_t>(st.st_dev) != device_ ||
        static_cast<uint64_t>(st.st_ino) != inode_) {
        close();
        // Refills st from the opened descriptor, so the identity and size kept below belong to the
        // held file even if the path changed after the stat above.
        fd_ = openRegular(path_, st);
        if (fd_ < 0) {
            return -1;
        }
        device_ = static_cast<uint64_t>(st.st_dev);
        inode_ = static_cast<uint64_t>(st.st_ino);
        result = 1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return result;
}

long FirmwareFile::read(uint64_t offset, uint8_t* out, size_t capacity) {
    long n = fd_ < 0 ? -1 : readAt(fd_, offset, out, capacity);
    if (n < 0) {
        close();
    }
    return n;
}

} // namespace corvane
