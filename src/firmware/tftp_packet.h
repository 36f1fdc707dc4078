#pragma once

// The TFTP packets of a write transfer (RFC 1350), 16-bit fields big-endian.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane {

namespace tftp {
inline constexpr uint16_t WriteRequest = 2;
inline constexpr uint16_t Data = 3;
inline constexpr uint16_t Ack = 4;
inline constexpr uint16_t Error = 5;

inline constexpr uint16_t ServerPort = 69;
inline constexpr size_t BlockSize = 512;
inline constexpr size_t RequestBufferSize = 512;
inline constexpr size_t DataBufferSize = 520;
inline constexpr size_t DatagramMax = 512; // what one read takes in
inline constexpr size_t ErrorTextMax = 99;
inline constexpr uint16_t NotDefined = 0;        // error code of a transfer we give up
inline constexpr uint16_t UnknownTransferId = 5; // error code for a datagram from a stranger port
// opcode, name, zero, "octet", zero: name + 9 bytes in the 512-byte buffer.
inline constexpr size_t FileNameMax = RequestBufferSize - 9;
// Block numbers are 16 bits and the short final block needs one too: a file
// must be shorter than 65,535 full blocks.
inline constexpr uint64_t FileSizeLimit = 65535ULL * BlockSize;
} // namespace tftp

// Opcode 2, the file name, 0, "octet", 0. Returns the length, or -1 (nothing
// written) when the name is longer than tftp::FileNameMax or out is too small.
int buildWriteRequest(std::string_view fileName, std::span<uint8_t> out);

// Opcode 3, the block number, the bytes; the length, or -1 when out is too small.
int buildDataPacket(uint16_t block, std::span<const uint8_t> bytes, std::span<uint8_t> out);

// Opcode 5, the error code, the text, 0; the length, or -1 when out is too small.
int buildErrorPacket(uint16_t code, std::string_view text, std::span<uint8_t> out);

// A received datagram; bytes missing from a short datagram read as zero.
struct TftpDatagram {
    uint16_t opcode = 0;
    uint16_t block = 0;         // the error code for an error datagram
    std::string_view errorText; // from byte 4 to the first zero, at most 99 bytes
};
TftpDatagram parseTftpDatagram(std::span<const uint8_t> bytes);

} // namespace corvane
