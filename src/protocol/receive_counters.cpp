/*
 * Keeps running totals per local address, plus one program-wide list of when each sender was last
 * heard. countReply() and countDrop() find or create the address entry through entryLocked() and
 * update it under the lock. The readers take the same lock and return copies or sums, so no
 * reference to the shared lists leaves the class.
 */
#include "protocol/receive_counters.h"

#include <algorithm>

namespace corvane {

const char* replyRouteName(ReplyRoute route) {
    switch (route) {
    case ReplyRoute::Unicast:
        return "unicast";
    case ReplyRoute::Broadcast:
        return "broadcast";
    case ReplyRoute::Multicast:
        return "multicast";
    }
    // Reached only by a value outside the enum; callers get an empty string, not null.
    return "";
}

const char* dropReasonName(DropReason reason) {
    switch (reason) {
    case DropReason::OtherProtocol:
        return "other_protocol";
    case DropReason::ProductFilter:
        return "product_filter";
    case DropReason::OwnAddress:
        return "own_address";
    }
    return "";
}

ReplyRoute routeOfDestination(uint32_t destination, bool destinationIsLocal) {
    const uint8_t first = static_cast<uint8_t>(destination & 0xFF); // network order: first byte
    if (first >= 224 && first <= 239) {
        return ReplyRoute::Multicast;
    }
    return destinationIsLocal ? ReplyRoute::Unicast : ReplyRoute::Broadcast;
}

// The caller must hold lock_. The reference is good only until the next new address, as growing
// the vector can move the entries.
AddressCounts& ReceiveCounters::entryLocked(uint32_t localAddress) {
    for (AddressCounts& a : addresses_) {
        if (a.localAddress == localAddress) {
            return a;
        }
    }
    addresses_.emplace_back();
    addresses_.back().localAddress = localAddress;
    return addresses_.back();
}

void ReceiveCounters::countReply(uint32_t localAddress, ReplyRoute route, uint32_t sender) {
    // Taken before the lock, so waiting for it does not make the arrival look later.
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    AddressCounts& a = entryLocked(localAddress);
    ++a.replies[static_cast<int>(route)];
    // With 512 senders listed, further ones still count as replies but are not added.
    if (a.senders.size() < kMaxSenders &&
        std::find(a.senders.begin(), a.senders.end(), sender) == a.senders.end()) {
        a.senders.push_back(sender);
    }
    // A sender reaching two local addresses is listed under both but has one entry here, holding
    // the latest time.
    auto it = std::find_if(heard_.begin(), heard_.end(),
                           [sender](const Heard& h) { return h.sender == sender; });
    if (it != heard_.end()) {
        // Known senders are refreshed even when the list is full; only new ones are then left out,
        // and lastHeard() returns false for them.
        it->when = now;
    } else if (heard_.size() < kMaxSenders) {
        heard_.push_back({sender, now});
    }
}

void ReceiveCounters::countDrop(uint32_t localAddress, DropReason reason, long n) {
    std::lock_guard<std::mutex> guard(lock_);
    entryLocked(localAddress).dropped[static_cast<int>(reason)] += n;
}

std::vector<AddressCounts> ReceiveCounters::byAddress() const {
    std::lock_guard<std::mutex> guard(lock_);
    // The copy is made before the guard releases the lock, so the caller can walk it freely.
    return addresses_;
}

long ReceiveCounters::totalReplies() const {
    std::lock_guard<std::mutex> guard(lock_);
    long n = 0;
    for (const AddressCounts& a : addresses_) {
        for (long r : a.replies) {
            n += r;
        }
    }
    return n;
}

long ReceiveCounters::totalDropped(DropReason reason) const {
    std::lock_guard<std::mutex> guard(lock_);
    long n = 0;
    for (const AddressCounts& a : addresses_) {
        n += a.dropped[static_cast<int>(reason)];
    }
    return n;
}

bool ReceiveCounters::lastHeard(uint32_t sender, Clock::time_point& when) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Heard& h : heard_) {
        if (h.sender == sender) {
            // Written only on a match; otherwise the caller's value stays as it was.
            when = h.when;
            return true;
        }
    }
    return false;
}

} // namespace corvane
