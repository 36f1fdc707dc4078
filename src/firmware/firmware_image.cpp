#include "firmware/firmware_image.h"

#include "firmware/tftp_packet.h"
#include "platform/file_io.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

constexpr uint64_t kLargestImage = tftp::FileSizeLimit - 1;

FileIdentity identityOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a file";
}

LoadedImage refused(FirmwareFileProblem problem, std::string_view detail = {}) {
    return {nullptr, problem, firmwareProblemText(problem, detail)};
}

LoadedImage refusedByErrno(int error) {
    const FirmwareFileProblem problem = problemOfErrno(error);
    return refused(problem, problem == FirmwareFileProblem::Unreadable ? std::strerror(error) : "");
}

// The checks that need no descriptor, so that a FIFO or a folder is named as
// what it is and a dangling link is told from a missing file.
LoadedImage lookAt(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return refused(FirmwareFileProblem::DanglingLink);
        }
        return refusedByErrno(error);
    }
    if (!S_ISREG(st.st_mode)) {
        return refused(FirmwareFileProblem::NotRegular, kindOf(st.st_mode));
    }
    if (static_cast<uint64_t>(st.st_size) > kLargestImage) {
        return refused(FirmwareFileProblem::TooLarge, std::to_string(st.st_size));
    }
    return {};
}

} // namespace

LoadedImage loadFirmwareImage(std::string_view pathView) {
    const std::string path(pathView);
    if (path.empty() || path.find('\0') != std::string::npos) {
        return refused(FirmwareFileProblem::Missing); // names no file, or another one
    }
    if (LoadedImage looked = lookAt(path); looked.problem != FirmwareFileProblem::None) {
        return looked;
    }
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) {
        // Replaced by something else since the look: EINVAL is a non-regular file.
        return errno == EINVAL ? refused(FirmwareFileProblem::NotRegular, "not a file")
                               : refusedByErrno(errno);
    }
    auto image = std::make_shared<FirmwareImage>();
    image->path = path;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    const long n = known ? readAllBytes(fd, image->bytes, kLargestImage) : -1;
    const int error = errno;
    ::close(fd);
    if (n < 0) {
        return refused(FirmwareFileProblem::Unreadable, std::strerror(error));
    }
    if (static_cast<uint64_t>(n) > kLargestImage) {
        return refused(FirmwareFileProblem::TooLarge, "more than " + std::to_string(kLargestImage));
    }
    image->identity = identityOf(st);
    image->sha256 = sha256Hex(image->data());
    return {std::move(image), FirmwareFileProblem::None, {}};
}

FirmwareFileProblem problemOfErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FirmwareFileProblem::Missing;
    case EACCES:
    case EPERM:
        return FirmwareFileProblem::NoPermission;
    case EFBIG:
    case EOVERFLOW:
        return FirmwareFileProblem::TooLarge;
    case EISDIR:
    case ENXIO:
    case EINVAL:
        return FirmwareFileProblem::NotRegular;
    default:
        return FirmwareFileProblem::Unreadable;
    }
}

std::string firmwareProblemText(FirmwareFileProblem problem, std::string_view detail) {
    const std::string d(detail);
    switch (problem) {
    case FirmwareFileProblem::None:
        return {};
    case FirmwareFileProblem::Missing:
        return "the file does not exist";
    case FirmwareFileProblem::DanglingLink:
        return "a symbolic link to a file that does not exist";
    case FirmwareFileProblem::NotRegular:
        return "not a regular file" + (d.empty() ? std::string() : " (" + d + ")");
    case FirmwareFileProblem::NoPermission:
        return "no permission to read it";
    case FirmwareFileProblem::TooLarge:
        return "too large" + (d.empty() ? std::string() : " (" + d + " bytes)") +
               "; a firmware file has at most " + std::to_string(kLargestImage) + " bytes";
    case FirmwareFileProblem::Unreadable:
        return "cannot be read" + (d.empty() ? std::string() : ": " + d);
    }
    return {};
}

bool changedOnDisk(const FirmwareImage& image) {
    struct stat st {};
    return ::stat(image.path.c_str(), &st) != 0 || !(identityOf(st) == image.identity);
}

std::string sha256Hex(std::span<const uint8_t> bytes) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), bytes.data());
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

} // namespace corvane
