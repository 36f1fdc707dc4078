#pragma once

// The firmware file, opened, read and closed for every use: nothing stays
// open or cached between blocks. Paths are held in the ANSI code page, as the
// write request carries them, and converted for the file system here.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

// The file's length; -1 when it cannot be opened for reading.
int firmwareFileSize(std::string_view ansiPath, uint64_t& size);

// Up to capacity bytes from offset (fewer at the end of the file, 0 past it)
// and the file's length; -1 when it cannot be opened or read.
long readFirmwareBlock(std::string_view ansiPath, uint64_t offset, uint8_t* out, size_t capacity,
                       uint64_t& size);

} // namespace corvane
