#pragma once

// Raw IGMP datagrams (SOCK_RAW, protocol IGMP; the kernel adds the IP
// header). Needs CAP_NET_RAW; without it the socket cannot be created and the
// call returns -1.

#include <cstddef>
#include <cstdint>

namespace corvane {

// Addresses in network order. bindAddress 0 leaves the socket unbound, so the
// routing table picks the interface; otherwise the socket is bound to
// (bindAddress, port), and a multicast sent from a bound source leaves through
// the adapter that owns that address. 0 or -1.
int sendRawIgmp(uint32_t bindAddress, uint16_t port, uint32_t destination, const uint8_t* data,
                size_t length);

} // namespace corvane
