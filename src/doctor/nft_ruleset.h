#pragma once

// What the nftables ruleset (the JSON of `nft -j list ruleset`) does to a
// datagram from a switch: a new UDP flow (replies to broadcast and
// multicast requests belong to no connection) arriving on a real adapter.
// The base chains with hook input of the families ip and inet are walked in
// priority order; a rule whose effect depends on a jump, goto, named set,
// map, verdict map or a match this walker cannot evaluate makes the answer
// "cannot tell" rather than a guess.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class NftVerdict { Accepted, Dropped, CannotTell };

struct NftPortResult {
    uint16_t port = 0;
    NftVerdict verdict = NftVerdict::Accepted;
    // Where the verdict was decided: "family table chain" and the rule's
    // handle (-1: the chain's policy). Empty when accepted by every chain.
    std::string chain;
    long handle = -1;
    // The family, table and chain names apart, for a fix command.
    std::string family, table, chainName;
};

struct NftReport {
    std::vector<NftPortResult> ports;
    // A ct helper object of type "tftp" that some rule sets on UDP traffic
    // to port 69.
    bool tftpHelper = false;
    // "cannot tell: chain C rule handle N may affect port X", one per rule
    // and port, in walk order.
    std::vector<std::string> notes;
};

// 0, or -1 when the text is not an nftables JSON document.
int walkNftRuleset(std::string_view json, const std::vector<uint16_t>& ports, NftReport& report);

} // namespace corvane
