#pragma once

// What arrived on each local address: the datagrams the receive path took,
// by the route they came (unicast, broadcast, multicast), the ones dropped
// and why, and when each sender was last heard.
//
// Threads. One thread writes: the user-interface thread, whose receive path
// counts every datagram of a flood, so counting takes no lock, reads no
// clock and scans no list (senders are found by a hash of their address).
// Any thread may read (a diagnosis, a metrics exporter, the watch): every
// value a reader sees is an atomic that the writer publishes, so a reader
// never waits for the receive path nor the receive path for it. A reader's
// figures are each exact, but not one instant's snapshot of all of them.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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

// IPv4 addresses found by their hash: open addressing in a fixed table twice
// the size it may fill, so a probe ends after a step or two. Only the
// writing thread adds; readers find what was added before, through the
// slot's key, which is published after its value.
class SenderTable {
public:
    static constexpr size_t kSlots = 1024;

    struct Slot {
        std::atomic<uint64_t> key{0}; // 0: free; else the address with bit 32 set
        std::atomic<int64_t> value{0};
    };

    explicit SenderTable(size_t capacity) : capacity_(capacity) {}
    // Writer: the slot of address, added with value when it is new; null
    // when it is new and the table holds its capacity.
    Slot* findOrAdd(uint32_t address, int64_t value, bool& added);
    // Any thread: the slot of address, or null.
    const Slot* find(uint32_t address) const;

private:
    static uint64_t keyOf(uint32_t address) { return uint64_t{address} | (uint64_t{1} << 32); }
    static size_t home(uint32_t address) { return (address * 0x9E3779B1u) >> 22; } // 10 bits

    size_t capacity_;
    size_t size_ = 0; // writer only
    std::array<Slot, kSlots> slots_;
};

class ReceiveCounters {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxSenders = 512;
    // Local addresses with sockets are at most one per event slot; others
    // are not counted.
    static constexpr size_t kMaxAddresses = 64;

    ReceiveCounters();
    ~ReceiveCounters();
    ReceiveCounters(const ReceiveCounters&) = delete;
    ReceiveCounters& operator=(const ReceiveCounters&) = delete;

    // The time that countReply notes as "last heard" until the next call;
    // the receive path sets it once for each batch of datagrams it reads.
    void setBatchTime(Clock::time_point now) { now_ = now.time_since_epoch().count(); }

    void countReply(uint32_t localAddress, ReplyRoute route, uint32_t sender);
    void countDrop(uint32_t localAddress, DropReason reason, long n = 1);

    // Addresses in the order they were first counted.
    std::vector<AddressCounts> byAddress() const;
    long totalReplies() const;
    long totalDropped(DropReason reason) const;
    // When sender (network order) was last heard on any address; false when
    // it never was.
    bool lastHeard(uint32_t sender, Clock::time_point& when) const;

private:
    struct Address;
    // Writer: the counts of localAddress, created on first use; null when
    // kMaxAddresses are counted already.
    Address* entry(uint32_t localAddress);
    template <typename F>
    void forEachAddress(F f) const;

    int64_t now_ = 0; // writer only
    // In the order first counted; count_ is stored after the pointer it covers.
    std::array<std::atomic<Address*>, kMaxAddresses> addresses_{};
    std::atomic<size_t> count_{0};
    SenderTable addressIndex_{kMaxAddresses}; // local address -> position in addresses_
    Address* last_ = nullptr;                 // writer only: the address of the last call
    SenderTable heard_{kMaxSenders};          // sender -> Clock ticks when last heard
};

} // namespace corvane
