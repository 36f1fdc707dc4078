#include "app/slot_index.h"

#include <algorithm>
#include <bit>

namespace corvane {

SlotIndex::SlotIndex(size_t keys) {
    const size_t size = std::bit_ceil(keys * 2 < 16 ? size_t{16} : keys * 2);
    mask_ = size - 1;
    shift_ = 64 - std::countr_zero(size);
    entries_.resize(size);
}

// Fibonacci hashing spreads keys whose low bits agree.
size_t SlotIndex::home(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

size_t SlotIndex::probe(uint64_t key) const {
    size_t i = home(key);
    while (entries_[i].used && entries_[i].key != key) {
        i = next(i);
    }
    return i;
}

const std::vector<int>* SlotIndex::find(uint64_t key) const {
    const Entry& e = entries_[probe(key)];
    return e.used ? &e.members : nullptr;
}

void SlotIndex::add(uint64_t key, int k) {
    Entry& e = entries_[probe(key)];
    if (!e.used) {
        e.used = true;
        e.key = key;
        e.members.clear();
    }
    e.members.insert(std::lower_bound(e.members.begin(), e.members.end(), k), k);
}

void SlotIndex::remove(uint64_t key, int k) {
    const size_t i = probe(key);
    Entry& e = entries_[i];
    if (!e.used) {
        return;
    }
    std::erase(e.members, k);
    if (e.members.empty()) {
        erase(i);
    }
}

// Backward-shift deletion: the entries behind the freed one that would no
// longer be reached from their home move up, so no probe meets a hole.
void SlotIndex::erase(size_t i) {
    entries_[i].used = false;
    for (size_t j = next(i); entries_[j].used; j = next(j)) {
        const size_t h = home(entries_[j].key);
        // j may move to i when its home is not in the cyclic range (i, j].
        const bool reachable = i <= j ? (i < h && h <= j) : (i < h || h <= j);
        if (!reachable) {
            std::swap(entries_[i], entries_[j]);
            entries_[j].used = false;
            i = j;
        }
    }
}

void SlotIndex::clear() {
    for (Entry& e : entries_) {
        e.used = false;
        e.members.clear();
    }
}

} // namespace corvane
