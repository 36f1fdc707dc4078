/*
 * Adds and deletes IPv4 neighbour entries by sending one rtnetlink message per call over a socket
 * opened for that call. A request starts with the header, the body and the destination address;
 * adding an entry appends the hardware address. Sending comes last, because the length in the
 * header decides how many bytes go out.
 */
#include "platform/neighbour_entries.h"

#include <cstring>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {
namespace {

struct NeighbourRequest {
    nlmsghdr header;
    ndmsg body;
    char attributes[64];
};

// Appends at the aligned end of the message and moves the length on. There is no bounds check, so
// all attributes together must fit the 64 bytes after the body. The largest request goes from 28
// bytes to 36 with the address and 48 with the MAC.
void addAttribute(NeighbourRequest& r, uint16_t type, const void* data, size_t length) {
    auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&r) +
                                          NLMSG_ALIGN(r.header.nlmsg_len));
    rta->rta_type = type;
    rta->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(rta), data, length);
    r.header.nlmsg_len = NLMSG_ALIGN(r.header.nlmsg_len) + RTA_ALIGN(rta->rta_len);
}

// Sends one request and waits for the kernel's acknowledgement, whose error
// field says whether the change was made.
int talk(NeighbourRequest& r) {
    int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s < 0) {
        return -1;
    }
    // Limits the wait for the answer to one second; a timeout leaves rc at -1.
    timeval timeout{1, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int rc = -1;
    if (::sendto(s, &r, r.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) >= 0) {
        char reply[512];
        ssize_t n = ::recv(s, reply, sizeof reply, 0);
        constexpr size_t headerSize = (sizeof(nlmsghdr) + NLMSG_ALIGNTO - 1) & ~(NLMSG_ALIGNTO - 1);
        nlmsghdr h{};
        nlmsgerr e{};
        if (n >= static_cast<ssize_t>(headerSize + sizeof e)) {
            std::memcpy(&h, reply, sizeof h);
            std::memcpy(&e, reply + headerSize, sizeof e);
            // An acknowledgement is an NLMSG_ERROR message with error 0; a refusal has the same
            // type with a negative errno value.
            rc = h.nlmsg_type == NLMSG_ERROR && e.error == 0 ? 0 : -1;
        }
    }
    ::close(s);
    return rc;
}

NeighbourRequest makeRequest(uint16_t type, uint16_t flags, int interfaceIndex, uint32_t address) {
    NeighbourRequest r{};
    r.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    r.header.nlmsg_type = type;
    // NLM_F_ACK is what makes the kernel answer a successful change; without it talk would wait in
    // vain and report failure.
    r.header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
    r.body.ndm_family = AF_INET;
    r.body.ndm_ifindex = interfaceIndex;
    r.body.ndm_state = NUD_PERMANENT;
    addAttribute(r, NDA_DST, &address, sizeof address);
    return r;
}

} // namespace

int addPermanentNeighbour(int interfaceIndex, uint32_t address, const uint8_t mac[6]) {
    NeighbourRequest r =
            makeRequest(RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_REPLACE, interfaceIndex, address);
    addAttribute(r, NDA_LLADDR, mac, 6);
    return talk(r);
}

int deleteNeighbour(int interfaceIndex, uint32_t address) {
    NeighbourRequest r = makeRequest(RTM_DELNEIGH, 0, interfaceIndex, address);
    return talk(r);
}

} // namespace corvane
