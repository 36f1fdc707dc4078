#include "doctor/doctor_rules.h"

#include "fake_socket_api.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;
using test::ip;

namespace {

HostAdapter adapter(const std::string& name, const char* address = "10.9.0.1",
                    const char* mask = "255.255.255.0") {
    HostAdapter a;
    a.name = name;
    a.index = 2;
    a.up = a.carrier = true;
    if (address != nullptr) {
        a.ipv4.push_back({ip(address), ip(mask)});
    }
    return a;
}

// A workstation on which nothing stops replies.
HostFacts cleanHost() {
    HostFacts f;
    f.adapters = {adapter("eth0")};
    f.rpFilter = {0};
    f.rmemMax = 4194304;
    f.capabilities = (1ULL << kCapNetAdmin) | (1ULL << kCapNetRaw);
    f.firewall = FirewallState::Read;
    f.ecfRead = f.ecfIntact = true;
    f.settings.basePort = 48710;
    return f;
}

std::vector<Finding> withSeverity(const std::vector<Finding>& all, Severity s) {
    std::vector<Finding> out;
    for (const Finding& f : all) {
        if (f.severity == s) {
            out.push_back(f);
        }
    }
    return out;
}

TEST(DoctorRules, ReversePathFilterOnForeignSubnetReplies) {
    struct {
        long all, dev;
        bool routeHere, anyRoute, passes;
    } cases[] = {
            {0, 0, false, false, true},  {1, 0, false, true, false},  {0, 1, true, true, true},
            {1, 2, false, true, true},   {2, 0, false, false, false}, {2, 1, false, true, true},
            {1, 1, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.all) + "/" + std::to_string(c.dev));
        EXPECT_EQ(foreignReplyPasses(effectiveRpFilter(c.all, c.dev), {c.routeHere, c.anyRoute}),
                  c.passes);
    }
}

TEST(DoctorRules, CleanHostHasNoFindings) {
    EXPECT_TRUE(diagnose(cleanHost()).empty());
}

TEST(DoctorRules, EachCauseGivesItsFindingAndFix) {
    struct Case {
        const char* name;
        void (*plant)(HostFacts&);
        Severity severity;
        std::string text; // part of the finding's text
        std::string fix;  // part of its fix
        size_t count = 1; // findings in all
    };
    const Case cases[] = {
            {"strict rp_filter, default route elsewhere",
             [](HostFacts& f) {
                 f.rpFilterAll = 1;
                 f.defaultRouteDevices = {"eth1"};
             },
             Severity::Failure, "strict reverse-path filtering (rp_filter 1) drops",
             "sysctl -w net.ipv4.conf.all.rp_filter=2 net.ipv4.conf.eth0.rp_filter=2"},
            {"loose rp_filter without any default route", [](HostFacts& f) { f.rpFilter = {2}; },
             Severity::Failure, "loose reverse-path filtering", "rp_filter=0"},
            {"down adapter beside a usable one",
             [](HostFacts& f) {
                 f.adapters.push_back(adapter("eth1", "10.8.0.1"));
                 f.adapters.back().up = false;
                 f.rpFilter.push_back(0);
             },
             Severity::Warning, "administratively down", "ip link set dev eth1 up"},
            {"adapter without IPv4",
             [](HostFacts& f) {
                 f.adapters.push_back(adapter("eth1", nullptr));
                 f.rpFilter.push_back(0);
             },
             Severity::Warning, "no IPv4 address", "dev eth1"},
            {"no usable adapter",
             [](HostFacts& f) {
                 f.adapters.clear();
                 f.rpFilter.clear();
             },
             Severity::Failure, "no usable adapter", ""},
            {"small buffers without CAP_NET_ADMIN",
             [](HostFacts& f) {
                 f.rmemMax = 212992;
                 f.capabilities = 1ULL << kCapNetRaw;
             },
             Severity::Warning, "net.core.rmem_max is 212992 bytes",
             "sysctl -w net.core.rmem_max=4194304", 2}, // and no CAP_NET_ADMIN
            {"no CAP_NET_ADMIN: the fix is what starting the helper found",
             [](HostFacts& f) {
                 f.capabilities = 1ULL << kCapNetRaw;
                 f.capabilityFix = "sudo adduser $USER corvane, then log in again";
             },
             Severity::Warning, "no CAP_NET_ADMIN", "sudo adduser $USER corvane"},
            // Never setcap on a program: the group is the fix when nothing better is known.
            {"no CAP_NET_RAW", [](HostFacts& f) { f.capabilities = 1ULL << kCapNetAdmin; },
             Severity::Warning, "no CAP_NET_RAW", "sudo adduser $USER corvane"},
            {"firewall drop by rule",
             [](HostFacts& f) {
                 NftPortResult r;
                 r.port = 48711;
                 r.verdict = NftVerdict::Dropped;
                 r.chain = "inet filter input";
                 r.family = "inet";
                 r.table = "filter";
                 r.chainName = "input";
                 r.handle = 11;
                 f.nft.ports.push_back(r);
             },
             Severity::Failure, "drops UDP port 48711 (chain inet filter input rule handle 11)",
             "nft insert rule inet filter input udp dport 48711 accept"},
            {"nft without root", [](HostFacts& f) { f.firewall = FirewallState::NeedsRoot; },
             Severity::Warning, "could not read the firewall rules: needs root", ""},
            {"nft missing", [](HostFacts& f) { f.firewall = FirewallState::NotInstalled; },
             Severity::Info, "nft is not installed", ""},
            {"damaged define.ecf", [](HostFacts& f) { f.ecfIntact = false; }, Severity::Failure,
             "checksum error", "corvane-ecf"},
            {"port held by another program",
             [](HostFacts& f) {
                 PortHolder h;
                 h.port = 48710;
                 h.ownerKnown = true;
                 h.owner = {4242, "python3", "python3.11"};
                 f.holders.push_back(h);
             },
             Severity::Failure, "UDP port 48710 is held by python3.11 (PID 4242)", "kill 4242"},
            {"ports held by the utility itself",
             [](HostFacts& f) {
                 PortHolder h;
                 h.port = 48711;
                 h.ownerKnown = true;
                 h.owner = {77, "corvane-cli", "corvane-cli"};
                 f.holders.push_back(h);
             },
             Severity::Info, "Corvane Utility holds the ports (corvane-cli (PID 77))", ""},
            {"a switch heard from outside the subnets",
             [](HostFacts& f) {
                 f.discovery.adapters.resize(1);
                 f.discovery.adapters[0].adapter = "eth0";
                 f.discovery.adapters[0].foreign = {ip("172.31.0.9")};
             },
             Severity::Info, "switch 172.31.0.9 answered from outside the adapter's subnets", ""},
            {"two switches at one address",
             [](HostFacts& f) {
                 f.discovery.conflicts = {{ConflictKind::AddressOfTwoMacs,
                                           {"02c0f2000043", "02c0f2000099"},
                                           {"10.9.0.43"}}};
             },
             Severity::Warning, "02c0f2000043 and 02c0f2000099 answer at one address: 10.9.0.43",
             "corvane-cli set 02c0f2000099 ip=ADDRESS"},
            {"a switch with this computer's address",
             [](HostFacts& f) {
                 f.discovery.conflicts = {
                         {ConflictKind::OwnAddress, {"02c0f2000077"}, {"10.9.0.1"}}};
             },
             Severity::Warning, "answers with an address of this computer: 10.9.0.1",
             "corvane-cli set 02c0f2000077 ip=ADDRESS"},
            {"a copied MAC",
             [](HostFacts& f) {
                 f.discovery.conflicts = {{ConflictKind::MacAtTwoAddresses,
                                           {"02c0f2000043"},
                                           {"10.9.0.43", "10.9.0.44"}}};
             },
             Severity::Warning, "02c0f2000043 answers from 2 addresses", "ip neigh show 10.9.0.44"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostFacts f = cleanHost();
        c.plant(f);
        std::vector<Finding> all = diagnose(f);
        ASSERT_EQ(all.size(), c.count)
                << (all.empty() ? "" : all[0].text + " / " + all.back().text);
        EXPECT_EQ(all[0].severity, c.severity);
        EXPECT_NE(all[0].text.find(c.text), std::string::npos) << all[0].text;
        EXPECT_NE(all[0].fix.find(c.fix), std::string::npos) << all[0].fix;
    }
}

TEST(DoctorRules, TheDiscoveryRunsOnlyWhenItCan) {
    struct Case {
        const char* name;
        void (*plant)(HostFacts&);
        std::string skipped;
    };
    const Case cases[] = {
            {"clean", [](HostFacts&) {}, ""},
            {"the utility holds the ports",
             [](HostFacts& f) {
                 f.holders.resize(1);
                 f.holders[0].ownerKnown = true;
                 f.holders[0].owner = {77, "corvane-utility", "corvane-utility"};
             },
             "Corvane Utility holds the ports (PID 77)"},
            {"damaged define.ecf", [](HostFacts& f) { f.ecfIntact = false; },
             "define.ecf gives no base port"},
            {"no usable adapter", [](HostFacts& f) { f.adapters[0].carrier = false; },
             "no usable adapter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostFacts f = cleanHost();
        c.plant(f);
        EXPECT_EQ(discoverySkipReason(f), c.skipped);
    }
}

TEST(DoctorRules, MoreAddressesThanEventSlotsIsAWarning) {
    HostFacts f = cleanHost();
    for (int i = 2; i <= 25; ++i) {
        f.adapters[0].ipv4.push_back(
                {ip(("10.9.0." + std::to_string(i)).c_str()), ip("255.255.255.0")});
    }
    std::vector<Finding> all = diagnose(f);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].severity, Severity::Warning);
    EXPECT_NE(all[0].text.find("25 IPv4 addresses, but only 24 event slots"), std::string::npos);
}

TEST(DoctorRules, TftpDropWithoutHelperWarnsAndTheHelperClearsIt) {
    HostFacts f = cleanHost();
    NftPortResult r;
    r.port = 64517;
    r.verdict = NftVerdict::Dropped;
    f.nft.ports.push_back(r);
    EXPECT_EQ(withSeverity(diagnose(f), Severity::Warning).size(), 1u);
    f.nft.tftpHelper = true;
    EXPECT_TRUE(withSeverity(diagnose(f), Severity::Warning).empty());
    f.nft.tftpHelper = false;
    f.conntrackHelperSysctl = 1;
    EXPECT_TRUE(withSeverity(diagnose(f), Severity::Warning).empty());
}

TEST(DoctorRules, FixesQuoteOutsideNames) {
    EXPECT_EQ(shellWord("eth0"), "eth0");
    EXPECT_EQ(shellWord("my table;rm -rf /"), "'my table;rm -rf /'");
    EXPECT_EQ(shellWord("it's"), "'it'\\''s'");
    EXPECT_EQ(shellWord(""), "''");
    HostFacts f = cleanHost();
    f.adapters[0].name = "eth0.100";
    f.rpFilterAll = 1;
    std::vector<Finding> all = diagnose(f);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].fix,
              "sysctl -w net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.eth0/100.rp_filter=0");
}

TEST(DoctorRules, PortsAndSubnets) {
    EXPECT_EQ(utilityPorts(65530),
              (std::vector<uint16_t>{65530, 65531, 65532, 65533, 65534, 65535, 0, 1, 64517}));
    EXPECT_EQ(replyPorts(48710), (std::vector<uint16_t>{48710, 48711, 48716}));
    HostAdapter a = adapter("eth0", "192.168.50.1");
    EXPECT_TRUE(inAdapterSubnets(a, ip("192.168.50.77")));
    EXPECT_FALSE(inAdapterSubnets(a, ip("172.31.0.9")));
    EXPECT_EQ(cidrText(ip("10.9.0.1"), ip("255.255.0.0")), "10.9.0.1/16");
}

} // namespace
