/*
 * Checks how event slots map to message numbers, how slots are handed out and freed, and which
 * numbers count as routed.
 */
#include "protocol/event_slots.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Each slot takes four consecutive numbers, so slot n starts at 0x81F9 + 4n: slot 23 starts at
// 0x81F9 + 0x5C = 0x8255.
TEST(EventSlots, NumbersFollowTheSlotBase) {
    EventSlots slots;
    EXPECT_EQ(slots[0].broadcastMessage, 0x81F9u);
    EXPECT_EQ(slots[0].multicastMessage, 0x81FAu);
    EXPECT_EQ(slots[0].unicastMessage, 0x81FBu);
    EXPECT_EQ(slots[0].tftpMessage, 0x81FCu);
    EXPECT_EQ(slots[1].broadcastMessage, 0x81FDu);
    EXPECT_EQ(slots[1].tftpMessage, 0x8200u);
    EXPECT_EQ(slots[23].broadcastMessage, 0x8255u);
    EXPECT_EQ(slots[23].tftpMessage, 0x8258u);
}

TEST(EventSlots, LowestFreeSlotIsTakenAndFreedByUnicastMessage) {
    EventSlots slots;
    for (int i = 0; i < kEventSlotCount; ++i) {
        ASSERT_EQ(slots.allocate(), i);
    }
    EXPECT_EQ(slots.allocate(), -1);
    // With all slots taken, a wrongly accepted number would free slot 5 and the next allocate
    // would return 5 instead of -1.
    slots.releaseByUnicastMessage(slots[5].broadcastMessage); // not a unicast number
    EXPECT_EQ(slots.allocate(), -1);
    // Slot 7 is freed before slot 3, so getting 3 first shows that the index decides, not the
    // order of release.
    slots.releaseByUnicastMessage(slots[7].unicastMessage);
    slots.releaseByUnicastMessage(slots[3].unicastMessage);
    EXPECT_EQ(slots.allocate(), 3);
    EXPECT_EQ(slots.allocate(), 7);
}

// The cases sit on the edges: 0x81F8 lies just below slot 0, 0x8254 is the tftp number of slot 22,
// and 0x8259 is one past slot 23.
TEST(EventSlots, OnlyBroadcastMulticastAndUnicastMessagesAreRouted) {
    const struct {
        uint32_t message;
        bool routed;
    } cases[] = {
            {0x81F4, false}, {0x81F8, false}, {0x81F9, true},  {0x81FA, true},  {0x81FB, true},
            {0x81FC, false}, {0x81FD, true},  {0x8200, false}, {0x8254, false}, {0x8255, true},
            {0x8257, true},  {0x8258, false}, {0x8259, false}, {0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isRoutedMessage(c.message), c.routed) << std::hex << c.message;
    }
}

} // namespace
} // namespace corvane
