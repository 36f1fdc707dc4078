#pragma once

// The traps received from Monitor List switches since the last clear, in
// arrival order. 1,500 fixed entries of 300 bytes; at most 1,499 are used,
// slot 1,499 stays empty, and when the store is full the oldest trap is
// dropped. A trap with an empty event text is an entry like any other.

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

    // Number of traps received since the last clear (it keeps counting past 1,499).
    int count() const { return count_; }
    const TrapEntry& entry(int slot) const { return entries_[slot]; }
    // The entries the viewer lists: every used slot from 0, empty texts included.
    int visibleCount() const;

private:
    TrapEntry entries_[kSlots];
    int count_ = 0;
};

} // namespace corvane
