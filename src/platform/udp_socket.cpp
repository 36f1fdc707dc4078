#include "platform/udp_socket.h"

#include "platform/net_helper_client.h"
#include "platform/net_interfaces.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace corvane {
namespace {

// The address is stored as it comes, already in network order; only the port is converted.
sockaddr_in socketAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    return sa;
}

// For int-sized options only. The callers in configure ignore the result, so a refused option
// leaves the socket usable.
int setFlag(int socket, int level, int name, int value) {
    return setsockopt(socket, level, name, &value, sizeof value);
}

// SO_RCVBUFFORCE passes net.core.rmem_max when the process has
// CAP_NET_ADMIN (a lab tool run as root); otherwise SO_RCVBUF is silently
// capped at rmem_max, and when that leaves the buffer short the network
// helper forces it on the socket passed to it. The kernel doubles every
// value for its bookkeeping.
void setReceiveBuffer(int socket, int bytes) {
    if (setFlag(socket, SOL_SOCKET, SO_RCVBUFFORCE, bytes) == 0) {
        return;
    }
    setFlag(socket, SOL_SOCKET, SO_RCVBUF, bytes);
    int granted = 0;
    socklen_t length = sizeof granted;
    if (getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &length) == 0 && granted / 2 >= bytes) {
        return;
    }
    helperRaiseReceiveBuffer(socket, bytes);
}

// The adapter that holds a local address; 0 when none does.
int adapterOf(uint32_t address) {
    std::vector<LinkInfo> links;
    std::vector<Ipv4Info> addresses;
    if (systemInterfaces().readAddresses(links, addresses) != 0) {
        return 0;
    }
    for (const Ipv4Info& a : addresses) {
        if (a.address == address) {
            return a.index;
        }
    }
    return 0;
}

// The destination address of the IP header, when IP_PKTINFO gave it.
uint32_t destinationOf(msghdr& m) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            // Copied out because the control data need not be aligned for an in_pktinfo.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            return info.ipi_addr.s_addr;
        }
    }
    return 0;
}

class LinuxSocketApi : public SocketApi {
public:
    int createUdp() override {
        // Close-on-exec keeps the descriptor out of programs this process starts.
        return ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    }

    int configure(int socket, const SocketOptions& o) override {
        if (o.reuseAddress) {
            setFlag(socket, SOL_SOCKET, SO_REUSEADDR, 1);
        }
        // The destination of each datagram, which tells its route (unicast,
        // broadcast, group) to the receive counters.
        if (o.destinationInfo) {
            setFlag(socket, IPPROTO_IP, IP_PKTINFO, 1);
        }
        if (o.broadcast) {
            setFlag(socket, SOL_SOCKET, SO_BROADCAST, 1);
        }
        if (o.receiveBuffer > 0) {
            setReceiveBuffer(socket, o.receiveBuffer);
        }
        if (o.ownGroupsOnly) {
            setFlag(socket, IPPROTO_IP, IP_MULTICAST_ALL, 0);
            setFlag(socket, IPPROTO_IP, IP_MULTICAST_LOOP, 0);
        }
        if (!o.device.empty() && setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, o.device.data(),
                                            static_cast<socklen_t>(o.device.size())) != 0) {
            return -1;
        }
        return 0;
    }

    int bind(int socket, uint32_t address, uint16_t port) override {
        sockaddr_in sa = socketAddress(address, port);
        return ::bind(socket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : -1;
    }

    // A non-zero interface index takes precedence over the local address. Joining the same group
    // twice on one socket fails in the kernel and returns -1.
    int joinGroup(int socket, uint32_t group, uint32_t localAddress, int interfaceIndex) override {
        ip_mreqn m{};
        m.imr_multiaddr.s_addr = group;
        m.imr_address.s_addr = localAddress;
        m.imr_ifindex = interfaceIndex;
        return setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0 ? 0 : -1;
    }

    int setMulticastInterface(int socket, uint32_t localAddress, int interfaceIndex) override {
        ip_mreqn m{};
        m.imr_address.s_addr = localAddress;
        m.imr_ifindex = interfaceIndex;
        return setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof m) == 0 ? 0 : -1;
    }

    int sendTo(int socket, uint32_t address, uint16_t port, const uint8_t* data,
               size_t length) override {
        sockaddr_in sa = socketAddress(address, port);
        // Never waits, also on a socket a transfer has made blocking for its reads.
        ssize_t n = ::sendto(socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        // A datagram is sent whole or not at all, so any non-negative count is a success.
        return n < 0 ? errno : 0;
    }

    int receiveBatch(int socket, std::span<ReceivedDatagram> batch, bool waitForFirst) override {
        constexpr size_t kMax = 128;
        const size_t count = batch.size() < kMax ? batch.size() : kMax;
        if (count == 0) {
            return 0;
        }
        mmsghdr messages[kMax];
        iovec vectors[kMax];
        sockaddr_in sources[kMax];
        struct Control {
            alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(in_pktinfo))];
        };
        Control controls[kMax];
        for (size_t i = 0; i < count; ++i) {
            vectors[i] = {batch[i].data, batch[i].capacity};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &sources[i];
            messages[i].msg_hdr.msg_namelen = sizeof sources[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_control = controls[i].bytes;
            messages[i].msg_hdr.msg_controllen = sizeof controls[i].bytes;
        }
        int got;
        do {
            got = ::recvmmsg(socket, messages, static_cast<unsigned>(count),
                             waitForFirst ? MSG_WAITFORONE : MSG_DONTWAIT, nullptr);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
        for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
            ReceivedDatagram& d = batch[i];
            const sockaddr_in& from = sources[i];
            d.length = messages[i].msg_len < d.capacity ? messages[i].msg_len : d.capacity;
            d.fromIpv4 =
                    messages[i].msg_hdr.msg_namelen >= sizeof from && from.sin_family == AF_INET;
            d.sourceAddress = d.fromIpv4 ? from.sin_addr.s_addr : 0;
            d.sourcePort = d.fromIpv4 ? ntohs(from.sin_port) : 0;
            d.destination = destinationOf(messages[i].msg_hdr);
        }
        return got;
    }

    long queuedBytes(int socket) override {
        uint32_t info[SK_MEMINFO_VARS] = {};
        socklen_t length = sizeof info;
        if (getsockopt(socket, SOL_SOCKET, SO_MEMINFO, info, &length) != 0 ||
            length < sizeof(uint32_t) * (SK_MEMINFO_RMEM_ALLOC + 1)) {
            return -1;
        }
        return static_cast<long>(info[SK_MEMINFO_RMEM_ALLOC]);
    }

    int peekSource(int socket, uint32_t& address, uint16_t& port) override {
        uint8_t byte = 0;
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        // One byte is enough, since the source comes with any read. An empty datagram gives 0 here
        // and still counts as waiting; only a negative result means none.
        ssize_t n = ::recvfrom(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&sa), &len);
        if (n < 0) {
            return 0;
        }
        address = sa.sin_addr.s_addr;
        port = ntohs(sa.sin_port);
        return 1;
    }

    // Reading one byte uses up the whole datagram, because the kernel drops the part that does not
    // fit.
    void discard(int socket) override {
        uint8_t byte = 0;
        ::recv(socket, &byte, 1, MSG_DONTWAIT);
    }

    void close(int socket) override {
        if (socket >= 0) {
            ::close(socket);
        }
    }

    // The helper builds the report for the group itself, from the adapter
    // that holds bindAddress (a raw socket has no port to bind).
    int sendRawReport(uint32_t bindAddress, uint16_t, uint32_t destination, const uint8_t*,
                      size_t) override {
        const int adapter = bindAddress != 0 ? adapterOf(bindAddress) : 0;
        if (bindAddress != 0 && adapter == 0) {
            return -1;
        }
        return helperGroupReport(adapter, bindAddress, destination);
    }

    int setNeighbour(int interfaceIndex, uint32_t address, const uint8_t mac[6]) override {
        return helperAddNeighbour(interfaceIndex, address, mac);
    }

    int removeNeighbour(int interfaceIndex, uint32_t address) override {
        return helperRemoveNeighbour(interfaceIndex, address);
    }
};

} // namespace

SocketApi& systemSocketApi() {
    // Built on the first call, which the language makes thread-safe, and kept until the program
    // ends.
    static LinuxSocketApi api;
    return api;
}

} // namespace corvane
