#pragma once

// The IGMP group report through a raw socket (SOCK_RAW, protocol IGMP; the
// kernel adds the IP header). Needs CAP_NET_RAW, which only the network
// helper holds; it checks the request before it calls this.

#include <cstdint>

namespace corvane {

// One IGMPv1 membership report for group (network order) to the group.
// source 0 leaves the socket unbound, so the routing table picks the
// adapter; otherwise the socket is bound to source and the report leaves
// through adapter interfaceIndex. 0, or the errno value of the failure.
int sendIgmpReport(int interfaceIndex, uint32_t source, uint32_t group);

} // namespace corvane
