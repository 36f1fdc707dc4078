#include "platform/net_helper_rules.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>

namespace corvane {

namespace {

bool isGroup(uint32_t networkOrder) {
    const uint32_t g = ntohl(networkOrder);
    return (g >> 28) == 0xE && (g >> 8) != 0xE00000;
}

// Neither "this network" (0/8), loopback (127/8), nor multicast, reserved
// or the limited broadcast (224/3 and up).
bool isUnicast(uint32_t networkOrder) {
    const uint32_t x = ntohl(networkOrder);
    const uint32_t first = x >> 24;
    return first != 0 && first != 127 && first < 224;
}

bool macIsUnicast(const uint8_t (&mac)[6]) {
    const bool allZero = std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0; });
    return !allZero && (mac[0] & 0x01) == 0;
}

bool inSubnet(uint32_t x, const Ipv4Info& a) {
    return (x & a.mask) == (a.address & a.mask);
}

// The network and broadcast addresses of a subnet; /31 and /32 have none.
bool isSubnetEdge(uint32_t x, const Ipv4Info& a) {
    const uint32_t host = ~ntohl(a.mask);
    if (host <= 1) {
        return false;
    }
    const uint32_t bits = ntohl(x) & host;
    return bits == 0 || bits == host;
}

} // namespace

uint8_t capabilityFor(HelperRequestKind kind) {
    return kind == HelperRequestKind::GroupReport ? kHelperNetRaw : kHelperNetAdmin;
}

HelperVerdict judgeGroupReport(const HelperRequest& r, const std::vector<Ipv4Info>& host) {
    if (!isGroup(r.group)) {
        return HelperVerdict::NotAGroup;
    }
    if (r.address == 0 && r.interfaceIndex == 0) {
        return HelperVerdict::Done;
    }
    const bool ofAdapter = std::any_of(host.begin(), host.end(), [&](const Ipv4Info& a) {
        return a.index == r.interfaceIndex && a.address == r.address;
    });
    return ofAdapter && r.address != 0 ? HelperVerdict::Done : HelperVerdict::NotAdapterAddress;
}

HelperVerdict judgeAddNeighbour(const HelperRequest& r, const std::vector<Ipv4Info>& host,
                                const NeighbourFacts& existing) {
    if (!macIsUnicast(r.mac)) {
        return HelperVerdict::BadMac;
    }
    if (!isUnicast(r.address)) {
        return HelperVerdict::NotUnicast;
    }
    if (std::any_of(host.begin(), host.end(),
                    [&](const Ipv4Info& a) { return a.address == r.address; })) {
        return HelperVerdict::OwnAddress;
    }
    bool onLink = false;
    for (const Ipv4Info& a : host) {
        if (a.index != r.interfaceIndex || !inSubnet(r.address, a)) {
            continue;
        }
        if (isSubnetEdge(r.address, a)) {
            return HelperVerdict::SubnetEdge;
        }
        onLink = true;
    }
    if (!onLink) {
        return HelperVerdict::NotOnLink;
    }
    if (existing.exists && existing.permanent && !existing.ours) {
        return HelperVerdict::ForeignEntry;
    }
    return HelperVerdict::Done;
}

HelperVerdict judgeRemoveNeighbour(const NeighbourFacts& existing) {
    return existing.exists && existing.ours ? HelperVerdict::Done : HelperVerdict::NotMade;
}

HelperVerdict judgeReceiveBuffer(const PassedSocket& socket, uint32_t bytes) {
    if (!socket.isSocket || socket.family != AF_INET || socket.type != SOCK_DGRAM) {
        return HelperVerdict::NotASocket;
    }
    return bytes == 0 ? HelperVerdict::BadSize : HelperVerdict::Done;
}

uint32_t grantedReceiveBuffer(uint32_t bytes) {
    return std::min(bytes, kHelperMaxReceiveBuffer);
}

} // namespace corvane
