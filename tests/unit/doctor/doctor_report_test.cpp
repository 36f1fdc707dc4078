// The doctor's report from fixed facts: the text lines and the JSON keys
// that scripts read stay as they are, and every drop reason reaches both
// writers, including one the text writer was never told of.

#include "doctor/doctor_report.h"
#include "doctor/report_writers.h"

#include "fake_socket_api.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace corvane;
using nlohmann::json;
using test::ip;

namespace {

HostAdapter adapterOf(const char* name, int index, uint8_t last, bool up) {
    HostAdapter a;
    a.name = name;
    a.index = index;
    a.up = a.carrier = up;
    const uint8_t mac[6] = {0x02, 0x00, 0x0a, 0x09, 0x00, last};
    std::copy(mac, mac + 6, a.mac);
    return a;
}

NftPortResult portVerdict(uint16_t port, NftVerdict v, const char* chain, long handle) {
    NftPortResult r;
    r.port = port;
    r.verdict = v;
    r.chain = chain;
    r.handle = handle;
    return r;
}

// Three workstations that between them reach every line of the report.
// Two adapters, a firewall that drops, held ports, a discovery with replies.
Diagnosis busy() {
    Diagnosis d;
    HostFacts& f = d.facts;
    f.adapters = {adapterOf("eth0", 2, 1, true), adapterOf("eth1", 3, 2, false)};
    f.adapters[0].ipv4 = {{ip("10.9.0.1"), ip("255.255.255.0")},
                          {ip("10.9.1.1"), ip("255.255.0.0")}};
    f.rpFilterAll = 1;
    f.rpFilter = {0, 2};
    f.ecfRead = f.ecfIntact = true;
    f.settings.protocolId = 0x4356414e;
    f.settings.basePort = 48710;
    std::snprintf(f.settings.groupText, sizeof f.settings.groupText, "%s", "239.192.100.200");
    f.firewall = FirewallState::Read;
    f.nft.ports = {portVerdict(48710, NftVerdict::Accepted, "", -1),
                   portVerdict(48711, NftVerdict::Dropped, "inet filter input", 7),
                   portVerdict(48716, NftVerdict::CannotTell, "inet filter input", 9),
                   portVerdict(64517, NftVerdict::Dropped, "inet filter input", -1),
                   portVerdict(48712, NftVerdict::Dropped, "inet filter output", 3)};
    f.nft.ports.back().outbound = true;
    f.nft.ports.back().adapter = "eth1";
    f.legacyFirewall = FirewallState::Read;
    f.legacy.ports = {portVerdict(48711, NftVerdict::Dropped, "ip filter INPUT", 2)};
    f.rmemMax = 212992;
    f.capabilities = 1ULL << kCapNetRaw;
    f.holders.resize(2);
    f.holders[0].port = 48710;
    f.holders[0].ownerKnown = true;
    f.holders[0].owner = {4242, "corvane-cli", "corvane-cli"};
    f.holders[0].address = "::";
    f.holders[1].port = 48711; // another user's process
    f.discovery.ran = true;
    f.discovery.adapters.resize(2);
    AdapterReplies& eth0 = f.discovery.adapters[0];
    eth0.adapter = "eth0";
    eth0.replies[0] = 64;
    eth0.replies[1] = eth0.replies[2] = 2;
    eth0.dropped[1] = 4;
    eth0.dropped[2] = 1;
    eth0.foreign = {ip("172.31.0.9"), ip("172.31.0.10")};
    f.discovery.adapters[1].adapter = "10.7.0.1"; // an address of no adapter
    f.discovery.adapters[1].replies[0] = 1;
    f.discovery.otherProtocol = {{ip("10.9.0.13"), 0x12345678, 2}};
    d.findings = {{Severity::Failure, "eth0", "strict filtering", "sysctl -w x=0"},
                  {Severity::Warning, "firewall", "could not read", ""},
                  {Severity::Info, "ports", "a note", ""}};
    d.exitCode = 1;
    return d;
}

// Nothing readable: no adapter, no define.ecf, nft needs root.
Diagnosis quiet() {
    Diagnosis d;
    d.facts.firewall = FirewallState::NeedsRoot;
    d.facts.discovery.skipped = "define.ecf gives no base port";
    return d;
}

// A damaged define.ecf, no nft, and a discovery that heard nothing.
Diagnosis damaged() {
    Diagnosis d;
    d.facts.adapters = {adapterOf("eth0", 2, 1, true)};
    d.facts.rpFilter = {0};
    d.facts.ecfRead = true;
    d.facts.firewall = FirewallState::NotInstalled;
    d.facts.discovery.ran = true;
    return d;
}

TEST(DoctorReport, TextLinesStayAsScriptsReadThem) {
    struct {
        const char* name;
        Diagnosis diagnosis;
        const char* text;
    } cases[] = {
            {"busy", busy(), R"(Adapters
  eth0 (index 2): up, carrier, MAC 02:00:0a:09:00:01, 10.9.0.1/24 10.9.1.1/16, rp_filter 1
  eth1 (index 3): down, no carrier, MAC 02:00:0a:09:00:02, no IPv4, rp_filter 2
Settings
  define.ecf intact: protocol identifier 4356414e, base port 48710 (ports 48710-48717 and 64517), group 239.192.100.200
Firewall
  nftables rules read: UDP 48710 accepted, UDP 48711 dropped, UDP 48716 cannot tell, UDP 64517 dropped, UDP 48712 out dropped on eth1
  iptables-legacy rules read: UDP 48711 dropped
Ports
  48710 held by corvane-cli (PID 4242) on ::
  48711 held by another program
Discovery
  eth0: replies unicast 64, broadcast 2, multicast 2; dropped other_protocol 0, product_filter 4, own_address 1
  eth0: answered from outside its subnets: 172.31.0.9 172.31.0.10
  10.7.0.1: replies unicast 1, broadcast 0, multicast 0; dropped other_protocol 0, product_filter 0, own_address 0
  10.9.0.13 answered with protocol identifier 12345678 (2 datagrams dropped)
Findings
  FAIL eth0: strict filtering
       fix: sysctl -w x=0
  WARN firewall: could not read
  note ports: a note
)"},
            {"quiet", quiet(), R"(Adapters
Settings
  define.ecf missing
Firewall
  nftables rules needs root
Ports
  free
Discovery
  skipped: define.ecf gives no base port
Findings
  none
)"},
            {"damaged", damaged(), R"(Adapters
  eth0 (index 2): up, carrier, MAC 02:00:0a:09:00:01, no IPv4, rp_filter 0
Settings
  define.ecf damaged
Firewall
  nftables rules not installed
Ports
  free
Discovery
  no datagram arrived
Findings
  none
)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reportText(buildReport(c.diagnosis)), c.text);
    }
}

TEST(DoctorReport, JsonKeysAndValuesStayAsScriptsReadThem) {
    struct {
        const char* name;
        Diagnosis diagnosis;
        const char* json;
    } cases[] = {
            {"busy", busy(), R"({
  "adapters": [
    {
      "carrier": true,
      "index": 2,
      "ipv4": [
        {"address": "10.9.0.1", "mask": "255.255.255.0", "prefix": 24},
        {"address": "10.9.1.1", "mask": "255.255.0.0", "prefix": 16}
      ],
      "mac": "02:00:0a:09:00:01",
      "name": "eth0",
      "rp_filter": 1,
      "up": true
    },
    {
      "carrier": false,
      "index": 3,
      "ipv4": [],
      "mac": "02:00:0a:09:00:02",
      "name": "eth1",
      "rp_filter": 2,
      "up": false
    }
  ],
  "capabilities": {"net_admin": false, "net_raw": true},
  "discovery": {
    "adapters": [
      {
        "adapter": "eth0",
        "dropped": {"other_protocol": 0, "own_address": 1, "product_filter": 4},
        "foreign_subnet": ["172.31.0.9", "172.31.0.10"],
        "replies": {"broadcast": 2, "multicast": 2, "unicast": 64}
      },
      {
        "adapter": "10.7.0.1",
        "dropped": {"other_protocol": 0, "own_address": 0, "product_filter": 0},
        "foreign_subnet": [],
        "replies": {"broadcast": 0, "multicast": 0, "unicast": 1}
      }
    ],
    "other_protocol": [{"datagrams": 2, "protocol_id": "12345678", "sender": "10.9.0.13"}],
    "ran": true,
    "skipped": null
  },
  "exit_code": 1,
  "findings": [
    {
      "fix": "sysctl -w x=0",
      "severity": "failure",
      "subject": "eth0",
      "text": "strict filtering"
    },
    {"fix": "", "severity": "warning", "subject": "firewall", "text": "could not read"},
    {"fix": "", "severity": "info", "subject": "ports", "text": "a note"}
  ],
  "firewall": {
    "legacy": {
      "ports": [{"adapter": "", "chain": "ip filter INPUT", "direction": "in", "handle": 2,
                 "port": 48711, "verdict": "dropped"}],
      "state": "read"
    },
    "ports": [
      {"adapter": "", "chain": "", "direction": "in", "handle": -1, "port": 48710,
       "verdict": "accepted"},
      {"adapter": "", "chain": "inet filter input", "direction": "in", "handle": 7,
       "port": 48711, "verdict": "dropped"},
      {"adapter": "", "chain": "inet filter input", "direction": "in", "handle": 9,
       "port": 48716, "verdict": "cannot tell"},
      {"adapter": "", "chain": "inet filter input", "direction": "in", "handle": -1,
       "port": 64517, "verdict": "dropped"},
      {"adapter": "eth1", "chain": "inet filter output", "direction": "out", "handle": 3,
       "port": 48712, "verdict": "dropped"}
    ],
    "state": "read",
    "tftp_helper": false
  },
  "ports_held": [
    {"address": "::", "pid": 4242, "port": 48710, "program": "corvane-cli", "utility": true},
    {"address": "", "pid": null, "port": 48711, "program": null, "utility": false}
  ],
  "receive_buffer": {"needed": 589824, "rmem_max": 212992},
  "settings": {
    "base_port": 48710,
    "group": "239.192.100.200",
    "intact": true,
    "ports": [48710, 48711, 48712, 48713, 48714, 48715, 48716, 48717, 64517],
    "protocol_id": "4356414e",
    "read": true
  }
})"},
            {"quiet", quiet(), R"({
  "adapters": [],
  "capabilities": {"net_admin": false, "net_raw": false},
  "discovery": {"adapters": [], "other_protocol": [], "ran": false,
                "skipped": "define.ecf gives no base port"},
  "exit_code": 0,
  "findings": [],
  "firewall": {"legacy": {"ports": [], "state": "not installed"}, "ports": [],
               "state": "needs root", "tftp_helper": false},
  "ports_held": [],
  "receive_buffer": {"needed": 589824, "rmem_max": -1},
  "settings": {"intact": false, "read": false}
})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two blanks of indent and sorted keys, byte for byte.
        EXPECT_EQ(reportJson(buildReport(c.diagnosis)), json::parse(c.json).dump(2) + "\n");
    }
}

TEST(DoctorReport, EveryDropReasonReachesBothWriters) {
    Diagnosis d = busy();
    for (int i = 0; i < kDropReasonCount; ++i) {
        d.facts.discovery.adapters[0].dropped[i] = 10 + i;
    }
    DoctorReport report = buildReport(d);
    const std::string text = reportText(report);
    const json all = json::parse(reportJson(report));
    for (int i = 0; i < kDropReasonCount; ++i) {
        const std::string name = dropReasonName(static_cast<DropReason>(i));
        SCOPED_TRACE(name);
        EXPECT_NE(text.find(name + " " + std::to_string(10 + i)), std::string::npos) << text;
        EXPECT_EQ(all["discovery"]["adapters"][0]["dropped"][name], 10 + i);
    }
    // A reason added later is printed by the text writer too, after the others.
    auto discovery = std::find_if(report.parts.begin(), report.parts.end(),
                                  [](const auto& p) { return p.section->key == "discovery"; });
    ASSERT_NE(discovery, report.parts.end());
    ReportValue& eth0 = discovery->value.items[2].items[0];
    ASSERT_EQ(eth0["adapter"].text, "eth0");
    eth0.items[2].set("later_reason", numberValue(7));
    EXPECT_NE(reportText(report).find("own_address " + std::to_string(10 + kDropReasonCount - 1) +
                                      ", later_reason 7\n"),
              std::string::npos);
    EXPECT_EQ(
            json::parse(reportJson(report))["discovery"]["adapters"][0]["dropped"]["later_reason"],
            7);
}

TEST(DoctorReport, JsonWritesBytesThatAreNotUtf8AsReplacementCharacters) {
    // Any process may name itself so and hold one of the utility's ports.
    Diagnosis d = busy();
    d.facts.holders[0].owner.name = "bad\xff\xfe";
    std::string out;
    ASSERT_NO_THROW(out = reportJson(buildReport(d)));
    EXPECT_EQ(json::parse(out)["ports_held"][0]["program"], "bad\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
