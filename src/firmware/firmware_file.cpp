#include "firmware/firmware_file.h"

#include "platform/code_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace corvane {

namespace {

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::string_view ansiPath) {
        std::string path = utf16ToUtf8(ansiToUtf16(ansiPath));
        // An embedded zero would silently name another file. O_NONBLOCK: a
        // FIFO would otherwise block the open until some writer appears,
        // freezing the thread that asked; size() then refuses it.
        if (path.find('\0') == std::string::npos && !path.empty()) {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        }
    }
    ~ReadOnlyFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Regular files only: a folder or a device is no firmware file.
    int size(uint64_t& out) const {
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            return -1;
        }
        out = static_cast<uint64_t>(st.st_size);
        return 0;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace

int firmwareFileSize(std::string_view ansiPath, uint64_t& size) {
    ReadOnlyFile file(ansiPath);
    return file.size(size);
}

long readFirmwareBlock(std::string_view ansiPath, uint64_t offset, uint8_t* out, size_t capacity,
                       uint64_t& size) {
    ReadOnlyFile file(ansiPath);
    if (file.size(size) != 0) {
        return -1;
    }
    size_t got = 0;
    while (got < capacity) {
        ssize_t n = ::pread(file.fd(), out + got, capacity - got, static_cast<off_t>(offset + got));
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

} // namespace corvane
