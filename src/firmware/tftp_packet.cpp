/*
 * Builds and parses TFTP datagrams in buffers the caller owns. Each builder checks the full packet
 * length before its first write and returns the length used; the parser accepts any length and
 * leaves judging the opcode to its caller.
 */
#include "firmware/tftp_packet.h"

#include "protocol/byte_io.h"

#include <cstring>

namespace corvane {

int buildWriteRequest(std::string_view fileName, std::span<uint8_t> out) {
    static constexpr std::string_view kMode = "octet";
    if (fileName.size() > tftp::FileNameMax) {
        return -1;
    }
    ByteWriter w(out.data(), out.size());
    // The 4 covers the two-byte opcode and the two zeros: a 10-byte name needs 10 + 5 + 4 = 19
    // bytes.
    if (!w.require(fileName.size() + kMode.size() + 4)) {
        return -1;
    }
    w.writeU16(tftp::WriteRequest);
    w.writeBytes(fileName.data(), fileName.size());
    w.writeU8(0);
    w.writeBytes(kMode.data(), kMode.size());
    w.writeU8(0);
    return static_cast<int>(w.size());
}

int buildDataPacket(uint16_t block, std::span<const uint8_t> bytes, std::span<uint8_t> out) {
    ByteWriter w(out.data(), out.size());
    // Empty bytes are valid and give a bare 4-byte header, the final block of a file whose length
    // is a multiple of 512.
    if (!w.require(bytes.size() + 4)) {
        return -1;
    }
    w.writeU16(tftp::Data);
    w.writeU16(block);
    w.writeBytes(bytes.data(), bytes.size());
    return static_cast<int>(w.size());
}

int buildErrorPacket(uint16_t code, std::string_view text, std::span<uint8_t> out) {
    ByteWriter w(out.data(), out.size());
    if (!w.require(text.size() + 5)) {
        return -1;
    }
    w.writeU16(tftp::Error);
    w.writeU16(code);
    w.writeBytes(text.data(), text.size());
    w.writeU8(0);
    return static_cast<int>(w.size());
}

// errorText points into the caller's buffer and must not be used after that buffer is reused or
// freed.
TftpDatagram parseTftpDatagram(std::span<const uint8_t> bytes) {
    if (bytes.size() > tftp::DatagramMax) {
        bytes = bytes.first(tftp::DatagramMax);
    }
    uint8_t head[4] = {};
    // Copies only what arrived over the zeroed head: the three bytes 0, 4, 1 read as opcode 4,
    // block 256.
    if (!bytes.empty()) {
        std::memcpy(head, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
    }
    TftpDatagram d;
    d.opcode = static_cast<uint16_t>(head[0] << 8 | head[1]);
    d.block = static_cast<uint16_t>(head[2] << 8 | head[3]);
    if (bytes.size() > 4) {
        auto text = bytes.subspan(4);
        size_t n = 0;
        while (n < text.size() && n < tftp::ErrorTextMax && text[n] != 0) {
            ++n;
        }
        d.errorText = {reinterpret_cast<const char*>(text.data()), n};
    }
    return d;
}

} // namespace corvane
