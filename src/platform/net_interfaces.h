#pragma once

// What the system reports about its network interfaces, in two calls that
// can fail on their own: the link and address snapshot (getifaddrs) and the
// interface list (if_nameindex). Tests replace the source with a fake list.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// An AF_PACKET entry: one link with its hardware address.
struct LinkInfo {
    int index = 0;
    std::string name;
    uint8_t mac[6] = {};
    bool loopback = false;
    // Administratively up (IFF_UP). A link that is down keeps its IPv4
    // addresses on Linux but sends nothing; whether it has carrier does not
    // matter here.
    bool up = true;
};

// An AF_INET entry, attributed to the link it belongs to.
struct Ipv4Info {
    int index = 0;
    uint32_t address = 0; // network order
    uint32_t mask = 0;    // network order
};

struct InterfaceName {
    int index = 0;
    std::string name;
};

class NetInterfaceSource {
public:
    virtual ~NetInterfaceSource() = default;
    // Links and IPv4 addresses from one snapshot. 0 or -1.
    virtual int readAddresses(std::vector<LinkInfo>& links, std::vector<Ipv4Info>& addresses) = 0;
    // Interface indices and names in the system's order. 0 or -1.
    virtual int readInterfaceList(std::vector<InterfaceName>& out) = 0;
};

NetInterfaceSource& systemInterfaces();

} // namespace corvane
