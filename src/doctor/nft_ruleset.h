#pragma once

// What the nftables ruleset (the JSON of `nft -j list ruleset`) does to a
// datagram from a switch: a new UDP flow (replies to broadcast and
// multicast requests belong to no connection) arriving on a real adapter,
// and to the utility's requests leaving through one. The base chains of the
// families ip and inet with hook prerouting, then input, are walked in
// priority order for the inbound ports, those with hook output for the
// outbound ones; jump and goto are followed into the named chains. A rule
// whose effect depends on a named set, map, verdict map or a match this
// walker cannot evaluate makes the answer "cannot tell" rather than a guess.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class NftVerdict { Accepted, Dropped, CannotTell };

struct NftPortResult {
    uint16_t port = 0;
    bool outbound = false; // a request leaving, not a reply arriving
    // The adapter the verdict was decided for; empty when the walk knew no
    // adapter names.
    std::string adapter;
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
    // Which front end wrote the rules: ufw's chains ("ufw-...") or
    // firewalld's table, so that a fix goes through it.
    bool ufw = false;
    bool firewalld = false;
};

// What the walk asks: the destination ports of the replies (P, P+1, P+6,
// the TFTP port) and of the requests (P+2), for a datagram on each of the
// adapters. A port's result is the worst over the adapters; without
// adapters, matches on an interface name cannot be evaluated.
struct NftQuery {
    std::vector<uint16_t> inbound;
    std::vector<uint16_t> outbound;
    std::vector<std::string> adapters;
    uint16_t basePort = 0; // tells the broadcast and multicast reply ports apart
};

// 0, or -1 when the text is not an nftables JSON document. Inbound results
// come first, in query order, then the outbound ones.
int walkNftRuleset(std::string_view json, const NftQuery& query, NftReport& report);
// The inbound ports alone, on an adapter of unknown name.
int walkNftRuleset(std::string_view json, const std::vector<uint16_t>& ports, NftReport& report);

} // namespace corvane
