/*
 * Carries datagrams between the kernel and the fleet's Inbound and Outbound structs over one IPv4
 * UDP socket. open() comes first: it binds, turns on IP_PKTINFO and joins the group, and the other
 * calls work on the descriptor it leaves in fd_. receive() takes one datagram and adds the
 * destination address and interface from its control message; sendAll() does the reverse and sets
 * source address and interface per datagram. The structs hold host order, and the conversion to
 * and from network order happens here.
 */
#include "sim_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <set>
#include <unistd.h>

namespace corvane {
namespace {

// CMSG_SPACE counts the padding behind the data, so blocks of this size laid end to end in
// controls_ each start aligned for a cmsghdr.
constexpr size_t kControlSize = CMSG_SPACE(sizeof(in_pktinfo));

void fillPktinfo(uint8_t* control, const Outbound& o) {
    std::memset(control, 0, kControlSize);
    auto* c = reinterpret_cast<cmsghdr*>(control);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = o.ifindex;
    // On sending, ipi_spec_dst is the source address the datagram leaves with. An interface index
    // of 0 leaves the choice to routing.
    info.ipi_spec_dst.s_addr = htonl(o.fromAddr);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
}

sockaddr_in socketAddress(uint32_t addr, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(addr);
    sa.sin_port = htons(port);
    return sa;
}

std::string failed(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

// On failure the map is empty, and open() then joins no group yet still succeeds. An interface
// with two addresses gives two entries with the same index.
std::map<uint32_t, int> localAddresses() {
    std::map<uint32_t, int> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // ifa_addr is null for an interface that has no address.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        sockaddr_in sa{};
        std::memcpy(&sa, i->ifa_addr, sizeof sa);
        out[ntohl(sa.sin_addr.s_addr)] = static_cast<int>(if_nametoindex(i->ifa_name));
    }
    freeifaddrs(list);
    return out;
}

SimSocket::~SimSocket() {
    if (fd_ >= 0)
        close(fd_);
}

// Returns 0, or -1 with the failed step in error. A descriptor that was created before the failure
// stays in fd_ for the destructor to close.
int SimSocket::open(uint16_t port, uint32_t groupAddress, std::string& error) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = failed("socket");
        return -1;
    }
    const int on = 1;
    const int buffer = 4 << 20; // a whole fleet's burst, both ways
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Without this option receive() finds no control message, and dstAddr and ifindex stay 0.
    setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    const sockaddr_in any = socketAddress(INADDR_ANY, port);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        error = failed("bind");
        return -1;
    }
    // One membership per interface: the group arrives on whichever one faces the utility.
    std::set<int> joined;
    for (const auto& [addr, ifindex] : localAddresses()) {
        // The loopback test comes first, so its index never enters joined. A second address on an
        // interface fails the insert and is skipped.
        if ((addr >> 24) == 127 || !joined.insert(ifindex).second)
            continue;
        ip_mreqn m{};
        m.imr_multiaddr.s_addr = htonl(groupAddress);
        m.imr_ifindex = ifindex;
        if (setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0 &&
            errno != EADDRINUSE) {
            error = failed("join the group");
            return -1;
        }
    }
    return 0;
}

long SimSocket::receive(uint8_t* buffer, size_t capacity, Inbound& in) {
    sockaddr_in from{};
    iovec iov{buffer, capacity};
    alignas(cmsghdr) uint8_t control[kControlSize * 2];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
    if (n < 0)
        return -1;
    in = {};
    in.data = buffer;
    in.length = static_cast<size_t>(n);
    in.srcAddr = ntohl(from.sin_addr.s_addr);
    in.srcPort = ntohs(from.sin_port);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // ipi_addr is the destination in the IP header, so a broadcast or group address shows
            // up here as it was sent.
            in.dstAddr = ntohl(info.ipi_addr.s_addr);
            in.ifindex = info.ipi_ifindex;
        }
    }
    return n;
}

bool SimSocket::sendWithoutSource(const Outbound& o) {
    const sockaddr_in dest = socketAddress(o.toAddr, o.toPort);
    return sendto(fd_, o.bytes, o.length, 0, reinterpret_cast<const sockaddr*>(&dest),
                  sizeof dest) >= 0;
}

size_t SimSocket::sendAll(const std::vector<Outbound>& out) {
    const size_t n = out.size();
    // All four arrays get their full size before the loop, because the headers keep pointers into
    // the other three and a later growth would leave those dangling.
    msgs_.assign(n, mmsghdr{});
    iovs_.resize(n);
    dests_.resize(n);
    controls_.resize(n * kControlSize);
    for (size_t i = 0; i < n; ++i) {
        const Outbound& o = out[i];
        uint8_t* control = controls_.data() + i * kControlSize;
        fillPktinfo(control, o);
        dests_[i] = socketAddress(o.toAddr, o.toPort);
        iovs_[i] = {const_cast<uint8_t*>(o.bytes), o.length};
        msghdr& m = msgs_[i].msg_hdr;
        m.msg_name = &dests_[i];
        m.msg_namelen = sizeof dests_[i];
        m.msg_iov = &iovs_[i];
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = kControlSize;
    }
    size_t failures = 0;
    for (size_t at = 0; at < n;) {
        // sendmmsg may send fewer than asked and reports an error only when the first message
        // fails. With five datagrams and a bad fourth, it returns 3, the next call fails at index
        // 3, that one is retried alone, and the loop goes on at 4.
        const int sent = sendmmsg(fd_, msgs_.data() + at, static_cast<unsigned>(n - at), 0);
        if (sent > 0) {
            at += static_cast<size_t>(sent);
            continue;
        }
        // The message at 'at' failed; a source address that is no longer
        // local (the switch was moved) still goes out from whatever routing picks.
        if (!sendWithoutSource(out[at]))
            ++failures;
        ++at;
    }
    return failures;
}

} // namespace corvane
