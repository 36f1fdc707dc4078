#pragma once

// The rules of the legacy iptables (the text of `iptables-legacy-save`),
// which filter beside nftables when a host still loads them, turned into the
// JSON of an nftables ruleset so that one walker judges both. The tables raw,
// mangle and filter become tables of the family ip with their chains at
// their usual priorities; each rule's handle is its number in its chain
// (what `iptables -D CHAIN N` takes). An option the translation does not
// know becomes a match the walker cannot evaluate, never a guess.

#include <string>
#include <string_view>

namespace corvane {

// The nftables JSON document of the saved rules; an empty ruleset for a
// text without tables.
std::string iptablesSaveAsNftJson(std::string_view saveText);

} // namespace corvane
