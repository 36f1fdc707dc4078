/*
 * Reads the system's links, IPv4 addresses and interface names behind an interface that can be
 * replaced. Addresses are tied to links by name, so links are gathered first. Both reads append to
 * the caller's vectors without clearing them, and both free the system's list before returning
 * success.
 */
#include "platform/net_interfaces.h"

#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

namespace corvane {
namespace {

// An address with a label ("eth0:1") belongs to the link before the colon;
// link names themselves never contain one.
std::string linkName(const char* label) {
    std::string name(label);
    // "eth0:1" is cut at position 4 to "eth0". Without a colon, find gives npos and the whole name
    // stays.
    return name.substr(0, name.find(':'));
}

// The entry must be of family AF_PACKET, since its address is read as a sockaddr_ll. The MAC stays
// zero unless the hardware address has six bytes.
void addLink(const ifaddrs& a, std::vector<LinkInfo>& links) {
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a.ifa_addr);
    LinkInfo link;
    link.index = ll->sll_ifindex;
    link.name = a.ifa_name;
    if (ll->sll_halen == 6) {
        std::memcpy(link.mac, ll->sll_addr, 6);
    }
    link.loopback = (a.ifa_flags & IFF_LOOPBACK) != 0;
    link.up = (a.ifa_flags & IFF_UP) != 0;
    links.push_back(link);
}

class SystemInterfaces : public NetInterfaceSource {
public:
    int readAddresses(std::vector<LinkInfo>& links, std::vector<Ipv4Info>& addresses) override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            return -1;
        }
        for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_PACKET) {
                addLink(*a, links);
            }
        }
        // A second pass, because the matching needs the complete link list whatever order the
        // entries come in. An address whose link is not in the list is left out.
        for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) {
                continue;
            }
            std::string name = linkName(a->ifa_name);
            for (const LinkInfo& link : links) {
                if (link.name == name) {
                    Ipv4Info info;
                    info.index = link.index;
                    info.address =
                            reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
                    // Without a netmask the mask stays 0.
                    if (a->ifa_netmask != nullptr) {
                        info.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)
                                            ->sin_addr.s_addr;
                    }
                    addresses.push_back(info);
                    break;
                }
            }
        }
        freeifaddrs(list);
        return 0;
    }

    int readInterfaceList(std::vector<InterfaceName>& out) override {
        struct if_nameindex* list = if_nameindex();
        if (list == nullptr) {
            return -1;
        }
        // The array has no count; an entry with index 0 marks its end.
        for (const struct if_nameindex* i = list; i->if_index != 0; ++i) {
            out.push_back({static_cast<int>(i->if_index), i->if_name});
        }
        if_freenameindex(list);
        return 0;
    }
};

} // namespace

// Built on first use and shared by all callers. It has no data members, so calls leave nothing
// behind for one another.
NetInterfaceSource& systemInterfaces() {
    static SystemInterfaces source;
    return source;
}

} // namespace corvane
