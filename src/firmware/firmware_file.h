#pragma once

// The firmware file. Paths are the file system's own bytes (UTF-8 from the
// file dialog and the command line); only the write request's file name is
// converted to the ANSI code page, elsewhere.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// The file's length; -1 when it cannot be opened for reading.
int firmwareFileSize(std::string_view path, uint64_t& size);

// The file as one transfer reads it: the descriptor is held from the first
// block to the end of the transfer, and before every block the path is looked
// up again, so that a file deleted since the last block fails the read and a
// file replaced under the same name is opened anew (its blocks then come from
// the new file, as a reopen for every block would give them).
class FirmwareFile {
public:
    FirmwareFile() = default;
    ~FirmwareFile();
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    // Up to capacity bytes from offset (fewer at the end of the file, 0 past
    // it) and the file's length; -1 when the path no longer names a regular
    // file that can be opened and read.
    long readBlock(std::string_view path, uint64_t offset, uint8_t* out, size_t capacity,
                   uint64_t& size);
    void close();

private:
    int fd_ = -1;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
};

} // namespace corvane
