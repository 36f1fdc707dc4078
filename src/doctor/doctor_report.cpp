#include "doctor/doctor_report.h"

#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

using Lines = std::vector<std::string>;

std::string number(long long n) {
    return std::to_string(n);
}

ReportValue adaptersFact(const Diagnosis& d) {
    const HostFacts& f = d.facts;
    ReportValue list = listValue();
    for (size_t i = 0; i < f.adapters.size(); ++i) {
        const HostAdapter& a = f.adapters[i];
        ReportValue ips = listValue();
        for (const HostAddress& h : a.ipv4) {
            ips.add(recordValue({{"address", textValue(ipText(h.address))},
                                 {"mask", textValue(ipText(h.mask))},
                                 {"prefix", numberValue(prefixLength(h.mask))}}));
        }
        const long rpFilter =
                effectiveRpFilter(f.rpFilterAll, i < f.rpFilter.size() ? f.rpFilter[i] : 0);
        list.add(recordValue({{"name", textValue(a.name)},
                              {"index", numberValue(a.index)},
                              {"up", flagValue(a.up)},
                              {"carrier", flagValue(a.carrier)},
                              {"mac", textValue(macText(a.mac))},
                              {"ipv4", std::move(ips)},
                              {"rp_filter", numberValue(rpFilter)}}));
    }
    return list;
}

void adapterLines(const ReportValue& adapters, Lines& out) {
    for (const ReportValue& a : adapters.items) {
        std::string ips;
        for (const ReportValue& h : a["ipv4"].items) {
            ips += " " + h["address"].text + "/" + number(h["prefix"].number);
        }
        out.push_back(a["name"].text + " (index " + number(a["index"].number) +
                      "): " + (a["up"].flag ? "up" : "down") + ", " +
                      (a["carrier"].flag ? "carrier" : "no carrier") + ", MAC " + a["mac"].text +
                      "," + (ips.empty() ? " no IPv4," : ips + ",") + " rp_filter " +
                      number(a["rp_filter"].number));
    }
}

ReportValue settingsFact(const Diagnosis& d) {
    const HostFacts& f = d.facts;
    ReportValue settings =
            recordValue({{"read", flagValue(f.ecfRead)}, {"intact", flagValue(f.ecfIntact)}});
    if (f.ecfIntact) {
        char id[16];
        std::snprintf(id, sizeof id, "%08x", f.settings.protocolId);
        ReportValue ports = listValue();
        for (uint16_t port : utilityPorts(f.settings.basePort)) {
            ports.add(numberValue(port));
        }
        settings.set("protocol_id", textValue(id));
        settings.set("base_port", numberValue(f.settings.basePort));
        settings.set("ports", std::move(ports));
        settings.set("group", textValue(f.settings.groupText));
    }
    return settings;
}

void settingsLines(const ReportValue& s, Lines& out) {
    if (!s["intact"].flag) {
        out.push_back(std::string("define.ecf ") + (s["read"].flag ? "damaged" : "missing"));
        return;
    }
    const long long p = s["base_port"].number;
    out.push_back("define.ecf intact: protocol identifier " + s["protocol_id"].text +
                  ", base port " + number(p) + " (ports " +
                  portRangeText(static_cast<uint16_t>(p)) + " and 64517), group " +
                  s["group"].text);
}

const char* firewallStateName(FirewallState s) {
    switch (s) {
    case FirewallState::Read:
        return "read";
    case FirewallState::NeedsRoot:
        return "needs root";
    case FirewallState::NotInstalled:
        return "not installed";
    case FirewallState::Unreadable:
        return "unreadable";
    }
    return "";
}

const char* verdictName(NftVerdict v) {
    switch (v) {
    case NftVerdict::Accepted:
        return "accepted";
    case NftVerdict::Dropped:
        return "dropped";
    case NftVerdict::CannotTell:
        return "cannot tell";
    }
    return "";
}

ReportValue portVerdicts(const NftReport& walk) {
    ReportValue ports = listValue();
    for (const NftPortResult& r : walk.ports) {
        ports.add(recordValue({{"port", numberValue(r.port)},
                               {"direction", textValue(r.outbound ? "out" : "in")},
                               {"verdict", textValue(verdictName(r.verdict))},
                               {"adapter", textValue(r.adapter)},
                               {"chain", textValue(r.chain)},
                               {"handle", numberValue(r.handle)}}));
    }
    return ports;
}

ReportValue firewallFact(const Diagnosis& d) {
    const HostFacts& f = d.facts;
    return recordValue(
            {{"state", textValue(firewallStateName(f.firewall))},
             {"ports", portVerdicts(f.nft)},
             {"tftp_helper", flagValue(f.nft.tftpHelper || f.conntrackHelperSysctl == 1)},
             {"legacy", recordValue({{"state", textValue(firewallStateName(f.legacyFirewall))},
                                     {"ports", portVerdicts(f.legacy)}})}});
}

// "nftables rules read: UDP 48710 accepted, UDP 48712 out dropped on eth1"
std::string verdictsLine(const std::string& what, const ReportValue& walk) {
    std::string line = what + " rules " + walk["state"].text;
    const char* sep = ": ";
    for (const ReportValue& p : walk["ports"].items) {
        line += sep + ("UDP " + number(p["port"].number)) +
                (p["direction"].text == "out" ? " out " : " ") + p["verdict"].text +
                (p["adapter"].text.empty() ? "" : " on " + p["adapter"].text);
        sep = ", ";
    }
    return line;
}

void firewallLines(const ReportValue& firewall, Lines& out) {
    out.push_back(verdictsLine("nftables", firewall));
    if (firewall["legacy"]["state"].text != firewallStateName(FirewallState::NotInstalled)) {
        out.push_back(verdictsLine("iptables-legacy", firewall["legacy"]));
    }
}

ReportValue receiveBufferFact(const Diagnosis& d) {
    return recordValue({{"rmem_max", numberValue(d.facts.rmemMax)},
                        {"needed", numberValue(kBurstBufferBytes)}});
}

ReportValue capabilitiesFact(const Diagnosis& d) {
    const uint64_t caps = d.facts.capabilities;
    return recordValue({{"net_raw", flagValue(((caps >> kCapNetRaw) & 1U) != 0)},
                        {"net_admin", flagValue(((caps >> kCapNetAdmin) & 1U) != 0)}});
}

ReportValue portsHeldFact(const Diagnosis& d) {
    ReportValue holders = listValue();
    for (const PortHolder& h : d.facts.holders) {
        holders.add(
                recordValue({{"port", numberValue(h.port)},
                             {"address", textValue(h.address)},
                             {"pid", h.ownerKnown ? numberValue(h.owner.pid) : ReportValue()},
                             {"program", h.ownerKnown ? textValue(h.owner.name) : ReportValue()},
                             {"utility", flagValue(h.ownerKnown && isUtilityProcess(h.owner))}}));
    }
    return holders;
}

void portsHeldLines(const ReportValue& holders, Lines& out) {
    if (holders.items.empty()) {
        out.push_back("free");
    }
    for (const ReportValue& h : holders.items) {
        const bool known = h["pid"].kind != ReportValue::Kind::Null;
        const std::string& address = h["address"].text;
        out.push_back(number(h["port"].number) + " held by " +
                      (known ? h["program"].text + " (PID " + number(h["pid"].number) + ")"
                             : std::string("another program")) +
                      (address.empty() ? "" : " on " + address));
    }
}

ReportValue adapterRepliesValue(const AdapterReplies& r) {
    ReportValue replies = recordValue(), dropped = recordValue(), foreign = listValue();
    for (int i = 0; i < kReplyRouteCount; ++i) {
        replies.set(replyRouteName(static_cast<ReplyRoute>(i)), numberValue(r.replies[i]));
    }
    for (int i = 0; i < kDropReasonCount; ++i) {
        dropped.set(dropReasonName(static_cast<DropReason>(i)), numberValue(r.dropped[i]));
    }
    for (uint32_t s : r.foreign) {
        foreign.add(textValue(ipText(s)));
    }
    return recordValue({{"adapter", textValue(r.adapter)},
                        {"replies", std::move(replies)},
                        {"dropped", std::move(dropped)},
                        {"foreign_subnet", std::move(foreign)}});
}

ReportValue discoveryFact(const Diagnosis& d) {
    const DiscoveryFacts& disc = d.facts.discovery;
    ReportValue adapters = listValue();
    for (const AdapterReplies& r : disc.adapters) {
        adapters.add(adapterRepliesValue(r));
    }
    ReportValue other = listValue();
    for (const OtherProtocolSender& s : disc.otherProtocol) {
        char id[12];
        std::snprintf(id, sizeof id, "%08x", s.protocolId);
        other.add(recordValue({{"sender", textValue(ipText(s.sender))},
                               {"protocol_id", textValue(id)},
                               {"datagrams", numberValue(s.datagrams)}}));
    }
    return recordValue({{"ran", flagValue(disc.ran)},
                        {"skipped", disc.skipped.empty() ? ReportValue() : textValue(disc.skipped)},
                        {"adapters", std::move(adapters)},
                        {"other_protocol", std::move(other)}});
}

// "unicast 64, broadcast 2, multicast 2": every count of a record, in its order.
std::string countsText(const ReportValue& counts) {
    std::string text;
    for (size_t i = 0; i < counts.keys.size(); ++i) {
        text += (i == 0 ? "" : ", ") + counts.keys[i] + " " + number(counts.items[i].number);
    }
    return text;
}

void discoveryLines(const ReportValue& disc, Lines& out) {
    const ReportValue& adapters = disc["adapters"];
    if (!disc["ran"].flag) {
        out.push_back("skipped: " + disc["skipped"].text);
    } else if (adapters.items.empty()) {
        out.push_back("no datagram arrived");
    }
    for (const ReportValue& r : adapters.items) {
        const std::string& name = r["adapter"].text;
        out.push_back(name + ": replies " + countsText(r["replies"]) + "; dropped " +
                      countsText(r["dropped"]));
        if (!r["foreign_subnet"].items.empty()) {
            std::string ips;
            for (const ReportValue& s : r["foreign_subnet"].items) {
                ips += " " + s.text;
            }
            out.push_back(name + ": answered from outside its subnets:" + ips);
        }
    }
    for (const ReportValue& s : disc["other_protocol"].items) {
        out.push_back(s["sender"].text + " answered with protocol identifier " +
                      s["protocol_id"].text + " (" + number(s["datagrams"].number) +
                      " datagrams dropped)");
    }
}

ReportValue findingsFact(const Diagnosis& d) {
    ReportValue list = listValue();
    for (const Finding& x : d.findings) {
        list.add(recordValue({{"severity", textValue(severityName(x.severity))},
                              {"subject", textValue(x.subject)},
                              {"text", textValue(x.text)},
                              {"fix", textValue(x.fix)}}));
    }
    return list;
}

void findingsLines(const ReportValue& findings, Lines& out) {
    if (findings.items.empty()) {
        out.push_back("none");
    }
    for (const ReportValue& x : findings.items) {
        const std::string& severity = x["severity"].text;
        const char* tag = severity == severityName(Severity::Failure)   ? "FAIL"
                          : severity == severityName(Severity::Warning) ? "WARN"
                                                                        : "note";
        out.push_back(std::string(tag) + " " + x["subject"].text + ": " + x["text"].text);
        if (!x["fix"].text.empty()) {
            out.push_back("     fix: " + x["fix"].text);
        }
    }
}

ReportValue exitCodeFact(const Diagnosis& d) {
    return numberValue(d.exitCode);
}

// In the order of --help and of the text; the JSON writer sorts the keys.
const ReportSection kSections[] = {
        {"adapters", "Adapters",
         "name, index, up (administrative state), carrier, MAC [mac],\n"
         "IPv4 addresses with prefix length [ipv4: address, mask,\n"
         "prefix], effective rp_filter (the larger of all and the\n"
         "adapter's value)",
         adaptersFact, adapterLines},
        {"settings", "Settings",
         "define.ecf read and intact, protocol identifier\n"
         "[protocol_id], base port P [base_port], the ports P..P+7\n"
         "and 64517 [ports], the management group [group]",
         settingsFact, settingsLines},
        {"firewall", "Firewall",
         "state: \"read\", \"needs root\", \"not installed\", \"unreadable\";\n"
         "per UDP port P, P+1, P+6 and 64517 (direction \"in\": the\n"
         "prerouting and input chains) and P+2 (\"out\": the output\n"
         "chains) the verdict for a new flow on the worst adapter\n"
         "[ports: port, direction, verdict \"accepted\", \"dropped\" or\n"
         "\"cannot tell\", adapter, chain, handle (-1: the policy)];\n"
         "[tftp_helper] whether TFTP write requests get the helper;\n"
         "the same for the legacy iptables tables [legacy: state, ports]",
         firewallFact, firewallLines},
        {"receive_buffer", "", "rmem_max, and the bytes a burst of 256 replies needs [needed]",
         receiveBufferFact, nullptr},
        {"capabilities", "", "net_raw, net_admin held by this process", capabilitiesFact, nullptr},
        {"ports_held", "Ports",
         "the processes holding P..P+7 or 64517, IPv4 and IPv6 [port,\n"
         "address, pid, program, utility: true when it is Corvane\n"
         "Utility itself]",
         portsHeldFact, portsHeldLines},
        {"discovery", "Discovery",
         "ran, or why it was skipped [skipped]; per adapter [adapters:\n"
         "adapter] the replies by route [replies: unicast, broadcast,\n"
         "multicast], the datagrams dropped by reason [dropped:\n"
         "other_protocol (another protocol identifier), product_filter\n"
         "(a rejected product), own_address (our own broadcasts and\n"
         "multicasts)], the switches that answered from outside the\n"
         "adapter's subnets [foreign_subnet]; the senders of another\n"
         "protocol identifier [other_protocol: sender, protocol_id,\n"
         "datagrams]",
         discoveryFact, discoveryLines},
        {"findings", "Findings",
         "severity (\"failure\", \"warning\", \"info\"; FAIL, WARN, note in\n"
         "text), subject, text, fix (the command to run, may be empty)",
         findingsFact, findingsLines},
        {"exit_code", "", "the exit code", exitCodeFact, nullptr},
};

// Where the descriptions of --help begin.
constexpr size_t kHelpColumn = 24;

} // namespace

DoctorReport buildReport(const Diagnosis& d) {
    DoctorReport report;
    for (const ReportSection& s : kSections) {
        report.parts.push_back({&s, s.fact(d)});
    }
    return report;
}

std::string reportHelp() {
    std::string out =
            "Output, by section (the JSON keys in brackets; --json prints them as one object):\n";
    for (const ReportSection& s : kSections) {
        std::string label = "  ";
        if (!s.title.empty()) {
            label += std::string(s.title) + " ";
        }
        label.append("[").append(s.key).append("]");
        label.resize(std::max(label.size() + 1, kHelpColumn), ' ');
        for (size_t start = 0; start <= s.help.size();) {
            const size_t end = std::min(s.help.find('\n', start), s.help.size());
            out += label + std::string(s.help.substr(start, end - start)) + "\n";
            label.assign(kHelpColumn, ' ');
            start = end + 1;
        }
    }
    return out + "Exit code 1 when a failure was found: no usable adapter, reverse-path filtering "
                 "that\ndrops foreign-subnet replies, a firewall drop of P, P+1, P+6 or P+2 out, "
                 "a failing\nbind of the utility's, a damaged define.ecf, a discovery that heard "
                 "no switch or\ncould not start. Warnings and notes alone give 0.";
}

} // namespace corvane
