#include "app/address_conflicts.h"

#include <algorithm>

namespace corvane {

namespace {

// A conflict is one per kind and subject: the MAC, or for two MACs at one
// address that address.
bool sameSubject(const AddressConflict& a, const AddressConflict& b) {
    if (a.kind != b.kind) {
        return false;
    }
    if (a.kind == ConflictKind::AddressOfTwoMacs) {
        return a.addresses.front() == b.addresses.front();
    }
    return a.macs.front() == b.macs.front();
}

bool addOnce(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) != list.end()) {
        return false;
    }
    list.push_back(item);
    return true;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += i + 1 == items.size() ? " and " : ", ";
        }
        out += items[i];
    }
    return out;
}

template <class Map>
size_t countOf(const Map& m, const std::string& key) {
    const auto it = m.find(key);
    return it == m.end() ? 0 : it->second.size();
}

} // namespace

const char* conflictKindName(ConflictKind kind) {
    switch (kind) {
    case ConflictKind::MacAtTwoAddresses:
        return "mac_at_two_addresses";
    case ConflictKind::AddressOfTwoMacs:
        return "address_of_two_macs";
    case ConflictKind::OwnAddress:
        return "own_address";
    }
    return "";
}

std::string conflictText(const AddressConflict& c) {
    switch (c.kind) {
    case ConflictKind::MacAtTwoAddresses:
        return listed(c.macs) + " answers from " + std::to_string(c.addresses.size()) +
               " addresses: " + listed(c.addresses);
    case ConflictKind::AddressOfTwoMacs:
        return listed(c.macs) + " answer at one address: " + listed(c.addresses);
    case ConflictKind::OwnAddress:
        return listed(c.macs) + " answers with an address of this computer: " + listed(c.addresses);
    }
    return {};
}

void ConflictRound::show(AddressConflict conflict) {
    for (AddressConflict& c : shown_) {
        if (sameSubject(c, conflict)) {
            c = std::move(conflict);
            return;
        }
    }
    shown_.push_back(std::move(conflict));
}

void ConflictRound::note(const HeardReply& r) {
    if (r.mac.empty()) {
        return;
    }
    addOnce(allByMac_[r.mac], r.address);
    if (r.as == HeardAs::OwnAddress) {
        std::vector<std::string>& own = ownByMac_[r.mac];
        if (addOnce(own, r.address)) {
            show({ConflictKind::OwnAddress, {r.mac}, own});
        }
        return;
    }
    if (r.as != HeardAs::Ordinary) {
        return;
    }
    std::vector<std::string>& addresses = byMac_[r.mac];
    std::vector<std::string>& macs = byAddress_[r.address];
    const bool newAddress = addOnce(addresses, r.address);
    const bool newMac = addOnce(macs, r.mac);
    if (newAddress && addresses.size() >= 2) {
        show({ConflictKind::MacAtTwoAddresses, {r.mac}, addresses});
    }
    if (newMac && macs.size() >= 2) {
        show({ConflictKind::AddressOfTwoMacs, macs, {r.address}});
    }
}

bool ConflictRound::heardClean(const AddressConflict& c) const {
    switch (c.kind) {
    case ConflictKind::MacAtTwoAddresses:
        return countOf(byMac_, c.macs.front()) == 1;
    case ConflictKind::AddressOfTwoMacs:
        return countOf(byAddress_, c.addresses.front()) == 1;
    case ConflictKind::OwnAddress:
        return countOf(ownByMac_, c.macs.front()) == 0 && countOf(byMac_, c.macs.front()) > 0;
    }
    return false;
}

std::vector<std::string> ConflictRound::addressesOf(std::string_view mac) const {
    const auto it = byMac_.find(mac);
    return it == byMac_.end() ? std::vector<std::string>{} : it->second;
}

bool ConflictRound::heard(std::string_view mac) const {
    return allByMac_.find(mac) != allByMac_.end();
}

void ConflictRound::clear() {
    allByMac_.clear();
    byMac_.clear();
    byAddress_.clear();
    ownByMac_.clear();
    shown_.clear();
}

std::vector<AddressConflict> combineConflicts(const std::vector<AddressConflict>& known,
                                              const ConflictRound& round, bool ended) {
    std::vector<AddressConflict> out;
    const std::vector<AddressConflict>& shown = round.shown();
    for (const AddressConflict& c : known) {
        const auto now = std::find_if(shown.begin(), shown.end(),
                                      [&c](const AddressConflict& s) { return sameSubject(s, c); });
        if (now != shown.end()) {
            out.push_back(*now);
        } else if (!ended || !round.heardClean(c)) {
            out.push_back(c);
        }
    }
    for (const AddressConflict& s : shown) {
        if (std::none_of(out.begin(), out.end(),
                         [&s](const AddressConflict& c) { return sameSubject(s, c); })) {
            out.push_back(s);
        }
    }
    return out;
}

bool concerns(const AddressConflict& c, std::string_view mac, std::string_view ip) {
    if (!mac.empty() && std::find(c.macs.begin(), c.macs.end(), mac) != c.macs.end()) {
        return true;
    }
    return c.kind == ConflictKind::AddressOfTwoMacs && !ip.empty() && c.addresses.front() == ip;
}

} // namespace corvane
