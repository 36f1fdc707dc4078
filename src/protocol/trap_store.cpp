#include "protocol/trap_store.h"

#include "protocol/device_record.h"

#include <cstring>

namespace corvane {

TrapStore::TrapStore() {
    clear();
}

void TrapStore::clear() {
    std::memset(entries_, 0, sizeof entries_);
    count_ = 0;
}

void TrapStore::add(std::string_view timeText, std::string_view addressText,
                    std::string_view eventText) {
    int slot = count_;
    if (count_ > kMaxHeld - 1) {
        // Full: slots 1..1499 move down one (slot 1499 is always empty), the
        // oldest trap is lost and the new one goes into slot 1498.
        std::memmove(&entries_[0], &entries_[1], sizeof(TrapEntry) * (kSlots - 1));
        std::memset(&entries_[kSlots - 1], 0, sizeof(TrapEntry));
        slot = kMaxHeld - 1;
    }
    TrapEntry& e = entries_[slot];
    setText(e.timeText, timeText);
    setText(e.addressText, addressText);
    setText(e.eventText, eventText);
    e.flag = 0;
    ++count_;
}

int TrapStore::visibleCount() const {
    // Used slots are contiguous from 0; the count goes on past the last one.
    return count_ < kMaxHeld ? count_ : kMaxHeld;
}

} // namespace corvane
