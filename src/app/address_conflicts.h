#pragma once

// Address conflicts, as discoveries show them: one MAC answering from two
// addresses (a host that copies a switch's MAC, or a switch that is moving),
// two MACs answering at one address (a duplicated address), and a switch
// answering with an address of this computer. A discovery round notes every
// reply; a conflict begins as soon as a round shows it and ends only with a
// round that hears its subject without it (the MAC from one address, the
// address from one MAC, the MAC at an address that is not this computer's),
// so a copycat that answers only now and then keeps it. A round that does
// not hear the subject at all settles nothing.
//
// Only replies whose datagram came from the address they report count for
// the first two kinds: a text in a datagram is no evidence of where a switch
// is. Plain data; the device table keeps the rounds.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class ConflictKind { MacAtTwoAddresses, AddressOfTwoMacs, OwnAddress };
inline constexpr int kConflictKindCount = 3;

// "mac_at_two_addresses", "address_of_two_macs", "own_address": the kind in
// tables, JSON and metric labels.
const char* conflictKindName(ConflictKind kind);

struct AddressConflict {
    ConflictKind kind = ConflictKind::MacAtTwoAddresses;
    std::vector<std::string> macs;      // MAC texts, in the order heard
    std::vector<std::string> addresses; // dotted, in the order heard

    bool operator==(const AddressConflict&) const = default;
};

// One line, MAC first:
//   "02c0f2000043 answers from 2 addresses: 10.9.0.43 and 10.9.0.44"
//   "02c0f2000043 and 02c0f2000099 answer at one address: 10.9.0.43"
//   "02c0f2000077 answers with an address of this computer: 10.9.0.1"
std::string conflictText(const AddressConflict& conflict);

// How a reply heard in a round stands to the address it reports.
enum class HeardAs {
    Ordinary,   // sent from that address, a unicast address of another host
    OwnAddress, // that address is this computer's (or its subnet's broadcast)
    Elsewhere,  // sent from elsewhere, or an address no host answers from
};

struct HeardReply {
    std::string mac;
    std::string address;
    HeardAs as = HeardAs::Ordinary;
};

class ConflictRound {
public:
    void note(const HeardReply& reply);
    // What this round has shown so far, in the order the conflicts began.
    const std::vector<AddressConflict>& shown() const { return shown_; }
    // The round heard the conflict's subject without the conflict.
    bool heardClean(const AddressConflict& conflict) const;
    // The addresses an ordinary reply of this MAC came from, in order.
    std::vector<std::string> addressesOf(std::string_view mac) const;
    // Any reply of this MAC was noted.
    bool heard(std::string_view mac) const;
    void clear();

private:
    void show(AddressConflict conflict);

    using Heard = std::map<std::string, std::vector<std::string>, std::less<>>;
    Heard byMac_;     // MAC -> the addresses of its ordinary replies
    Heard byAddress_; // address -> the MACs of the ordinary replies from it
    Heard ownByMac_;  // MAC -> the addresses of this computer it answered with
    Heard allByMac_;  // MAC -> the addresses of all its replies
    std::vector<AddressConflict> shown_;
};

// The conflicts known with a round: those known before it, each as the
// round shows it now where it does, then the round's new ones. With ended,
// those the round heard clean are gone.
std::vector<AddressConflict> combineConflicts(const std::vector<AddressConflict>& known,
                                              const ConflictRound& round, bool ended);

// The conflicts that concern a switch: its MAC among theirs, or, for two
// MACs at one address, its address (a Monitor List switch without a MAC yet).
bool concerns(const AddressConflict& conflict, std::string_view mac, std::string_view ip);

} // namespace corvane
