#pragma once

// The 24 notification slots. Slot i owns four message numbers from
// base(i) = 0x81F9 + 4 * i: broadcast base, multicast base + 1, unicast
// base + 2, TFTP base + 3. At most 24 addresses have sockets at a time.

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

inline constexpr int kEventSlotCount = 24;
inline constexpr uint32_t kFirstSlotMessage = 0x81F9;
// The fixed base-port socket's message; never routed.
inline constexpr uint32_t kBasePortMessage = 0x81F4;
// The read-readiness event passed to onSocketEvent.
inline constexpr int kReadEvent = 1;

struct EventSlot {
    uint32_t broadcastMessage = 0;
    uint32_t multicastMessage = 0;
    uint32_t unicastMessage = 0;
    uint32_t tftpMessage = 0;
    bool inUse = false;
};

class EventSlots {
public:
    EventSlots();

    // The lowest free slot, now marked in use; -1 when all 24 are taken.
    int allocate();
    // Frees the slot whose unicast message this is; other numbers are ignored.
    void releaseByUnicastMessage(uint32_t message);
    const EventSlot& operator[](int i) const { return slots_[static_cast<std::size_t>(i)]; }

private:
    std::array<EventSlot, kEventSlotCount> slots_;
};

// Whether a notification goes to the receive path: the broadcast, multicast and
// unicast messages of every slot. TFTP messages belong to the transfer, and the
// fixed socket's 0x81F4 is ignored.
bool isRoutedMessage(uint32_t message);

} // namespace corvane
