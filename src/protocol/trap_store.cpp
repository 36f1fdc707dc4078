#include "protocol/trap_store.h"

#include "protocol/device_record.h"

#include <cstring>

namespace corvane {

TrapStore::TrapStore() {
    clear();
}

void TrapStore::clear() {
    std::memset(entries_, 0, sizeof entries_);
    oldest_ = 0;
    count_ = 0;
}

void TrapStore::add(std::string_view timeText, std::string_view addressText,
                    std::string_view eventText) {
    int ring = static_cast<int>(count_);
    if (count_ >= static_cast<uint64_t>(kMaxHeld)) {
        // Full: the oldest entry takes the new trap and the next one becomes
        // the oldest.
        ring = oldest_;
        oldest_ = (oldest_ + 1) % kMaxHeld;
    }
    TrapEntry& e = entries_[ring];
    setText(e.timeText, timeText);
    setText(e.addressText, addressText);
    setText(e.eventText, eventText);
    e.flag = 0;
    ++count_;
}

const TrapEntry& TrapStore::entry(int slot) const {
    if (slot < 0 || slot >= visibleCount()) {
        return entries_[kMaxHeld];
    }
    return entries_[(oldest_ + slot) % kMaxHeld];
}

int TrapStore::visibleCount() const {
    // Used slots are contiguous from 0; the count goes on past the last one.
    return count_ < static_cast<uint64_t>(kMaxHeld) ? static_cast<int>(count_) : kMaxHeld;
}

} // namespace corvane
