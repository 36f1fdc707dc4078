#include "doctor/nft_ruleset.h"

#include "source_file.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;

namespace {

// One inet table with an input base chain of the given policy and rules
// (comma-separated "rule" objects without the family/table/chain keys).
std::string ruleset(const std::string& policy, const std::string& rules,
                    const std::string& extra = "") {
    std::string items = R"({"metainfo": {"json_schema_version": 1}},
        {"table": {"family": "inet", "name": "filter", "handle": 1}},
        {"chain": {"family": "inet", "table": "filter", "name": "input", "handle": 1,
                   "type": "filter", "hook": "input", "prio": 0, "policy": ")" +
                        policy + R"("}},
        {"chain": {"family": "inet", "table": "filter", "name": "other", "handle": 2}})";
    std::string body = rules;
    size_t at = 0;
    while ((at = body.find("{\"handle\"", at)) != std::string::npos) {
        body.insert(at + 1, R"("family": "inet", "table": "filter", "chain": "input", )");
        at += 60;
    }
    if (!body.empty()) {
        items += ", " + body;
    }
    if (!extra.empty()) {
        items += ", " + extra;
    }
    return "{\"nftables\": [" + items + "]}";
}

std::string rule(int handle, const std::string& exprs) {
    return "{\"rule\": {\"handle\": " + std::to_string(handle) + ", \"expr\": [" + exprs + "]}}";
}

std::string udpDport(const std::string& right, const std::string& op = "==") {
    return R"({"match": {"op": ")" + op +
           R"(", "left": {"payload": {"protocol": "udp", "field": "dport"}}, "right": )" + right +
           "}}";
}

const std::string kAccept = R"({"accept": null})";
const std::string kDrop = R"({"drop": null})";
const std::string kReject = R"({"reject": {"type": "icmpx", "expr": "port-unreachable"}})";
const std::string kLoAccept =
        R"({"match": {"op": "==", "left": {"meta": {"key": "iifname"}}, "right": "lo"}}, )" +
        kAccept;
const std::string kEstablished =
        R"({"match": {"op": "in", "left": {"ct": {"key": "state"}}, "right": ["established", "related"]}}, )" +
        kAccept;

struct Case {
    const char* name;
    std::string json;
    NftVerdict verdict;
    long handle; // where decided; -1 the policy (or not decided)
    size_t notes;
};

// The walk of port 48711 through the case's ruleset.
NftReport expectCase(const Case& c) {
    NftReport report;
    EXPECT_EQ(walkNftRuleset(c.json, {48711}, report), 0);
    if (report.ports.size() != 1u) {
        ADD_FAILURE() << "ports: " << report.ports.size();
        report.ports.resize(1);
    }
    EXPECT_EQ(report.ports[0].verdict, c.verdict);
    EXPECT_EQ(report.ports[0].handle, c.handle);
    EXPECT_EQ(report.notes.size(), c.notes);
    return report;
}

TEST(NftRuleset, VerdictForTheReplyPortsByRuleAndPolicy) {
    const Case cases[] = {
            {"no rules, policy accept", ruleset("accept", ""), NftVerdict::Accepted, -1, 0},
            {"policy drop, usual rules accept nothing for the port",
             ruleset("drop",
                     rule(6, kLoAccept) + ", " + rule(7, kEstablished) + ", " +
                             rule(8,
                                  R"({"match": {"op": "==", "left": {"payload": {"protocol": "tcp", "field": "dport"}}, "right": 22}}, )" +
                                          kAccept)),
             NftVerdict::Dropped, -1, 0},
            {"literal drop", ruleset("accept", rule(11, udpDport("48711") + ", " + kDrop)),
             NftVerdict::Dropped, 11, 0},
            {"reject counts as a drop",
             ruleset("accept",
                     rule(4, udpDport(R"({"range": [48700, 48720]})") + ", " +
                                     R"({"counter": {"packets": 0, "bytes": 0}}, )" + kReject)),
             NftVerdict::Dropped, 4, 0},
            {"drop of another port", ruleset("accept", rule(3, udpDport("48712") + ", " + kDrop)),
             NftVerdict::Accepted, -1, 0},
            {"anonymous set accepts before the policy",
             ruleset("drop",
                     rule(5, udpDport(R"({"set": [48710, 48711, 48716]})") + ", " + kAccept)),
             NftVerdict::Accepted, -1, 0},
            {"!= of another port drops this one",
             ruleset("accept", rule(9, udpDport("22", "!=") + ", " + kDrop)), NftVerdict::Dropped,
             9, 0},
            {"ip protocol udp accepts",
             ruleset("drop",
                     rule(18,
                          R"({"match": {"op": "==", "left": {"payload": {"protocol": "ip", "field": "protocol"}}, "right": "udp"}}, )" +
                                  kAccept)),
             NftVerdict::Accepted, -1, 0},
            {"ct state invalid drop does not touch a new flow",
             ruleset("accept",
                     rule(8,
                          R"({"match": {"op": "in", "left": {"ct": {"key": "state"}}, "right": "invalid"}}, )" +
                                  kDrop)),
             NftVerdict::Accepted, -1, 0},
            {"named set: cannot tell",
             ruleset("drop", rule(12, udpDport("\"@allowed\"") + ", " + kAccept)),
             NftVerdict::CannotTell, 12, 1},
            {"jump into a chain that passes it back: the policy",
             ruleset("drop", rule(15, R"({"jump": {"target": "other"}})")), NftVerdict::Dropped, -1,
             0},
            {"jump to a chain that does not exist: cannot tell",
             ruleset("accept", rule(16, R"({"jump": {"target": "missing"}})")),
             NftVerdict::CannotTell, 16, 1},
            {"verdict map: cannot tell",
             ruleset("accept",
                     rule(17,
                          R"({"vmap": {"key": {"payload": {"protocol": "udp", "field": "dport"}}, "data": {"set": [[48711, {"drop": null}]]}}})")),
             NftVerdict::CannotTell, 17, 1},
            {"accept for some sources before the policy: cannot tell",
             ruleset("drop",
                     rule(20,
                          R"({"match": {"op": "==", "left": {"payload": {"protocol": "ip", "field": "saddr"}}, "right": {"prefix": {"addr": "10.9.0.0", "len": 24}}}}, )" +
                                  kAccept)),
             NftVerdict::CannotTell, 20, 1},
            {"tcp rule never matches udp, whatever its op",
             ruleset("accept",
                     rule(21,
                          R"({"match": {"op": "!=", "left": {"payload": {"protocol": "tcp", "field": "dport"}}, "right": 22}}, )" +
                                  kDrop)),
             NftVerdict::Accepted, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NftReport report = expectCase(c);
        if (c.verdict != NftVerdict::Accepted) {
            EXPECT_EQ(report.ports[0].chain, "inet filter input");
        }
    }
}

TEST(NftRuleset, CannotTellNamesChainRuleAndPort) {
    NftReport report;
    ASSERT_EQ(walkNftRuleset(ruleset("drop", rule(15, R"({"jump": {"target": "missing"}})")),
                             {48710, 48716}, report),
              0);
    ASSERT_EQ(report.notes.size(), 2u);
    EXPECT_EQ(report.notes[0],
              "cannot tell: chain inet filter input rule handle 15 may affect port 48710");
    EXPECT_EQ(report.notes[1],
              "cannot tell: chain inet filter input rule handle 15 may affect port 48716");
}

TEST(NftRuleset, ChainsRunInPriorityOrderAndADropAnywhereIsFinal) {
    // The ip chain at priority -10 accepts; the inet chain at 0 still drops.
    // A chain with another hook or family decides nothing.
    const std::string json = R"({"nftables": [
        {"chain": {"family": "inet", "table": "t", "name": "late", "hook": "input", "prio": 0, "policy": "accept"}},
        {"chain": {"family": "ip", "table": "u", "name": "early", "hook": "input", "prio": -10, "policy": "accept"}},
        {"chain": {"family": "ip", "table": "u", "name": "out", "hook": "output", "prio": 0, "policy": "drop"}},
        {"chain": {"family": "ip6", "table": "v", "name": "in6", "hook": "input", "prio": 0, "policy": "drop"}},
        {"rule": {"family": "ip", "table": "u", "chain": "early", "handle": 2, "expr": [{"accept": null}]}},
        {"rule": {"family": "inet", "table": "t", "chain": "late", "handle": 3, "expr": [
            {"match": {"op": "==", "left": {"payload": {"protocol": "udp", "field": "dport"}}, "right": 48716}}, {"drop": null}]}}
    ]})";
    NftReport report;
    ASSERT_EQ(walkNftRuleset(json, {48710, 48716}, report), 0);
    EXPECT_EQ(report.ports[0].verdict, NftVerdict::Accepted);
    EXPECT_EQ(report.ports[1].verdict, NftVerdict::Dropped);
    EXPECT_EQ(report.ports[1].chain, "inet t late");
    EXPECT_EQ(report.ports[1].handle, 3);
}

// Named chains: base chain "in" (policy accept) with the rules given, and
// chains a, b, c whose rules come from the case.
std::string chainsRuleset(const std::string& rules) {
    std::string items =
            R"({"chain": {"family": "ip", "table": "t", "name": "in", "hook": "input", "prio": 0, "policy": "accept"}},
        {"chain": {"family": "ip", "table": "t", "name": "a"}},
        {"chain": {"family": "ip", "table": "t", "name": "b"}},
        {"chain": {"family": "ip", "table": "t", "name": "c"}})";
    return R"({"nftables": [)" + items + (rules.empty() ? "" : ", " + rules) + "]}";
}

std::string chainRule(const char* chain, int handle, const std::string& exprs) {
    return R"({"rule": {"family": "ip", "table": "t", "chain": ")" + std::string(chain) +
           R"(", "handle": )" + std::to_string(handle) + R"(, "expr": [)" + exprs + "]}}";
}

std::string to(const char* kind, const char* target) {
    return R"({")" + std::string(kind) + R"(": {"target": ")" + target + R"("}})";
}

TEST(NftRuleset, FollowsJumpAndGotoIntoNamedChains) {
    const std::string dropPort = udpDport("48711") + ", " + kDrop;
    const Case cases[] = {
            {"jump to a chain that drops the port",
             chainsRuleset(chainRule("in", 1, to("jump", "a")) + ", " +
                           chainRule("a", 2, dropPort)),
             NftVerdict::Dropped, 2, 0},
            {"return in the jumped chain continues after the jump",
             chainsRuleset(chainRule("in", 1, to("jump", "a")) + ", " +
                           chainRule("in", 2, dropPort) + ", " +
                           chainRule("a", 3, R"({"return": null})") + ", " +
                           chainRule("a", 4, kAccept)),
             NftVerdict::Dropped, 2, 0},
            {"goto does not come back: the end of its chain ends the caller",
             chainsRuleset(chainRule("in", 1, to("jump", "a")) + ", " +
                           chainRule("in", 2, kAccept) + ", " + chainRule("a", 3, to("goto", "b")) +
                           ", " + chainRule("a", 4, dropPort)),
             NftVerdict::Accepted, -1, 0},
            {"nested jumps accept",
             chainsRuleset(chainRule("in", 1, to("jump", "a")) + ", " +
                           chainRule("in", 2, dropPort) + ", " +
                           chainRule("a", 3, to("jump", "b")) + ", " + chainRule("b", 4, kAccept)),
             NftVerdict::Accepted, -1, 0},
            {"a jump of another port is never taken",
             chainsRuleset(chainRule("in", 1, udpDport("22") + ", " + to("jump", "a")) + ", " +
                           chainRule("a", 2, kDrop)),
             NftVerdict::Accepted, -1, 0},
            {"a loop of jumps: cannot tell",
             chainsRuleset(chainRule("in", 1, to("jump", "a")) + ", " +
                           chainRule("a", 2, to("jump", "b")) + ", " +
                           chainRule("b", 3, to("jump", "a"))),
             NftVerdict::CannotTell, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectCase(c);
    }
}

TEST(NftRuleset, PreroutingAndOutputHooksAndInterfaceNames) {
    const std::string json = R"({"nftables": [
        {"chain": {"family": "ip", "table": "raw", "name": "pre", "hook": "prerouting", "prio": -300, "policy": "accept"}},
        {"chain": {"family": "inet", "table": "f", "name": "out", "hook": "output", "prio": 0, "policy": "accept"}},
        {"chain": {"family": "inet", "table": "f", "name": "in", "hook": "input", "prio": 0, "policy": "drop"}},
        {"rule": {"family": "ip", "table": "raw", "chain": "pre", "handle": 2, "expr": [
            {"match": {"op": "==", "left": {"payload": {"protocol": "udp", "field": "dport"}}, "right": 48710}}, {"drop": null}]}},
        {"rule": {"family": "inet", "table": "f", "chain": "in", "handle": 3, "expr": [
            {"match": {"op": "==", "left": {"meta": {"key": "iifname"}}, "right": "eth*"}}, {"accept": null}]}},
        {"rule": {"family": "inet", "table": "f", "chain": "out", "handle": 4, "expr": [
            {"match": {"op": "==", "left": {"meta": {"key": "oifname"}}, "right": {"set": ["wlan0"]}}},
            {"match": {"op": "==", "left": {"payload": {"protocol": "udp", "field": "dport"}}, "right": 48712}}, {"drop": null}]}}
    ]})";
    struct {
        const char* name;
        std::vector<std::string> adapters;
        NftVerdict unicast, request;
        const char* adapter; // where the unicast port is decided
    } cases[] = {
            {"eth0 alone: input accepts, the request leaves",
             {"eth0"},
             NftVerdict::Accepted,
             NftVerdict::Accepted,
             ""},
            {"wlan0: the input policy drops, the request is dropped on the way out",
             {"eth0", "wlan0"},
             NftVerdict::Dropped,
             NftVerdict::Dropped,
             "wlan0"},
            {"no adapter names: cannot tell",
             {},
             NftVerdict::CannotTell,
             NftVerdict::CannotTell,
             ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NftQuery query;
        query.inbound = {48710, 48711};
        query.outbound = {48712};
        query.adapters = c.adapters;
        NftReport report;
        ASSERT_EQ(walkNftRuleset(json, query, report), 0);
        ASSERT_EQ(report.ports.size(), 3u);
        EXPECT_EQ(report.ports[0].verdict, NftVerdict::Dropped); // prerouting, every adapter
        EXPECT_EQ(report.ports[0].chain, "ip raw pre");
        EXPECT_EQ(report.ports[1].verdict, c.unicast);
        EXPECT_EQ(report.ports[1].adapter, c.adapter);
        EXPECT_TRUE(report.ports[2].outbound);
        EXPECT_EQ(report.ports[2].verdict, c.request);
    }
}

std::string fixture(const char* name) {
    return test::sourceFile(std::string("tests/unit/doctor/fixtures/") + name);
}

// The layouts of ufw (through iptables-nft) and firewalld: every verdict is
// decided deep in their named chains, and the opened ports pass on the
// adapter they were opened for.
TEST(NftRuleset, UfwAndFirewalldLayouts) {
    using V = NftVerdict;
    struct {
        const char* file;
        std::vector<std::string> adapters;
        V broadcast, unicast, multicast, request;
        const char* chain; // where the unicast port is decided
    } cases[] = {
            {"nft_ufw.json",
             {"eth0"},
             V::Dropped,
             V::Dropped,
             V::Dropped,
             V::Accepted,
             "ip filter INPUT"},
            {"nft_ufw_allowed_on_eth0.json",
             {"eth0"},
             V::Accepted,
             V::Accepted,
             V::Accepted,
             V::Accepted,
             ""},
            {"nft_ufw_allowed_on_eth0.json",
             {"eth0", "eth1"},
             V::Dropped,
             V::Dropped,
             V::Dropped,
             V::Accepted,
             "ip filter INPUT"},
            {"nft_firewalld.json",
             {"eth0"},
             V::Dropped,
             V::Dropped,
             V::Dropped,
             V::Accepted,
             "inet firewalld filter_INPUT"},
            {"nft_firewalld_allowed.json",
             {"eth0", "eth1"},
             V::Accepted,
             V::Accepted,
             V::Accepted,
             V::Accepted,
             ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " on " + std::to_string(c.adapters.size()));
        const std::string json = fixture(c.file);
        ASSERT_FALSE(json.empty());
        NftQuery query;
        query.inbound = {48710, 48711, 48716};
        query.outbound = {48712};
        query.adapters = c.adapters;
        query.basePort = 48710;
        NftReport report;
        ASSERT_EQ(walkNftRuleset(json, query, report), 0);
        ASSERT_EQ(report.ports.size(), 4u);
        EXPECT_EQ(report.ports[0].verdict, c.broadcast);
        EXPECT_EQ(report.ports[1].verdict, c.unicast);
        EXPECT_EQ(report.ports[1].chain, c.chain);
        EXPECT_EQ(report.ports[2].verdict, c.multicast);
        EXPECT_EQ(report.ports[3].verdict, c.request);
        EXPECT_EQ(report.notes, std::vector<std::string>{});
    }
}

TEST(NftRuleset, TftpHelperNeedsAnObjectOfTypeTftpSetOnPort69) {
    const std::string helper =
            R"({"ct helper": {"family": "inet", "name": "tftp-69", "table": "filter", "type": "tftp", "protocol": "udp"}})";
    auto setOn = [](int port, const std::string& name) {
        return R"({"rule": {"family": "inet", "table": "filter", "chain": "other", "handle": 30, "expr": [)" +
               udpDport(std::to_string(port)) + R"(, {"ct helper": ")" + name + R"("}]}})";
    };
    struct {
        const char* name;
        std::string extra;
        bool helper;
    } cases[] = {
            {"object and rule", helper + ", " + setOn(69, "tftp-69"), true},
            {"object only", helper, false},
            {"rule for another port", helper + ", " + setOn(70, "tftp-69"), false},
            {"rule naming another object", helper + ", " + setOn(69, "ftp"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NftReport report;
        ASSERT_EQ(walkNftRuleset(ruleset("accept", "", c.extra), std::vector<uint16_t>{}, report),
                  0);
        EXPECT_EQ(report.tftpHelper, c.helper);
    }
}

TEST(NftRuleset, RejectsWhatIsNoRuleset) {
    NftReport report;
    for (const char* text : {"", "not json", "[]", R"({"nftables": 3})", R"({"other": []})"}) {
        EXPECT_EQ(walkNftRuleset(text, {1}, report), -1) << text;
    }
    // Malformed pieces inside a ruleset are skipped, not trusted.
    EXPECT_EQ(walkNftRuleset(R"({"nftables": [1, "x", {"rule": 5}, {"chain": []}]})", {1}, report),
              0);
    EXPECT_EQ(report.ports[0].verdict, NftVerdict::Accepted);
}

// Values of another type than the walker expects (names, hooks, policies,
// handles, operators and keys as numbers, objects or null) read as missing,
// never as an exception that would end the program.
TEST(NftRuleset, ValuesOfTheWrongTypeReadAsMissing) {
    const std::string wrongRule =
            R"({"rule": {"family": "inet", "table": "filter", "chain": "input", "handle": "7", "expr": [
                {"match": {"op": 1, "left": {"payload": {"protocol": 17, "field": null}}, "right": 48710}},
                {"match": {"op": "==", "left": {"meta": {"key": []}}, "right": "udp"}},
                {"match": {"op": "==", "left": {"ct": {"key": {}}}, "right": "new"}},
                {"drop": null}]}})";
    const char* const wrongChains[] = {
            R"({"chain": {"family": "inet", "table": "filter", "name": 0, "hook": "input", "policy": "drop"}})",
            R"({"chain": {"family": 4, "table": ["t"], "name": "x", "hook": 1, "prio": "raw", "policy": false}})",
            R"({"ct helper": {"family": "inet", "table": "filter", "name": 5, "type": "tftp"}})",
            R"({"ct helper": {"family": "inet", "table": "filter", "name": "h", "type": 69}})",
    };
    for (const char* chain : wrongChains) {
        SCOPED_TRACE(chain);
        NftReport report;
        ASSERT_EQ(walkNftRuleset(ruleset("accept", wrongRule, chain), {48710}, report), 0);
        ASSERT_EQ(report.ports.size(), 1u);
    }
    // The rule's unreadable matches leave its drop uncertain: cannot tell,
    // at the handle the walker could not read.
    NftReport report;
    ASSERT_EQ(walkNftRuleset(ruleset("accept", wrongRule), {48710}, report), 0);
    EXPECT_EQ(report.ports[0].verdict, NftVerdict::CannotTell);
    EXPECT_EQ(report.ports[0].handle, -1);
}

} // namespace
