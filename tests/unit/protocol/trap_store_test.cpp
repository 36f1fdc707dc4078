/*
 * Pins down the trap store's fixed capacity and how it cuts texts, counts entries and starts again
 * after a clear.
 */
#include "protocol/trap_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace corvane;

// Adding 1500 traps loses "event 0": slot 0 holds "event 1", slot 1498 holds "event 1499" and slot
// 1499 is empty, so one entry fewer is visible than count() says.
TEST(TrapStore, FullStoreDropsTheOldestAndKeepsTheLastSlotEmpty) {
    auto store = std::make_unique<TrapStore>();
    for (int i = 0; i < 1500; ++i) {
        store->add("03/05/2010 14:07:09", "10.0.0.1", "event " + std::to_string(i));
    }
    EXPECT_EQ(store->count(), 1500);
    EXPECT_EQ(store->visibleCount(), 1499);
    EXPECT_STREQ(store->entry(0).eventText, "event 1");
    EXPECT_STREQ(store->entry(1498).eventText, "event 1499");
    EXPECT_EQ(store->entry(1499).eventText[0], 0);
}

// An empty text does not mark the end of the list, so the last, empty entry still counts as
// visible.
TEST(TrapStore, EmptyEventTextIsListedLikeAnyOther) {
    auto store = std::make_unique<TrapStore>();
    store->add("t", "10.0.0.1", "");
    store->add("t", "10.0.0.1", "second");
    store->add("t", "10.0.0.1", "");
    EXPECT_EQ(store->count(), 3);
    EXPECT_EQ(store->visibleCount(), 3);
    EXPECT_STREQ(store->entry(1).eventText, "second");
}

TEST(TrapStore, LongEventTextIsCutToItsEntry) {
    auto store = std::make_unique<TrapStore>();
    store->add("t", "10.0.0.1", std::string(1400, 'x'));
    // 255 characters are kept, and flag still reads 0 after the overlong text.
    EXPECT_EQ(std::string(store->entry(0).eventText), std::string(255, 'x'));
    EXPECT_EQ(store->entry(0).flag, 0);
}

TEST(TrapStore, ClearEmptiesAndRestartsTheCount) {
    auto store = std::make_unique<TrapStore>();
    store->add("t", "10.0.0.1", "a");
    store->clear();
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(store->visibleCount(), 0);
    store->add("t", "10.0.0.2", "b");
    EXPECT_STREQ(store->entry(0).addressText, "10.0.0.2");
}
