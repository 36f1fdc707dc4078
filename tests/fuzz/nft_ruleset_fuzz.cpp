// Arbitrary text as the JSON of `nft -j list ruleset` into the doctor's
// walker. Whatever the document holds (values of other types than a ruleset
// has, deep nesting, broken JSON), the walk ends with -1 or with one result
// per port asked about, and nothing escapes as an exception: libFuzzer
// takes an uncaught one, like any crash, as a finding.
#include "doctor/nft_ruleset.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace corvane;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<uint16_t> ports = {48710, 48711, 48716, 69};
    NftReport report;
    const int rc = walkNftRuleset(text, ports, report);
    require(rc == 0 || rc == -1);
    if (rc == -1) {
        return 0;
    }
    require(report.ports.size() == ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        const NftPortResult& r = report.ports[i];
        require(r.port == ports[i]);
        // A verdict other than accepted names where it was decided.
        require(r.verdict == NftVerdict::Accepted || !r.chain.empty());
    }
    return 0;
}
