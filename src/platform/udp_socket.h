#pragma once

// The socket operations the interface table, the senders and the group
// reports use. Everything goes through this one swappable struct so that tests
// replace it with a recorder and see every bind and every datagram exactly.
// Addresses are IPv4 in network order, the order the interface table stores
// them in; ports in host order. The few interfaces that take host order (a
// unicast's destination, a reply's source as the receive path sees it, the
// TFTP transfer's peer) convert at the one call that reaches this struct.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace corvane {

// Options applied between creation and bind.
struct SocketOptions {
    bool reuseAddress = false;
    bool broadcast = false;
    // Name of the adapter to bind to (SO_BINDTODEVICE); empty for none.
    std::string device;
    // Requested receive buffer in bytes; 0 keeps the system default.
    int receiveBuffer = 0;
    // Group traffic only for the groups this socket joined itself
    // (IP_MULTICAST_ALL off), and none of our own multicasts looped back.
    bool ownGroupsOnly = false;
    // The destination of each datagram (IP_PKTINFO), which tells its route.
    // A socket bound to one unicast address needs none: every datagram it
    // gets was sent to that address, and the option costs each one a control
    // message.
    bool destinationInfo = true;
};

// One datagram of a batch read: the caller's buffer, and what was read into it.
struct ReceivedDatagram {
    uint8_t* data = nullptr; // the caller's buffer of capacity bytes
    size_t capacity = 0;
    size_t length = 0;          // bytes of the datagram (a longer one is cut to capacity)
    uint32_t sourceAddress = 0; // network order
    uint16_t sourcePort = 0;
    bool fromIpv4 = false; // false: a source of another family, to be dropped
    // The destination of the IP header (IP_PKTINFO), network order; 0 when
    // the system did not say.
    uint32_t destination = 0;
};

class SocketApi {
public:
    virtual ~SocketApi() = default;

    // A non-blocking UDP socket, or -1.
    virtual int createUdp() = 0;
    // 0, or -1 when an option that changes what the socket receives could not
    // be set (the device binding); a smaller receive buffer is not a failure.
    virtual int configure(int socket, const SocketOptions& options) = 0;
    virtual int bind(int socket, uint32_t address, uint16_t port) = 0;
    // Joins group on the adapter with this interface index (local address as
    // given). 0 or -1.
    virtual int joinGroup(int socket, uint32_t group, uint32_t localAddress,
                          int interfaceIndex) = 0;
    // IP_MULTICAST_IF; 0 or -1.
    virtual int setMulticastInterface(int socket, uint32_t localAddress, int interfaceIndex) = 0;
    // 0 when sent, otherwise the errno value of the failure (EAGAIN included:
    // the caller decides what counts as a failure).
    virtual int sendTo(int socket, uint32_t address, uint16_t port, const uint8_t* data,
                       size_t length) = 0;
    // Reads the datagrams waiting now, at most batch.size() of them, in the
    // order they arrived (one recvmmsg). Nothing is written past a
    // datagram's length: whatever the buffer held there stays, and every
    // reader is bounded by the length. Without waitForFirst it
    // never waits; with it, a blocking socket waits for the first datagram as
    // long as its receive timeout allows. The number read, 0 when nothing
    // waits (or none came in time), or -1 on another error.
    virtual int receiveBatch(int socket, std::span<ReceivedDatagram> batch,
                             bool waitForFirst = false) = 0;
    // Source of the next waiting datagram without taking it: 1 and the source,
    // or 0 when nothing waits (or on error).
    virtual int peekSource(int socket, uint32_t& address, uint16_t& port) = 0;
    // Bytes the kernel holds for the socket's waiting datagrams (with their
    // overhead), or -1 when it cannot tell.
    virtual long queuedBytes(int) { return -1; }
    // Takes the next waiting datagram and drops it.
    virtual void discard(int socket) = 0;
    virtual void close(int socket) = 0;

    // One IGMP datagram through a raw socket bound to bindAddress (0: not
    // bound, the system chooses the interface). 0 or -1.
    virtual int sendRawReport(uint32_t bindAddress, uint16_t port, uint32_t destination,
                              const uint8_t* report, size_t length) = 0;
    // Static (permanent) neighbour entry on one interface. 0 or -1.
    virtual int setNeighbour(int interfaceIndex, uint32_t address, const uint8_t mac[6]) = 0;
    virtual int removeNeighbour(int interfaceIndex, uint32_t address) = 0;
};

// The Linux implementation (POSIX sockets). Its privileged parts, the raw
// report, the neighbour entries and a receive buffer past rmem_max, go to
// the network helper (platform/net_helper_client.h), whose checks decide.
SocketApi& systemSocketApi();

} // namespace corvane
