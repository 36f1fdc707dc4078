#pragma once

// What arrived on each local address: the datagrams the receive path took,
// by the route they came (unicast, broadcast, multicast), the ones dropped
// and why, and when each sender was last heard. Written by the thread of the
// receive path; read by a diagnosis and by a metrics exporter on threads of
// their own, so every access takes the lock.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace corvane {

enum class ReplyRoute { Unicast, Broadcast, Multicast };
inline constexpr int kReplyRouteCount = 3;

enum class DropReason { OtherProtocol, ProductFilter, OwnAddress };
inline constexpr int kDropReasonCount = 3;

// Names for reports and metric labels, in enum order.
const char* replyRouteName(ReplyRoute route);
const char* dropReasonName(DropReason reason);

// The route of a datagram from the destination address of its IP header
// (network order): a group address is multicast, one of our own addresses
// unicast, anything else (255.255.255.255, a subnet broadcast) broadcast.
ReplyRoute routeOfDestination(uint32_t destination, bool destinationIsLocal);

struct AddressCounts {
    uint32_t localAddress = 0; // network order
    long replies[kReplyRouteCount] = {};
    long dropped[kDropReasonCount] = {};
    // Distinct senders of accepted datagrams (network order), first seen
    // first; at most kMaxSenders are kept.
    std::vector<uint32_t> senders;
};

class ReceiveCounters {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxSenders = 512;

    void countReply(uint32_t localAddress, ReplyRoute route, uint32_t sender);
    void countDrop(uint32_t localAddress, DropReason reason, long n = 1);

    std::vector<AddressCounts> byAddress() const;
    long totalReplies() const;
    long totalDropped(DropReason reason) const;
    // When sender (network order) was last heard on any address; false when
    // it never was.
    bool lastHeard(uint32_t sender, Clock::time_point& when) const;

private:
    AddressCounts& entryLocked(uint32_t localAddress);

    mutable std::mutex lock_;
    std::vector<AddressCounts> addresses_;
    struct Heard {
        uint32_t sender;
        Clock::time_point when;
    };
    std::vector<Heard> heard_;
};

} // namespace corvane
