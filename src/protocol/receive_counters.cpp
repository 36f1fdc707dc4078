#include "protocol/receive_counters.h"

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

SenderTable::Slot* SenderTable::findOrAdd(uint32_t address, int64_t value, bool& added) {
    added = false;
    const uint64_t key = keyOf(address);
    for (size_t i = home(address);; i = (i + 1) % kSlots) {
        Slot& s = slots_[i];
        const uint64_t k = s.key.load(std::memory_order_relaxed); // only this thread stores
        if (k == key) {
            return &s;
        }
        if (k == 0) {
            if (size_ >= capacity_) {
                return nullptr;
            }
            s.value.store(value, std::memory_order_relaxed);
            s.key.store(key, std::memory_order_release);
            ++size_;
            added = true;
            return &s;
        }
    }
}

// The capacity is at most half the slots, so a free slot ends every probe.
const SenderTable::Slot* SenderTable::find(uint32_t address) const {
    const uint64_t key = keyOf(address);
    for (size_t i = home(address);; i = (i + 1) % kSlots) {
        const Slot& s = slots_[i];
        const uint64_t k = s.key.load(std::memory_order_acquire);
        if (k == key) {
            return &s;
        }
        if (k == 0) {
            return nullptr;
        }
    }
}

struct ReceiveCounters::Address {
    explicit Address(uint32_t local) : localAddress(local) {}

    const uint32_t localAddress;
    std::array<std::atomic<long>, kReplyRouteCount> replies{};
    std::array<std::atomic<long>, kDropReasonCount> dropped{};
    SenderTable seen{kMaxSenders}; // the senders below, for the writer's look-up
    // First seen first; senderCount is stored after the sender it covers.
    std::array<std::atomic<uint32_t>, kMaxSenders> senders{};
    std::atomic<size_t> senderCount{0};
};

ReceiveCounters::ReceiveCounters() : now_(Clock::now().time_since_epoch().count()) {}

ReceiveCounters::~ReceiveCounters() {
    for (std::atomic<Address*>& a : addresses_) {
        delete a.load();
    }
}

ReceiveCounters::Address* ReceiveCounters::entry(uint32_t localAddress) {
    if (last_ != nullptr && last_->localAddress == localAddress) {
        return last_;
    }
    const size_t n = count_.load(std::memory_order_relaxed);
    bool added = false;
    SenderTable::Slot* slot = addressIndex_.findOrAdd(localAddress, static_cast<int64_t>(n), added);
    if (slot == nullptr) {
        return nullptr;
    }
    if (added) {
        addresses_[n].store(new Address(localAddress), std::memory_order_release);
        count_.store(n + 1, std::memory_order_release);
    }
    last_ = addresses_[static_cast<size_t>(slot->value.load(std::memory_order_relaxed))].load(
            std::memory_order_relaxed);
    return last_;
}

void ReceiveCounters::countReply(uint32_t localAddress, ReplyRoute route, uint32_t sender) {
    Address* a = entry(localAddress);
    if (a != nullptr) {
        a->replies[static_cast<size_t>(route)].fetch_add(1, std::memory_order_relaxed);
        bool added = false;
        a->seen.findOrAdd(sender, 0, added);
        if (added) {
            const size_t n = a->senderCount.load(std::memory_order_relaxed);
            a->senders[n].store(sender, std::memory_order_relaxed);
            a->senderCount.store(n + 1, std::memory_order_release);
        }
    }
    bool added = false;
    if (SenderTable::Slot* heard = heard_.findOrAdd(sender, now_, added); heard && !added) {
        heard->value.store(now_, std::memory_order_relaxed);
    }
}

void ReceiveCounters::countDrop(uint32_t localAddress, DropReason reason, long n) {
    if (Address* a = entry(localAddress)) {
        a->dropped[static_cast<size_t>(reason)].fetch_add(n, std::memory_order_relaxed);
    }
}

template <typename F>
void ReceiveCounters::forEachAddress(F f) const {
    const size_t n = count_.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i) {
        f(*addresses_[i].load(std::memory_order_acquire));
    }
}

std::vector<AddressCounts> ReceiveCounters::byAddress() const {
    std::vector<AddressCounts> out;
    forEachAddress([&out](const Address& a) {
        AddressCounts& c = out.emplace_back();
        c.localAddress = a.localAddress;
        for (size_t r = 0; r < a.replies.size(); ++r) {
            c.replies[r] = a.replies[r].load(std::memory_order_relaxed);
        }
        for (size_t d = 0; d < a.dropped.size(); ++d) {
            c.dropped[d] = a.dropped[d].load(std::memory_order_relaxed);
        }
        const size_t senders = a.senderCount.load(std::memory_order_acquire);
        c.senders.reserve(senders);
        for (size_t i = 0; i < senders; ++i) {
            c.senders.push_back(a.senders[i].load(std::memory_order_relaxed));
        }
    });
    return out;
}

long ReceiveCounters::totalReplies() const {
    long n = 0;
    forEachAddress([&n](const Address& a) {
        for (const std::atomic<long>& r : a.replies) {
            n += r.load(std::memory_order_relaxed);
        }
    });
    return n;
}

long ReceiveCounters::totalDropped(DropReason reason) const {
    long n = 0;
    forEachAddress([&n, reason](const Address& a) {
        n += a.dropped[static_cast<size_t>(reason)].load(std::memory_order_relaxed);
    });
    return n;
}

bool ReceiveCounters::lastHeard(uint32_t sender, Clock::time_point& when) const {
    const SenderTable::Slot* heard = heard_.find(sender);
    if (heard == nullptr) {
        return false;
    }
    when = Clock::time_point(Clock::duration(heard->value.load(std::memory_order_relaxed)));
    return true;
}

} // namespace corvane
