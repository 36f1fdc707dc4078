#include "protocol/byte_io.h"

#include <cstring>

namespace corvane {

bool ByteReader::readBytes(void* out, size_t n) {
    if (!reserve(n)) {
        return false;
    }
    // memcpy must not get a null pointer even for zero bytes.
    if (n > 0) {
        std::memcpy(out, data_ + pos_, n);
    }
    pos_ += n;
    return true;
}

ByteReader ByteReader::take(size_t n) {
    if (!reserve(n)) {
        // A default reader would still report ok, so the flag is set to tell a failed take from an
        // empty part.
        ByteReader failed;
        failed.failed_ = true;
        return failed;
    }
    // The part points into the same bytes, so the buffer must outlive it.
    ByteReader part(data_ + pos_, n);
    pos_ += n;
    return part;
}

ByteWriter::ByteWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(out ? capacity : 0) {}

// Claims n bytes; the caller fills them. A zero-byte claim succeeds even
// without a buffer, so at is only dereferenced when n > 0.
bool ByteWriter::reserve(size_t n, uint8_t*& at) {
    if (!require(n)) {
        return false;
    }
    at = out_ + pos_;
    pos_ += n;
    return true;
}

bool ByteWriter::require(size_t n) {
    if (failed_ || n > capacity_ - pos_) {
        failed_ = true;
        return false;
    }
    return true;
}

bool ByteWriter::writeU8(uint8_t value) {
    uint8_t* p = nullptr;
    if (!reserve(1, p)) {
        return false;
    }
    p[0] = value;
    return true;
}

bool ByteWriter::writeU16(uint16_t value) {
    uint8_t* p = nullptr;
    if (!reserve(2, p)) {
        return false;
    }
    // High byte first: 0x1234 is stored as 0x12, 0x34.
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
    return true;
}

bool ByteWriter::writeU32(uint32_t value) {
    uint8_t* p = nullptr;
    if (!reserve(4, p)) {
        return false;
    }
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
    return true;
}

bool ByteWriter::writeBytes(const void* bytes, size_t n) {
    uint8_t* p = nullptr;
    if (!reserve(n, p)) {
        return false;
    }
    if (n > 0) {
        std::memcpy(p, bytes, n);
    }
    return true;
}

bool ByteWriter::writeZeros(size_t n) {
    uint8_t* p = nullptr;
    if (!reserve(n, p)) {
        return false;
    }
    if (n > 0) {
        std::memset(p, 0, n);
    }
    return true;
}

} // namespace corvane
