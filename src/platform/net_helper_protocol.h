#pragma once

// What a program and corvane-net-helper say to each other over their
// SOCK_SEQPACKET socket pair. Every request is one message of exactly
// kHelperRequestSize bytes and gets exactly one answer of kHelperAnswerSize
// bytes, in order. Before the first request the helper sends one Hello
// answer that names the capabilities it holds. A receive-buffer request
// carries its socket as SCM_RIGHTS ancillary data.
//
// Request, 32 bytes (integers big-endian, addresses in network order):
//   0      version (kHelperProtocolVersion)
//   1      kind
//   2..3   zero
//   4..7   adapter interface index
//   8..11  address: the report's source A, or the neighbour entry's IP X
//   12..15 group G of a report
//   16..21 MAC M of a neighbour entry
//   22..23 zero
//   24..27 receive buffer bytes
//   28..31 zero
// Answer, 8 bytes:
//   0      version
//   1      kind of the request answered (Hello for the greeting)
//   2      verdict
//   3      Hello: the capabilities held (kHelperNetRaw | kHelperNetAdmin)
//   4..7   errno of a Failed or NotPermitted step, else 0

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace corvane {

inline constexpr uint8_t kHelperProtocolVersion = 1;
inline constexpr size_t kHelperRequestSize = 32;
inline constexpr size_t kHelperAnswerSize = 8;
// The descriptor on which the helper finds its end of the socket pair.
inline constexpr int kHelperSocketFd = 3;

// Capability bits of a Hello answer.
inline constexpr uint8_t kHelperNetRaw = 1;
inline constexpr uint8_t kHelperNetAdmin = 2;

enum class HelperRequestKind : uint8_t {
    Hello = 0, // the greeting; never a request
    GroupReport = 1,
    AddNeighbour = 2,
    RemoveNeighbour = 3,
    ReceiveBuffer = 4,
};

enum class HelperVerdict : uint8_t {
    Done = 0,
    Malformed,         // not a request of this protocol
    NotAGroup,         // G outside 224.0.0.0/4, or inside 224.0.0.0/24
    NotAdapterAddress, // A is no IPv4 address of adapter I
    NotUnicast,        // X is no unicast address
    OwnAddress,        // X is one of this host's addresses
    NotOnLink,         // X lies in no subnet connected on I
    SubnetEdge,        // X is the network or broadcast address of its subnet
    BadMac,            // M is zero, multicast or broadcast
    ForeignEntry,      // a PERMANENT entry for X on I that this helper did not make
    NotMade,           // remove: this helper made no entry for X on I
    NotASocket,        // receive buffer: no IPv4 datagram socket came with it
    BadSize,           // receive buffer: zero bytes
    NotPermitted,      // the helper lacks the capability for the step
    Failed,            // the kernel refused the step (errno in the answer)
};

struct HelperRequest {
    HelperRequestKind kind = HelperRequestKind::GroupReport;
    int interfaceIndex = 0;
    uint32_t address = 0; // network order
    uint32_t group = 0;   // network order
    uint8_t mac[6] = {};
    uint32_t bytes = 0;
};

struct HelperAnswer {
    HelperRequestKind kind = HelperRequestKind::Hello;
    HelperVerdict verdict = HelperVerdict::Done;
    uint8_t capabilities = 0;
    int error = 0;
};

using HelperRequestBytes = std::array<uint8_t, kHelperRequestSize>;
using HelperAnswerBytes = std::array<uint8_t, kHelperAnswerSize>;

HelperRequestBytes encodeHelperRequest(const HelperRequest& request);
// Nothing unless the message has exactly the request size, this version, a
// request kind, zero padding and an interface index that fits an int.
std::optional<HelperRequest> decodeHelperRequest(std::span<const uint8_t> message);

HelperAnswerBytes encodeHelperAnswer(const HelperAnswer& answer);
// Nothing unless the message has exactly the answer size, this version, and
// a known kind and verdict.
std::optional<HelperAnswer> decodeHelperAnswer(std::span<const uint8_t> message);

// A few words for a verdict, for messages ("not on-link", ...).
const char* helperVerdictText(HelperVerdict verdict);

} // namespace corvane
