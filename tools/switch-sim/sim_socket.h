#pragma once

// The simulator's one UDP socket: bound to the wildcard address at P + 2 so
// that it receives broadcasts, the group (joined on every interface) and
// unicasts to any of its switches' addresses. IP_PKTINFO tells where each
// datagram was sent to; replies leave from the switch's own address and
// interface through the same option.

#include "switch_fleet.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane {

// Every local IPv4 address (host order) with its interface index, loopback included.
std::map<uint32_t, int> localAddresses();

class SimSocket {
public:
    SimSocket() = default;
    SimSocket(const SimSocket&) = delete;
    SimSocket& operator=(const SimSocket&) = delete;
    ~SimSocket();

    int open(uint16_t port, uint32_t groupAddress, std::string& error);
    int fd() const { return fd_; }

    // One datagram without waiting: its length, or -1 when none is there.
    long receive(uint8_t* buffer, size_t capacity, Inbound& in);

    // Sends the datagrams back to back (sendmmsg); returns how many failed.
    size_t sendAll(const std::vector<Outbound>& out);

private:
    bool sendWithoutSource(const Outbound& o);

    int fd_ = -1;
    std::vector<mmsghdr> msgs_;
    std::vector<iovec> iovs_;
    std::vector<sockaddr_in> dests_;
    std::vector<uint8_t> controls_;
};

} // namespace corvane
