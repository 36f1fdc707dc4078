#pragma once

// The firmware image of one upgrade run: the file is read once when Upgrade
// is pressed and every switch of the run gets those bytes. Reading it block
// by block while a transfer runs would send a mix of two files when the file
// is replaced or rewritten meanwhile, and a campaign would give different
// switches different images. Paths are the file system's own bytes (UTF-8).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// Why a firmware file cannot be used; each has its own text.
enum class FirmwareFileProblem {
    None,
    Missing,      // no such file
    DanglingLink, // a symbolic link whose target does not exist
    NotRegular,   // a folder, FIFO, device or socket
    NoPermission,
    TooLarge, // 16-bit block numbers: at most tftp::FileSizeLimit - 1 bytes
    Unreadable,
};

// What identifies the file on disk as it was read; a later change of any of
// these is a change of the file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FirmwareImage {
    std::string path;
    std::string bytes;  // the whole file
    std::string sha256; // 64 lowercase hexadecimal digits
    FileIdentity identity;

    std::span<const uint8_t> data() const {
        return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    }
};

struct LoadedImage {
    std::shared_ptr<const FirmwareImage> image; // null when problem is not None
    FirmwareFileProblem problem = FirmwareFileProblem::None;
    std::string reason; // the problem's text, with the system's reason where it has one
};

// Opens the regular file at path (a link to one is fine), reads it whole and
// takes its SHA-256.
LoadedImage loadFirmwareImage(std::string_view path);

// The problem an errno of stat or open names (EACCES: NoPermission, ENOENT:
// Missing, ...); errors that name no problem of the file give Unreadable.
FirmwareFileProblem problemOfErrno(int error);

// The text of a problem; detail (the system's words, a size) is added where
// the text needs it.
std::string firmwareProblemText(FirmwareFileProblem problem, std::string_view detail = {});

// True when path no longer names the file as it was read (replaced, rewritten,
// removed): from then on the file on disk and the image that is sent differ.
bool changedOnDisk(const FirmwareImage& image);

// SHA-256 of bytes, 64 lowercase hexadecimal digits.
std::string sha256Hex(std::span<const uint8_t> bytes);

} // namespace corvane
