#pragma once

// Static IPv4 neighbour (ARP) entries through rtnetlink. Changing the table
// needs CAP_NET_ADMIN; without it the kernel refuses and the call returns -1.

#include <cstdint>

namespace corvane {

// RTM_NEWNEIGH with NUD_PERMANENT, replacing an existing entry. Address in
// network order. 0 or -1.
int addPermanentNeighbour(int interfaceIndex, uint32_t address, const uint8_t mac[6]);

// RTM_DELNEIGH of the address's entry on that interface. 0 or -1.
int deleteNeighbour(int interfaceIndex, uint32_t address);

} // namespace corvane
