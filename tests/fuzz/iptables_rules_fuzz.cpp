// Arbitrary text as the output of `iptables-legacy-save` into the doctor's
// translation and walk. Whatever the text holds (bytes that are not UTF-8,
// numbers too long for any type, chains that loop), the translation gives
// a ruleset the walker reads, and nothing escapes as an exception.
#include "doctor/iptables_rules.h"
#include "doctor/nft_ruleset.h"
#include "fuzz_support.h"

#include <cstdint>
#include <string_view>
#include <vector>

using namespace corvane;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    NftQuery query;
    query.inbound = {48710, 48711, 48716};
    query.outbound = {48712};
    query.adapters = {"eth0"};
    query.basePort = 48710;
    NftReport report;
    require(walkNftRuleset(iptablesSaveAsNftJson(text), query, report) == 0);
    require(report.ports.size() == 4);
    return 0;
}
