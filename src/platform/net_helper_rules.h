#pragma once

// corvane-net-helper's verdict on each request, as plain functions over the
// facts it gathers just before acting: this host's IPv4 addresses and the
// neighbour entry the request would touch. The program that sends the
// requests is not trusted (a member of the group may send anything on the
// socket), so every field is checked here, nothing by the sender.

#include "platform/net_helper_protocol.h"
#include "platform/net_interfaces.h"

#include <cstdint>
#include <vector>

namespace corvane {

// What the helper grants at most: the buffers a burst of 256 full-size
// replies needs.
inline constexpr uint32_t kHelperMaxReceiveBuffer = 4u << 20;

// The neighbour entry for X on adapter I as the kernel has it now.
struct NeighbourFacts {
    bool exists = false;
    // NUD_PERMANENT or NUD_NOARP: set by someone, never learned.
    bool permanent = false;
    // Made by this helper: in its own list, still carrying its tag and the
    // MAC it set (an administrator's replacement keeps neither).
    bool ours = false;
};

// The socket a receive-buffer request passed.
struct PassedSocket {
    bool isSocket = false;
    int family = 0; // SO_DOMAIN
    int type = 0;   // SO_TYPE
};

// The capability a kind of request needs (kHelperNetRaw or kHelperNetAdmin).
uint8_t capabilityFor(HelperRequestKind kind);

// G must lie in 224.0.0.0/4 and outside 224.0.0.0/24, whose groups belong to
// routing protocols. A must be an IPv4 address of adapter I; A = 0 with
// I = 0 is the start-up report, which leaves wherever the routes say.
HelperVerdict judgeGroupReport(const HelperRequest& r, const std::vector<Ipv4Info>& host);

// M must be a unicast, non-zero MAC; X a unicast address that is none of
// this host's, inside a subnet connected on I and neither that subnet's
// network nor its broadcast address (a /31 has neither). A learned entry
// for X on I may be replaced; a permanent one only when it is the helper's.
HelperVerdict judgeAddNeighbour(const HelperRequest& r, const std::vector<Ipv4Info>& host,
                                const NeighbourFacts& existing);

// Only an entry this helper made, and only while it is still its own.
HelperVerdict judgeRemoveNeighbour(const NeighbourFacts& existing);

// An IPv4 datagram socket and a size above zero; the helper then grants
// grantedReceiveBuffer(bytes).
HelperVerdict judgeReceiveBuffer(const PassedSocket& socket, uint32_t bytes);
uint32_t grantedReceiveBuffer(uint32_t bytes);

} // namespace corvane
