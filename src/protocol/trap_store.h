#pragma once

// The traps received from Monitor List switches since the last clear, in
// arrival order. 1,500 fixed entries of 300 bytes; at most 1,499 are used,
// slot 1,499 stays empty, and when the store is full the oldest trap is
// dropped. A trap with an empty event text is an entry like any other.
//
// The held entries form a ring, so a trap that arrives when the store is
// full overwrites the oldest entry in place instead of moving the 1,498
// others (450 KB per trap under a flood); entry(slot) hides the ring and
// numbers the traps from the oldest, as the slots always were.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

struct TrapEntry {
    char timeText[20];
    char addressText[20];
    char eventText[256];
    int32_t flag; // always written 0
};
static_assert(sizeof(TrapEntry) == 300);
static_assert(offsetof(TrapEntry, addressText) == 20);
static_assert(offsetof(TrapEntry, eventText) == 40);
static_assert(offsetof(TrapEntry, flag) == 296);

class TrapStore {
public:
    static constexpr int kSlots = 1500;
    static constexpr int kMaxHeld = 1499;

    TrapStore();

    // Stores one trap; texts are cut to their fields (an event text to 255 bytes).
    void add(std::string_view timeText, std::string_view addressText, std::string_view eventText);
    void clear();

    // Number of traps received since the last clear. It keeps counting past
    // 1,499, in 64 bits, so that no flood, however long, wraps it.
    uint64_t count() const { return count_; }
    // Slot 0 is the oldest held trap; a slot past the held ones (slot 1,499
    // always) reads as an empty entry.
    const TrapEntry& entry(int slot) const;
    // The entries the viewer lists: every used slot from 0, empty texts included.
    int visibleCount() const;

private:
    // kMaxHeld ring entries, then the one that stays empty.
    TrapEntry entries_[kSlots];
    int oldest_ = 0; // ring index of slot 0 once the store is full
    uint64_t count_ = 0;
};

} // namespace corvane
