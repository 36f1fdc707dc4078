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
// up again (lookUp), so that a file deleted since the last block fails and a
// file replaced under the same name is opened anew (its blocks then come from
// the new file, as a reopen for every block would give them).
class FirmwareFile {
public:
    FirmwareFile() = default;
    ~FirmwareFile();
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    // The look-up alone: 0 when the path still names the held file, 1 when it
    // names another one (now held), -1 when none; size is the file's length.
    int lookUp(std::string_view path, uint64_t& size);
    // From the held file, without a look-up; -1 when it cannot be read.
    long read(uint64_t offset, uint8_t* out, size_t capacity);
    void close();

private:
    int fd_ = -1;
    std::string path_; // the path looked up, kept so that no block allocates
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
};

} // namespace corvane
