#include "app/slot_index.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace corvane;

namespace {

// Hundreds of keys in a table of twice their number form runs of probes;
// removals in the middle of a run must leave every other key reachable.
TEST(SlotIndex, KeysStayFoundThroughAddsAndRemovalsInAnyOrder) {
    SlotIndex index(512);
    std::map<uint64_t, std::vector<int>> want;
    for (int k = 0; k < 512; ++k) {
        const uint64_t key = static_cast<uint64_t>(k % 300) * 0x1000 + 7;
        index.add(key, k);
        want[key].push_back(k);
    }
    for (int k = 0; k < 512; k += 3) {
        const uint64_t key = static_cast<uint64_t>(k % 300) * 0x1000 + 7;
        index.remove(key, k);
        std::erase(want[key], k);
        if (want[key].empty()) {
            want.erase(key);
        }
    }
    for (const auto& [key, slots] : want) {
        const std::vector<int>* got = index.find(key);
        ASSERT_NE(got, nullptr) << key;
        EXPECT_EQ(*got, slots) << key;
    }
    EXPECT_EQ(index.find(0x1000 * 300 + 7), nullptr);
    index.clear();
    EXPECT_EQ(index.find(7), nullptr);
}

TEST(SlotIndex, SlotsOfAKeyStayAscendingAndTheKeyGoesWithItsLast) {
    SlotIndex index(8);
    index.add(42, 5);
    index.add(42, 1);
    index.add(42, 3);
    ASSERT_NE(index.find(42), nullptr);
    EXPECT_EQ(*index.find(42), (std::vector<int>{1, 3, 5}));
    index.remove(42, 3);
    index.remove(42, 9); // not there: nothing changes
    EXPECT_EQ(*index.find(42), (std::vector<int>{1, 5}));
    index.remove(42, 1);
    index.remove(42, 5);
    EXPECT_EQ(index.find(42), nullptr);
}

} // namespace
