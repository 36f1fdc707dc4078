#include "protocol/trap_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

using namespace corvane;

TEST(TrapStore, FullStoreDropsTheOldestAndKeepsTheLastSlotEmpty) {
    auto store = std::make_unique<TrapStore>();
    for (int i = 0; i < 1500; ++i) {
        store->add("03/05/2010 14:07:09", "10.0.0.1", "event " + std::to_string(i));
    }
    EXPECT_EQ(store->count(), 1500u);
    EXPECT_EQ(store->visibleCount(), 1499);
    EXPECT_STREQ(store->entry(0).eventText, "event 1");
    EXPECT_STREQ(store->entry(1498).eventText, "event 1499");
    EXPECT_EQ(store->entry(1499).eventText[0], 0);
}

// A trap into a full store overwrites the oldest entry alone: every other
// entry stays where it is (no moving of 1,498 entries per trap), and the
// slots still count from the oldest after the ring has gone round many times.
TEST(TrapStore, FullStoreOverwritesOnlyTheOldestEntryInPlace) {
    auto store = std::make_unique<TrapStore>();
    for (int i = 0; i < TrapStore::kMaxHeld; ++i) {
        store->add("t", "10.0.0.1", "event " + std::to_string(i));
    }
    const TrapEntry* newest = &store->entry(TrapStore::kMaxHeld - 1);
    store->add("t", "10.0.0.1", "event 1499");
    EXPECT_STREQ(newest->eventText, "event 1498");
    EXPECT_EQ(&store->entry(TrapStore::kMaxHeld - 2), newest);

    const int total = 3 * TrapStore::kMaxHeld + 7;
    for (int i = 1500; i < total; ++i) {
        store->add("t", "10.0.0.1", "event " + std::to_string(i));
    }
    EXPECT_EQ(store->count(), static_cast<uint64_t>(total));
    ASSERT_EQ(store->visibleCount(), TrapStore::kMaxHeld);
    for (int slot = 0; slot < TrapStore::kMaxHeld; ++slot) {
        ASSERT_EQ(std::string(store->entry(slot).eventText),
                  "event " + std::to_string(total - TrapStore::kMaxHeld + slot));
    }
    for (int outside : {TrapStore::kMaxHeld, -1, 5000}) {
        EXPECT_EQ(store->entry(outside).eventText[0], 0) << outside;
    }
}

// A flood of about 30,000 traps a second passes 2^31 in less than a day; the
// count must go on without overflow.
TEST(TrapStore, CountHasSixtyFourBits) {
    using Count = decltype(std::declval<const TrapStore&>().count());
    static_assert(std::is_unsigned_v<Count> && std::numeric_limits<Count>::digits >= 64);
}

TEST(TrapStore, EmptyEventTextIsListedLikeAnyOther) {
    auto store = std::make_unique<TrapStore>();
    store->add("t", "10.0.0.1", "");
    store->add("t", "10.0.0.1", "second");
    store->add("t", "10.0.0.1", "");
    EXPECT_EQ(store->count(), 3u);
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
    for (int i = 0; i < 1600; ++i) {
        store->add("t", "10.0.0.1", "a");
    }
    store->clear();
    EXPECT_EQ(store->count(), 0u);
    EXPECT_EQ(store->visibleCount(), 0);
    store->add("t", "10.0.0.2", "b");
    EXPECT_STREQ(store->entry(0).addressText, "10.0.0.2");
    EXPECT_EQ(store->entry(1).addressText[0], 0);
}
