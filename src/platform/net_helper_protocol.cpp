#include "platform/net_helper_protocol.h"

#include <climits>
#include <cstring>

namespace corvane {

namespace {

void putBig32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

uint32_t big32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}

// Addresses travel in network order, byte for byte as they sit in memory.
void putAddress(uint8_t* at, uint32_t networkOrder) {
    std::memcpy(at, &networkOrder, 4);
}

uint32_t address(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

bool zero(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
        if (b != 0) {
            return false;
        }
    }
    return true;
}

bool requestKind(uint8_t k) {
    return k >= static_cast<uint8_t>(HelperRequestKind::GroupReport) &&
           k <= static_cast<uint8_t>(HelperRequestKind::ReceiveBuffer);
}

} // namespace

HelperRequestBytes encodeHelperRequest(const HelperRequest& r) {
    HelperRequestBytes b{};
    b[0] = kHelperProtocolVersion;
    b[1] = static_cast<uint8_t>(r.kind);
    putBig32(&b[4], static_cast<uint32_t>(r.interfaceIndex));
    putAddress(&b[8], r.address);
    putAddress(&b[12], r.group);
    std::memcpy(&b[16], r.mac, 6);
    putBig32(&b[24], r.bytes);
    return b;
}

std::optional<HelperRequest> decodeHelperRequest(std::span<const uint8_t> m) {
    if (m.size() != kHelperRequestSize || m[0] != kHelperProtocolVersion || !requestKind(m[1]) ||
        !zero(m.subspan(2, 2)) || !zero(m.subspan(22, 2)) || !zero(m.subspan(28, 4))) {
        return std::nullopt;
    }
    const uint32_t index = big32(&m[4]);
    if (index > static_cast<uint32_t>(INT_MAX)) {
        return std::nullopt;
    }
    HelperRequest r;
    r.kind = static_cast<HelperRequestKind>(m[1]);
    r.interfaceIndex = static_cast<int>(index);
    r.address = address(&m[8]);
    r.group = address(&m[12]);
    std::memcpy(r.mac, &m[16], 6);
    r.bytes = big32(&m[24]);
    return r;
}

HelperAnswerBytes encodeHelperAnswer(const HelperAnswer& a) {
    HelperAnswerBytes b{};
    b[0] = kHelperProtocolVersion;
    b[1] = static_cast<uint8_t>(a.kind);
    b[2] = static_cast<uint8_t>(a.verdict);
    b[3] = a.capabilities;
    putBig32(&b[4], static_cast<uint32_t>(a.error));
    return b;
}

std::optional<HelperAnswer> decodeHelperAnswer(std::span<const uint8_t> m) {
    if (m.size() != kHelperAnswerSize || m[0] != kHelperProtocolVersion ||
        m[1] > static_cast<uint8_t>(HelperRequestKind::ReceiveBuffer) ||
        m[2] > static_cast<uint8_t>(HelperVerdict::Failed)) {
        return std::nullopt;
    }
    HelperAnswer a;
    a.kind = static_cast<HelperRequestKind>(m[1]);
    a.verdict = static_cast<HelperVerdict>(m[2]);
    a.capabilities = m[3];
    a.error = static_cast<int>(big32(&m[4]));
    return a;
}

const char* helperVerdictText(HelperVerdict v) {
    switch (v) {
    case HelperVerdict::Done:
        return "done";
    case HelperVerdict::Malformed:
        return "not a request";
    case HelperVerdict::NotAGroup:
        return "not a group of 224.0.0.0/4 outside 224.0.0.0/24";
    case HelperVerdict::NotAdapterAddress:
        return "not an address of the adapter";
    case HelperVerdict::NotUnicast:
        return "not a unicast address";
    case HelperVerdict::OwnAddress:
        return "an address of this host";
    case HelperVerdict::NotOnLink:
        return "not on-link on the adapter";
    case HelperVerdict::SubnetEdge:
        return "the network or broadcast address of its subnet";
    case HelperVerdict::BadMac:
        return "not a unicast MAC";
    case HelperVerdict::ForeignEntry:
        return "a permanent entry the utility did not make";
    case HelperVerdict::NotMade:
        return "no entry the utility made";
    case HelperVerdict::NotASocket:
        return "not an IPv4 datagram socket";
    case HelperVerdict::BadSize:
        return "no buffer size";
    case HelperVerdict::NotPermitted:
        return "not permitted";
    case HelperVerdict::Failed:
        return "refused by the system";
    }
    return "unknown";
}

} // namespace corvane
