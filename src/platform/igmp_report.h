#pragma once

// The IGMP version 1 host membership report (RFC 1112) for one group. The
// utility announces the management group with it; the network helper builds
// it itself from the group a request names, so the bytes that leave through
// its raw socket are always exactly this report.

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

using GroupReport = std::array<uint8_t, 8>;

// The Internet checksum (ones' complement of the ones'-complement sum of
// 16-bit big-endian words), as it goes on the wire.
uint16_t internetChecksum(const uint8_t* data, size_t length);

// Type 0x12, 0, checksum, group address (host order in, network order out).
GroupReport buildGroupReport(uint32_t groupHostOrder);

} // namespace corvane
