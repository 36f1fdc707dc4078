#include "doctor/doctor_rules.h"

#include "fake_socket_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
             "sysctl -w net.ipv4.conf.eth0.rp_filter=2 && printf '%s\\n' "
             "net.ipv4.conf.eth0.rp_filter=2 >> /etc/sysctl.d/60-corvane.conf"},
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
                 f.capabilityFix = "sudo apt install --reinstall corvane-utility";
             },
             Severity::Warning, "no CAP_NET_ADMIN", "sudo apt install --reinstall corvane-utility"},
            // Never setcap on a program: the group is the fix when nothing better is known.
            {"no CAP_NET_RAW", [](HostFacts& f) { f.capabilities = 1ULL << kCapNetAdmin; },
             Severity::Warning, "no CAP_NET_RAW",
             "sudo adduser \"$USER\" corvane && sg corvane -c 'corvane-cli doctor'"},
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
            {"damaged define.ecf: the packaged one is copied over it",
             [](HostFacts& f) {
                 f.ecfIntact = false;
                 f.ecfPath = "/home/o p/cfg/define.ecf";
                 f.packagedEcf = "/usr/share/corvane-utility/define.ecf";
                 f.packagedIntact = true;
             },
             Severity::Failure, "checksum error",
             "cp /usr/share/corvane-utility/define.ecf '/home/o p/cfg/define.ecf'"},
            {"a base port whose ports wrap past 65535",
             [](HostFacts& f) { f.settings.basePort = 0xfffa; }, Severity::Warning,
             "base port 65530 is so high that P+7 wraps past 65535: the utility's ports are "
             "65530-65535 and 0-1",
             ""},
            {"another base port than the packaged define.ecf's",
             [](HostFacts& f) {
                 f.packagedEcf = "/usr/share/corvane-utility/define.ecf";
                 f.packagedIntact = true;
                 f.packagedSettings = f.settings;
                 f.packagedSettings.basePort = 48720;
                 f.ecfPath = "/c/define.ecf";
             },
             Severity::Warning, "its base port 48710 is not the packaged 48720",
             "cp /usr/share/corvane-utility/define.ecf /c/define.ecf"},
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

// A discovery on eth0 that heard n replies by unicast.
void heard(HostFacts& f, const char* adapterName, long n) {
    f.discovery.ran = true;
    f.discovery.adapters.emplace_back();
    f.discovery.adapters.back().adapter = adapterName;
    f.discovery.adapters.back().replies[0] = n;
}

std::string texts(const std::vector<Finding>& all) {
    std::string out;
    for (const Finding& x : all) {
        out += std::string(severityName(x.severity)) + " " + x.subject + ": " + x.text +
               " | fix: " + x.fix + "\n";
    }
    return out;
}

// The discovery's own evidence outweighs the other checks: silence is a
// failure naming the likeliest cause, another protocol identifier and a
// silent adapter beside a heard one are named.
TEST(DoctorRules, TheDoctorBelievesItsDiscovery) {
    struct Case {
        const char* name;
        void (*plant)(HostFacts&);
        const char* expected; // a line of texts(diagnose(f))
    };
    const Case cases[] = {
            {"replies: no verdict", [](HostFacts& f) { heard(f, "eth0", 3); }, nullptr},
            {"silence on a clean host", [](HostFacts& f) { f.discovery.ran = true; },
             "failure discovery: no switch answered the discovery; most likely cause: network: "
             "no switch on the adapters' networks"},
            {"silence behind a prerouting drop",
             [](HostFacts& f) {
                 f.discovery.ran = true;
                 NftPortResult r;
                 r.port = 48710;
                 r.verdict = NftVerdict::Dropped;
                 r.chain = "ip raw pre";
                 r.family = "ip";
                 r.table = "raw";
                 r.chainName = "pre";
                 r.handle = 2;
                 f.nft.ports.push_back(r);
             },
             "failure discovery: no switch answered the discovery; most likely cause: firewall: "
             "drops UDP port 48710 (chain ip raw pre rule handle 2) | fix: nft insert rule ip "
             "raw pre udp dport 48710 accept"},
            {"silence behind a firewall the walk cannot judge",
             [](HostFacts& f) {
                 f.discovery.ran = true;
                 NftPortResult r;
                 r.port = 48711;
                 r.verdict = NftVerdict::CannotTell;
                 r.chain = "inet t in";
                 r.handle = 5;
                 f.nft.ports.push_back(r);
             },
             "most likely cause: firewall: the firewall may drop UDP port 48711 (chain inet t "
             "in rule handle 5)"},
            {"only replies the product filter drops",
             [](HostFacts& f) {
                 heard(f, "eth0", 0);
                 f.discovery.adapters[0].dropped[static_cast<int>(DropReason::ProductFilter)] = 3;
             },
             "most likely cause: define.ecf: its product filter dropped the 3 replies that came"},
            {"replies in another protocol family",
             [](HostFacts& f) {
                 f.settings.protocolId = 0x4356414e;
                 f.discovery.ran = true;
                 f.discovery.otherProtocol = {{ip("10.9.0.13"), 0x12345678, 2},
                                              {ip("10.9.0.14"), 0x12345678, 1}};
             },
             "warning define.ecf: 3 replies from 10.9.0.13, 10.9.0.14 carry protocol identifier "
             "12345678, define.ecf has 4356414e: the utility drops them"},
            {"the same, as the cause of the silence",
             [](HostFacts& f) {
                 f.discovery.ran = true;
                 f.discovery.otherProtocol = {{ip("10.9.0.13"), 0x12345678, 2}};
             },
             "failure discovery: no switch answered the discovery; most likely cause: "
             "define.ecf: 2 replies from 10.9.0.13"},
            {"an adapter that heard nothing beside one in its subnet",
             [](HostFacts& f) {
                 f.adapters.push_back(adapter("eth1", "10.9.0.2"));
                 f.rpFilter.push_back(0);
                 heard(f, "eth0", 4);
             },
             "warning eth1: got no reply while eth0, in the same subnet 10.9.0.0/24, got 4: the "
             "replies come in through eth0"},
            {"a discovery that could not start",
             [](HostFacts& f) {
                 f.discovery.couldNotStart = true;
                 f.discovery.skipped = "the utility could not start (see the messages above)";
             },
             "failure discovery: the discovery could not start (the utility could not start (see "
             "the messages above)); most likely cause: corvane-cli: its own message above"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostFacts f = cleanHost();
        c.plant(f);
        const std::string all = texts(diagnose(f));
        if (c.expected == nullptr) {
            EXPECT_EQ(all, "");
        } else {
            EXPECT_NE(all.find(c.expected), std::string::npos) << all;
        }
    }
}

// Who holds a port matters only when the utility's own bind fails: a
// holder with address reuse or on 127.0.0.1 leaves it free.
TEST(DoctorRules, PortsFailOnlyWhenTheBindFails) {
    HostFacts f = cleanHost();
    PortHolder h;
    h.port = 48711;
    h.address = "127.0.0.1";
    h.ownerKnown = true;
    h.owner = {4242, "python3", "python3.11"};
    f.holders = {h};
    f.bindsTried = true;
    f.binds = {{ip("10.9.0.1"), 48711, 0}, {0, 48710, 0}};
    std::vector<Finding> all = diagnose(f);
    ASSERT_EQ(all.size(), 1u) << texts(all);
    EXPECT_EQ(all[0].severity, Severity::Info);
    EXPECT_EQ(all[0].text, "UDP port 48711 is also bound by python3.11 (PID 4242) on 127.0.0.1; "
                           "the utility's binds succeed beside it");
    EXPECT_EQ(discoverySkipReason(f), "");

    f.holders[0].address = "::";
    f.binds[0].error = EADDRINUSE;
    all = diagnose(f);
    ASSERT_EQ(all.size(), 1u) << texts(all);
    EXPECT_EQ(all[0].severity, Severity::Failure);
    EXPECT_EQ(all[0].text,
              "UDP port 48711 is held by python3.11 (PID 4242) on ::: the utility cannot open its "
              "sockets (bind of 10.9.0.1:48711: Address already in use)");
    EXPECT_EQ(all[0].fix, "kill 4242");
    EXPECT_EQ(discoverySkipReason(f),
              "the utility cannot bind UDP 10.9.0.1:48711: Address already in use");

    // A failed bind nobody visibly holds: a port below 1024, another user's socket.
    f.holders.clear();
    f.binds[0].error = EACCES;
    all = diagnose(f);
    ASSERT_EQ(all.size(), 1u) << texts(all);
    EXPECT_EQ(all[0].text, "the utility cannot bind UDP 10.9.0.1:48711: Permission denied");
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
    f.rpFilter = {2};
    std::vector<Finding> all = diagnose(f);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].fix,
              "sysctl -w net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.eth0/100.rp_filter=0 && "
              "printf '%s\\n' net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.eth0/100.rp_filter=0 "
              ">> /etc/sysctl.d/60-corvane.conf");
}

// The kernel filters with the larger of "all" and the adapter's value: a
// fix lowers "all" only when it must, and then keeps every other adapter
// where it was.
TEST(DoctorRules, ReversePathFixesChangeOnlyWhatMustChange) {
    struct {
        const char* name;
        long all;
        std::vector<long> own; // eth0, eth1, eth2
        const char* settings;
    } cases[] = {
            {"all strict: lowered, the others keep 1",
             1,
             {0, 0, 2},
             "net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.eth1.rp_filter=1"},
            {"the adapter's own value alone", 0, {1, 0, 1}, "net.ipv4.conf.eth0.rp_filter=0"},
            {"both",
             2,
             {2, 1, 0},
             "net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.eth1.rp_filter=2 "
             "net.ipv4.conf.eth2.rp_filter=2 net.ipv4.conf.eth0.rp_filter=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFacts f = cleanHost();
        f.adapters.push_back(adapter("eth1", nullptr));
        f.adapters.push_back(adapter("eth2", nullptr));
        f.rpFilterAll = c.all;
        f.rpFilter = c.own;
        const std::vector<Finding> all = diagnose(f);
        const auto rp = std::find_if(all.begin(), all.end(), [](const Finding& x) {
            return x.subject == "eth0" && x.text.find("reverse-path") != std::string::npos;
        });
        ASSERT_NE(rp, all.end()) << texts(all);
        EXPECT_EQ(rp->fix, "sysctl -w " + std::string(c.settings) + " && printf '%s\\n' " +
                                   c.settings + " >> /etc/sysctl.d/60-corvane.conf");
    }
}

// A drop is opened where it happened, through the front end that wrote the
// rules, and on its adapter only.
TEST(DoctorRules, FirewallFixesFitTheHost) {
    struct {
        const char* name;
        bool legacy, ufw, firewalld, outbound;
        const char* table;
        const char* chain;
        const char* adapter;
        const char* fix;
    } cases[] = {
            {"nft", false, false, false, false, "filter", "input", "eth0",
             "nft insert rule inet filter input iifname eth0 udp dport 48711 accept"},
            {"nft, an odd adapter name", false, false, false, false, "filter", "input", "br-x;1",
             "nft insert rule inet filter input iifname '\"br-x;1\"' udp dport 48711 accept"},
            {"nft, the requests", false, false, false, true, "filter", "output", "eth0",
             "nft insert rule inet filter output oifname eth0 udp dport 48711 accept"},
            {"ufw", false, true, false, false, "filter", "INPUT", "eth0",
             "ufw allow in on eth0 to any port 48711 proto udp"},
            {"ufw on the legacy tables", true, true, false, false, "filter",
             "ufw-skip-to-policy-input", "eth0",
             "ufw allow in on eth0 to any port 48711 proto udp"},
            {"firewalld", false, false, true, false, "firewalld", "filter_INPUT", "eth0",
             "firewall-cmd --permanent --zone=\"$(firewall-cmd --get-zone-of-interface=eth0)\" "
             "--add-port=48711/udp && firewall-cmd --reload"},
            {"iptables-legacy", true, false, false, false, "filter", "INPUT", "eth0",
             "iptables-legacy -t filter -I INPUT -i eth0 -p udp --dport 48711 -j ACCEPT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFacts f = cleanHost();
        NftReport& walk = c.legacy ? f.legacy : f.nft;
        f.legacyFirewall = FirewallState::Read;
        walk.ufw = c.ufw;
        walk.firewalld = c.firewalld;
        NftPortResult r;
        r.port = 48711;
        r.verdict = NftVerdict::Dropped;
        r.outbound = c.outbound;
        r.adapter = c.adapter;
        r.family = c.legacy ? "ip" : "inet";
        r.table = c.table;
        r.chainName = c.chain;
        r.chain = r.family + " " + r.table + " " + r.chainName;
        walk.ports.push_back(r);
        std::vector<Finding> all = diagnose(f);
        ASSERT_EQ(all.size(), 1u) << texts(all);
        EXPECT_EQ(all[0].fix, c.fix);
    }
}

// Root's own helper holds everything; what a user would get is shown too,
// labelled.
TEST(DoctorRules, RootSeesWhatAUserWouldGet) {
    HostFacts f = cleanHost();
    f.root = true;
    f.rmemMax = 212992;
    f.userCapabilities = 0;
    f.capabilityFix = "sudo apt install --reinstall corvane-utility";
    std::vector<Finding> all = diagnose(f);
    ASSERT_EQ(all.size(), 3u) << texts(all);
    for (const Finding& x : all) {
        EXPECT_EQ(x.text.rfind("for non-root users: ", 0), 0u) << x.text;
        EXPECT_EQ(x.severity, Severity::Warning);
    }
    f.userCapabilities = (1ULL << kCapNetAdmin) | (1ULL << kCapNetRaw);
    EXPECT_EQ(texts(diagnose(f)), "");
}

TEST(DoctorRules, TheCapabilityFixJoinsTheGroupOrReinstalls) {
    HelperStartFacts missing;
    EXPECT_EQ(capabilityFix(missing, "corvane-cli", false), "sudo apt install corvane-utility");
    HelperStartFacts refused;
    refused.path = "/usr/libexec/corvane-utility/corvane-net-helper";
    refused.startError = EACCES;
    refused.group = "corvane";
    EXPECT_EQ(capabilityFix(refused, "corvane-cli", false),
              "sudo adduser \"$USER\" corvane && sg corvane -c 'corvane-cli doctor'");
    EXPECT_EQ(capabilityFix(refused, "corvane-utility", false),
              "sudo adduser \"$USER\" corvane && sg corvane -c corvane-utility");
    HelperStartFacts bare = refused;
    bare.startError = 0;
    bare.memberOfGroup = true;
    EXPECT_EQ(capabilityFix(bare, "corvane-cli", false),
              "sudo apt install --reinstall corvane-utility");
    EXPECT_EQ(capabilityFix(bare, "corvane-cli", true),
              "sudo apt install --reinstall corvane-utility");
}

// Every fix is a command a shell reads as printed.
TEST(DoctorRules, EveryFixParsesInAShell) {
    HostFacts f = cleanHost();
    f.adapters.push_back(adapter("it's", nullptr));
    f.adapters.push_back(adapter("eth2", "10.8.0.1"));
    f.adapters.back().up = false;
    f.adapters.push_back(adapter("eth3", "10.7.0.1"));
    f.adapters.back().carrier = false;
    f.rpFilter = {0, 0, 0, 0};
    f.rpFilterAll = 1;
    f.rmemMax = 1;
    f.capabilities = 0;
    f.ecfRead = false;
    f.ecfPath = "/home/o'p/cfg/define.ecf";
    f.packagedEcf = "/usr/share/corvane-utility/define.ecf";
    f.packagedIntact = true;
    PortHolder h;
    h.port = 48710;
    f.holders = {h};
    NftPortResult tftp;
    tftp.port = 64517;
    tftp.verdict = NftVerdict::Dropped;
    tftp.family = "inet";
    tftp.table = "my table";
    tftp.chainName = "in";
    f.nft.ports = {tftp};
    f.discovery.conflicts = {
            {ConflictKind::MacAtTwoAddresses, {"02c0f2000043"}, {"10.9.0.43", "10.9.0.44"}}};
    f.discovery.ran = true;
    const std::vector<Finding> all = diagnose(f);
    ASSERT_GE(all.size(), 8u);
    for (const Finding& x : all) {
        if (x.fix.empty()) {
            continue;
        }
        SCOPED_TRACE(x.fix);
        const std::string command = "sh -n -c " + shellWord(x.fix) + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
}

TEST(DoctorRules, PortsAndSubnets) {
    EXPECT_EQ(utilityPorts(65530),
              (std::vector<uint16_t>{65530, 65531, 65532, 65533, 65534, 65535, 0, 1, 64517}));
    EXPECT_EQ(replyPorts(48710), (std::vector<uint16_t>{48710, 48711, 48716}));
    EXPECT_EQ(portRangeText(65528), "65528-65535");
    EXPECT_EQ(portRangeText(65529), "65529-65535 and 0-0");
    HostAdapter a = adapter("eth0", "192.168.50.1");
    EXPECT_TRUE(inAdapterSubnets(a, ip("192.168.50.77")));
    EXPECT_FALSE(inAdapterSubnets(a, ip("172.31.0.9")));
    EXPECT_EQ(cidrText(ip("10.9.0.1"), ip("255.255.0.0")), "10.9.0.1/16");
}

} // namespace
