#include "platform/neighbour_entries.h"

#include <cerrno>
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

constexpr size_t align(size_t n) {
    return (n + NLMSG_ALIGNTO - 1) & ~static_cast<size_t>(NLMSG_ALIGNTO - 1);
}
constexpr size_t kHeaderSize = align(sizeof(nlmsghdr));
constexpr size_t kBodySize = align(sizeof(ndmsg));
constexpr size_t kAttributeHeader = align(sizeof(rtattr));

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

class RouteSocket {
public:
    RouteSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        timeval timeout{1, 0};
        if (fd_ >= 0) {
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        }
    }
    ~RouteSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RouteSocket(const RouteSocket&) = delete;
    RouteSocket& operator=(const RouteSocket&) = delete;
    int fd() const { return fd_; }

    int send(const void* request, size_t length) const {
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        return ::sendto(fd_, request, length, 0, reinterpret_cast<const sockaddr*>(&kernel),
                        sizeof kernel) < 0
                       ? errno
                       : 0;
    }

private:
    int fd_;
};

// Sends one change and waits for the kernel's acknowledgement, whose error
// field says whether it was made.
int talk(NeighbourRequest& r) {
    RouteSocket s;
    if (s.fd() < 0) {
        return errno;
    }
    if (int e = s.send(&r, r.header.nlmsg_len); e != 0) {
        return e;
    }
    char reply[512];
    ssize_t n = ::recv(s.fd(), reply, sizeof reply, 0);
    nlmsghdr h{};
    nlmsgerr e{};
    if (n < static_cast<ssize_t>(kHeaderSize + sizeof e)) {
        return n < 0 ? errno : EPROTO;
    }
    std::memcpy(&h, reply, sizeof h);
    std::memcpy(&e, reply + kHeaderSize, sizeof e);
    if (h.nlmsg_type != NLMSG_ERROR) {
        return EPROTO;
    }
    return -e.error;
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

// One RTM_NEWNEIGH message of a dump: the body, then its attributes.
bool parseEntry(const char* message, size_t length, NeighbourEntry& out) {
    if (length < kHeaderSize + kBodySize) {
        return false;
    }
    ndmsg body;
    std::memcpy(&body, message + kHeaderSize, sizeof body);
    if (body.ndm_family != AF_INET) {
        return false;
    }
    out = {};
    out.interfaceIndex = body.ndm_ifindex;
    out.state = body.ndm_state;
    bool hasAddress = false;
    for (size_t at = kHeaderSize + kBodySize; at + kAttributeHeader <= length;) {
        rtattr a;
        std::memcpy(&a, message + at, sizeof a);
        if (a.rta_len < kAttributeHeader || at + a.rta_len > length) {
            break;
        }
        const char* data = message + at + kAttributeHeader;
        const size_t size = a.rta_len - kAttributeHeader;
        if (a.rta_type == NDA_DST && size == 4) {
            std::memcpy(&out.address, data, 4);
            hasAddress = true;
        } else if (a.rta_type == NDA_LLADDR && size == 6) {
            std::memcpy(out.mac, data, 6);
            out.hasMac = true;
        } else if (a.rta_type == NDA_PROTOCOL && size == 1) {
            out.protocol = static_cast<uint8_t>(data[0]);
        }
        at += align(a.rta_len);
    }
    return hasAddress;
}

// Reads the parts of a dump until NLMSG_DONE. 0 or an errno value.
int readDump(const RouteSocket& s, std::vector<NeighbourEntry>& out) {
    static thread_local char buffer[32768];
    for (;;) {
        ssize_t n = ::recv(s.fd(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        size_t at = 0;
        while (at + kHeaderSize <= static_cast<size_t>(n)) {
            nlmsghdr h;
            std::memcpy(&h, buffer + at, sizeof h);
            if (h.nlmsg_len < kHeaderSize || at + h.nlmsg_len > static_cast<size_t>(n)) {
                return EPROTO;
            }
            if (h.nlmsg_type == NLMSG_DONE) {
                return 0;
            }
            if (h.nlmsg_type == NLMSG_ERROR) {
                return EPROTO;
            }
            NeighbourEntry e;
            if (h.nlmsg_type == RTM_NEWNEIGH && parseEntry(buffer + at, h.nlmsg_len, e)) {
                out.push_back(e);
            }
            at += align(h.nlmsg_len);
        }
    }
}

} // namespace

int readNeighbours(std::vector<NeighbourEntry>& out) {
    out.clear();
    RouteSocket s;
    if (s.fd() < 0) {
        return errno;
    }
    struct {
        nlmsghdr header;
        ndmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.ndm_family = AF_INET;
    if (int e = s.send(&request, request.header.nlmsg_len); e != 0) {
        return e;
    }
    return readDump(s, out);
}

int addPermanentNeighbour(int interfaceIndex, uint32_t address, const uint8_t mac[6],
                          uint8_t protocol) {
    NeighbourRequest r =
            makeRequest(RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_REPLACE, interfaceIndex, address);
    addAttribute(r, NDA_LLADDR, mac, 6);
    addAttribute(r, NDA_PROTOCOL, &protocol, 1);
    return talk(r);
}

int deleteNeighbour(int interfaceIndex, uint32_t address) {
    NeighbourRequest r = makeRequest(RTM_DELNEIGH, 0, interfaceIndex, address);
    return talk(r);
}

} // namespace corvane
