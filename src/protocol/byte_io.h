#pragma once

// Checked big-endian access to datagram bytes. Every operation checks its
// bounds and reports by its return value; the first failure sticks, so a
// sequence of reads or writes can be checked once at the end, and nothing is
// read or written after it. The reader never owns its bytes; the writer writes
// only into the capacity it was given.

#include <cstddef>
#include <cstdint>

namespace corvane {

// The small reads are defined here, so that a decoder's loop inlines them.
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    bool readU8(uint8_t& value);
    bool readU16(uint16_t& value);
    bool readU32(uint32_t& value);
    // Copies n bytes as they are (no byte-order conversion).
    bool readBytes(void* out, size_t n);
    bool skip(size_t n);

    // A reader over the next n bytes, and this reader moves past them. When
    // fewer than n bytes remain, both fail: the result reads nothing.
    ByteReader take(size_t n);

    size_t remaining() const { return failed_ ? 0 : size_ - pos_; }
    size_t position() const { return pos_; }
    bool ok() const { return !failed_; }

private:
    bool reserve(size_t n) {
        if (failed_ || n > size_ - pos_) {
            failed_ = true;
            return false;
        }
        return true;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool failed_ = false;
};

inline bool ByteReader::readU8(uint8_t& value) {
    if (!reserve(1)) {
        return false;
    }
    value = data_[pos_++];
    return true;
}

inline bool ByteReader::readU16(uint16_t& value) {
    if (!reserve(2)) {
        return false;
    }
    value = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return true;
}

inline bool ByteReader::readU32(uint32_t& value) {
    if (!reserve(4)) {
        return false;
    }
    const uint8_t* p = data_ + pos_;
    value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    pos_ += 4;
    return true;
}

inline bool ByteReader::skip(size_t n) {
    if (!reserve(n)) {
        return false;
    }
    pos_ += n;
    return true;
}

class ByteWriter {
public:
    ByteWriter(uint8_t* out, size_t capacity);

    bool writeU8(uint8_t value);
    bool writeU16(uint16_t value);
    bool writeU32(uint32_t value);
    bool writeBytes(const void* bytes, size_t n);
    bool writeZeros(size_t n);

    // Checks that n more bytes fit, before a composite value starts, so that
    // nothing of it is written when it does not; failing sticks as usual.
    bool require(size_t n);
    void fail() { failed_ = true; }

    // Bytes written so far; a failed write adds none.
    size_t size() const { return pos_; }
    size_t remaining() const { return failed_ ? 0 : capacity_ - pos_; }
    bool ok() const { return !failed_; }

private:
    bool reserve(size_t n, uint8_t*& at);

    uint8_t* out_;
    size_t capacity_;
    size_t pos_ = 0;
    bool failed_ = false;
};

} // namespace corvane
