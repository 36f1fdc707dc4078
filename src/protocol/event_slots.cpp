/*
 * Hands out fixed blocks of four message numbers, lowest free slot first, and tells from a number
 * alone whether it is routed.
 */
#include "protocol/event_slots.h"

namespace corvane {

EventSlots::EventSlots() {
    for (int i = 0; i < kEventSlotCount; ++i) {
        // Slot 1, for example, starts at 0x81FD and ends with 0x8200.
        uint32_t base = kFirstSlotMessage + 4 * static_cast<uint32_t>(i);
        slots_[static_cast<std::size_t>(i)] = {base, base + 1, base + 2, base + 3, false};
    }
}

int EventSlots::allocate() {
    for (int i = 0; i < kEventSlotCount; ++i) {
        EventSlot& s = slots_[static_cast<std::size_t>(i)];
        if (!s.inUse) {
            s.inUse = true;
            return i;
        }
    }
    return -1;
}

void EventSlots::releaseByUnicastMessage(uint32_t message) {
    for (EventSlot& s : slots_) {
        if (s.unicastMessage == message) {
            s.inUse = false;
        }
    }
}

bool isRoutedMessage(uint32_t message) {
    // The last number is 0x81F9 + 95 = 0x8258. The range check comes first, so the subtraction
    // below cannot wrap.
    constexpr uint32_t last = kFirstSlotMessage + 4 * kEventSlotCount - 1;
    if (message < kFirstSlotMessage || message > last) {
        return false;
    }
    return (message - kFirstSlotMessage) % 4 != 3;
}

} // namespace corvane
