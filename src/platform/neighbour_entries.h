#pragma once

// IPv4 neighbour (ARP) entries through rtnetlink. Reading the table needs no
// privilege; changing it needs CAP_NET_ADMIN, which only the network helper
// holds. The entries the helper makes carry kNeighbourTag in their protocol
// field (NDA_PROTOCOL, "proto" in `ip neigh`), so that it can tell its own
// from everyone else's, also those a killed helper left behind.

#include <cstdint>
#include <vector>

namespace corvane {

// A protocol number of the utility's own: none of the routing daemons of
// /etc/iproute2/rt_protos uses it.
inline constexpr uint8_t kNeighbourTag = 202;

struct NeighbourEntry {
    int interfaceIndex = 0;
    uint32_t address = 0; // network order
    uint16_t state = 0;   // NUD_*
    uint8_t protocol = 0; // 0 when the entry carries none
    bool hasMac = false;
    uint8_t mac[6] = {};
};

// Every IPv4 entry of this network namespace. 0, or the errno value.
int readNeighbours(std::vector<NeighbourEntry>& out);

// RTM_NEWNEIGH with NUD_PERMANENT and the protocol tag, replacing an entry
// that exists. Address in network order. 0, or the errno value (EPERM
// without CAP_NET_ADMIN).
int addPermanentNeighbour(int interfaceIndex, uint32_t address, const uint8_t mac[6],
                          uint8_t protocol);

// RTM_DELNEIGH of the address's entry on that interface. 0, or the errno value.
int deleteNeighbour(int interfaceIndex, uint32_t address);

} // namespace corvane
