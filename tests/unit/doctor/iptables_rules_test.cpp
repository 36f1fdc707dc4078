#include "doctor/iptables_rules.h"
#include "doctor/nft_ruleset.h"

#include "source_file.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

std::string fixture(const char* name) {
    return test::sourceFile(std::string("tests/unit/doctor/fixtures/") + name);
}

NftReport walk(const std::string& saveText, std::vector<std::string> adapters) {
    NftQuery query;
    query.inbound = {48710, 48711, 48716, 64517};
    query.outbound = {48712};
    query.adapters = std::move(adapters);
    query.basePort = 48710;
    NftReport report;
    EXPECT_EQ(walkNftRuleset(iptablesSaveAsNftJson(saveText), query, report), 0);
    return report;
}

// ufw's layout on the legacy tables: the ports its multiport rule opens on
// eth0 pass there and nowhere else, the broadcast port falls to ufw's own
// broadcast drop, and a raw prerouting drop comes before every filter.
TEST(IptablesRules, UfwLayoutOnTheLegacyTables) {
    const std::string text = fixture("iptables_legacy_ufw.txt");
    ASSERT_FALSE(text.empty());
    NftReport eth0 = walk(text, {"eth0"});
    ASSERT_EQ(eth0.ports.size(), 5u);
    EXPECT_EQ(eth0.ports[0].verdict, NftVerdict::Accepted);
    EXPECT_EQ(eth0.ports[1].verdict, NftVerdict::Accepted);
    EXPECT_EQ(eth0.ports[2].verdict, NftVerdict::Dropped);
    EXPECT_EQ(eth0.ports[2].chain, "ip raw PREROUTING");
    EXPECT_EQ(eth0.ports[2].handle, 1);
    EXPECT_EQ(eth0.ports[3].verdict, NftVerdict::Accepted);
    EXPECT_EQ(eth0.ports[4].verdict, NftVerdict::Accepted);
    EXPECT_EQ(eth0.notes, std::vector<std::string>{});

    NftReport eth1 = walk(text, {"eth1"});
    EXPECT_EQ(eth1.ports[0].verdict, NftVerdict::Dropped);
    EXPECT_EQ(eth1.ports[0].chain, "ip filter ufw-skip-to-policy-input");
    EXPECT_EQ(eth1.ports[1].verdict, NftVerdict::Dropped);
    EXPECT_EQ(eth1.ports[1].chain, "ip filter INPUT");
    EXPECT_EQ(eth1.ports[1].handle, -1);
    EXPECT_EQ(eth1.ports[1].adapter, "eth1");
}

TEST(IptablesRules, OptionsBecomeMatchesTheWalkerJudges) {
    struct {
        const char* name;
        const char* rules; // of filter INPUT, policy ACCEPT
        NftVerdict verdict;
        long handle;
    } cases[] = {
            {"a drop of the port", "-A INPUT -p udp -m udp --dport 48711 -j DROP\n",
             NftVerdict::Dropped, 1},
            {"a range", "-A INPUT -p udp --dport 48000:49000 -j REJECT --reject-with x\n",
             NftVerdict::Dropped, 1},
            {"tcp only", "-A INPUT -p tcp --dport 48711 -j DROP\n", NftVerdict::Accepted, -1},
            {"negated port", "-A INPUT -p udp ! --dport 53 -j DROP\n", NftVerdict::Dropped, 1},
            {"loopback only", "-A INPUT -i lo -j DROP\n", NftVerdict::Accepted, -1},
            {"an unknown match: cannot tell", "-A INPUT -m recent --rcheck --seconds 60 -j DROP\n",
             NftVerdict::CannotTell, 1},
            {"wildcard adapter", "-A INPUT -i eth+ -p udp -j DROP\n", NftVerdict::Dropped, 1},
            {"goto a user chain",
             "-A INPUT -g deny\n-A INPUT -j DROP\n-A deny -p udp --dport 48711 -j ACCEPT\n",
             NftVerdict::Accepted, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
                std::string("*filter\n:INPUT ACCEPT [0:0]\n:deny - [0:0]\n") + c.rules + "COMMIT\n";
        NftReport report = walk(text, {"eth0"});
        EXPECT_EQ(report.ports[1].verdict, c.verdict);
        EXPECT_EQ(report.ports[1].handle, c.handle);
    }
    // No tables at all (the legacy modules not loaded): nothing filters.
    EXPECT_EQ(walk("", {"eth0"}).ports[1].verdict, NftVerdict::Accepted);
}

} // namespace
