#pragma once

// The device table's look-up of slots by the hash of a text (IP or MAC):
// key -> the slots whose text has that hash, ascending. Open addressing in
// a fixed table twice the number of slots, so a look-up, the one of every
// reply, is a multiplication and a probe or two, with no division and no
// chain of nodes to follow.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

class SlotIndex {
public:
    // At most this many keys (one per slot of the device table).
    explicit SlotIndex(size_t keys);

    // The slots of key, or null.
    const std::vector<int>* find(uint64_t key) const;
    // Adds slot k to key's slots, in order; k must not be there yet.
    void add(uint64_t key, int k);
    // Removes slot k from key's slots; the key goes with its last slot.
    void remove(uint64_t key, int k);
    void clear();

private:
    struct Entry {
        uint64_t key = 0;
        bool used = false;
        std::vector<int> members; // ascending (not "slots": a Qt keyword)
    };
    size_t home(uint64_t key) const;
    size_t next(size_t i) const { return (i + 1) & mask_; }
    // Where key is, or the free entry that ends its probe.
    size_t probe(uint64_t key) const;
    void erase(size_t i);

    size_t mask_;
    int shift_;
    std::vector<Entry> entries_;
};

} // namespace corvane
