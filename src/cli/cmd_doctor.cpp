#include "cli/cmd_doctor.h"

#include "app/doctor_facts.h"
#include "app/doctor_rules.h"
#include "app/engine/engine.h"
#include "cli/cli_session.h"
#include "platform/net_helper_client.h"
#include "platform/net_helper_protocol.h"
#include "platform/program_folder.h"
#include "protocol/receive_counters.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>

namespace corvane {

namespace {

using nlohmann::json;

struct DiscoveryResult {
    bool ran = false;
    std::string skipped; // why it did not run
    std::vector<AdapterReplies> adapters;
};

const char* kHelpFooter =
        R"(Output, by section (the JSON keys in brackets; --json prints them as one object):
  Adapters [adapters]   name, index, up (administrative state), carrier, MAC [mac],
                        IPv4 addresses with prefix length [ipv4: address, mask,
                        prefix], effective rp_filter (the larger of all and the
                        adapter's value)
  Settings [settings]   define.ecf read and intact, protocol identifier
                        [protocol_id], base port P [base_port], the ports P..P+7
                        and 64517 [ports], the management group [group]
  Firewall [firewall]   state: "read", "needs root", "not installed", "unreadable";
                        per UDP port P, P+1, P+6 and 64517 the verdict of the nftables
                        input chains for a new flow [ports: port, verdict "accepted",
                        "dropped" or "cannot tell", chain, handle (-1: the policy)];
                        [tftp_helper] whether TFTP write requests get the helper
  [receive_buffer]      rmem_max, and the bytes a burst of 256 replies needs [needed]
  [capabilities]        net_raw, net_admin held by this process
  Ports [ports_held]    the processes holding P..P+7 or 64517 [port, pid, program,
                        utility: true when it is Corvane Utility itself]
  Discovery [discovery] ran, or why it was skipped [skipped]; per adapter [adapters:
                        adapter] the replies by route [replies: unicast, broadcast,
                        multicast], the datagrams dropped by reason [dropped:
                        other_protocol (another protocol identifier), product_filter
                        (a rejected product), own_address (our own broadcasts and
                        multicasts)], the switches that answered from outside the
                        adapter's subnets [foreign_subnet]
  Findings [findings]   severity ("failure", "warning", "info"; FAIL, WARN, note in
                        text), subject, text, fix (the command to run, may be empty)
  [exit_code]           the exit code
Exit code 1 when a failure was found: no usable adapter, reverse-path filtering that
drops foreign-subnet replies, a firewall drop of P, P+1 or P+6, a port held by another
program, a damaged define.ecf. Warnings and notes alone give 0.)";

int prefix(uint32_t mask) {
    return __builtin_popcount(mask);
}

long adapterRpFilter(const HostFacts& f, size_t i) {
    return effectiveRpFilter(f.rpFilterAll, i < f.rpFilter.size() ? f.rpFilter[i] : 0);
}

const HostAdapter* adapterOfAddress(const HostFacts& f, uint32_t local) {
    for (const HostAdapter& a : f.adapters) {
        for (const HostAddress& h : a.ipv4) {
            if (h.address == local) {
                return &a;
            }
        }
    }
    return nullptr;
}

std::vector<AdapterReplies> repliesByAdapter(const HostFacts& f, const ReceiveCounters& counters) {
    std::vector<AdapterReplies> out;
    for (const AddressCounts& c : counters.byAddress()) {
        const HostAdapter* a = adapterOfAddress(f, c.localAddress);
        const std::string name = a != nullptr ? a->name : ipText(c.localAddress);
        auto it = std::find_if(out.begin(), out.end(),
                               [&name](const AdapterReplies& r) { return r.adapter == name; });
        if (it == out.end()) {
            out.emplace_back();
            out.back().adapter = name;
            it = out.end() - 1;
        }
        for (int i = 0; i < kReplyRouteCount; ++i) {
            it->replies[i] += c.replies[i];
        }
        for (int i = 0; i < kDropReasonCount; ++i) {
            it->dropped[i] += c.dropped[i];
        }
        for (uint32_t s : c.senders) {
            if (a != nullptr && !inAdapterSubnets(*a, s) &&
                std::find(it->foreign.begin(), it->foreign.end(), s) == it->foreign.end()) {
                it->foreign.push_back(s);
            }
        }
    }
    return out;
}

DiscoveryResult runOneDiscovery(const std::string& folder, const HostFacts& f, double seconds) {
    DiscoveryResult d;
    if (const PortHolder* self = utilityHolder(f.holders)) {
        d.skipped = "Corvane Utility holds the ports (PID " + std::to_string(self->owner.pid) + ")";
        return d;
    }
    if (!f.ecfIntact || f.settings.basePort == 0) {
        d.skipped = "define.ecf gives no base port";
        return d;
    }
    if (usableAdapterCount(f) == 0) {
        d.skipped = "no usable adapter";
        return d;
    }
    CliSession session(folder);
    // The longest poll period: within the discovery's wait no timer tick can
    // declare a switch not alive and write that to the event log.
    if (session.start([](Engine& e) { e.setPollPeriod(300); }) != kExitOk) {
        d.skipped = "the utility could not start (see the messages above)";
        return d;
    }
    session.engine().discover();
    session.run(static_cast<long long>(seconds * 1000));
    d.ran = true;
    d.adapters = repliesByAdapter(f, session.engine().counters());
    return d;
}

json adaptersJson(const HostFacts& f) {
    json list = json::array();
    for (size_t i = 0; i < f.adapters.size(); ++i) {
        const HostAdapter& a = f.adapters[i];
        json ips = json::array();
        for (const HostAddress& h : a.ipv4) {
            ips.push_back({{"address", ipText(h.address)},
                           {"mask", ipText(h.mask)},
                           {"prefix", prefix(h.mask)}});
        }
        list.push_back({{"name", a.name},
                        {"index", a.index},
                        {"up", a.up},
                        {"carrier", a.carrier},
                        {"mac", macText(a.mac)},
                        {"ipv4", ips},
                        {"rp_filter", adapterRpFilter(f, i)}});
    }
    return list;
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

json reportJson(const HostFacts& f, const DiscoveryResult& d, const std::vector<Finding>& findings,
                int exitCode) {
    json ports = json::array();
    for (const NftPortResult& r : f.nft.ports) {
        ports.push_back({{"port", r.port},
                         {"verdict", verdictName(r.verdict)},
                         {"chain", r.chain},
                         {"handle", r.handle}});
    }
    json holders = json::array();
    for (const PortHolder& h : f.holders) {
        holders.push_back({{"port", h.port},
                           {"pid", h.ownerKnown ? json(h.owner.pid) : json(nullptr)},
                           {"program", h.ownerKnown ? json(h.owner.name) : json(nullptr)},
                           {"utility", h.ownerKnown && isUtilityProcess(h.owner)}});
    }
    json discovery = {{"ran", d.ran},
                      {"skipped", d.skipped.empty() ? json(nullptr) : json(d.skipped)}};
    json per = json::array();
    for (const AdapterReplies& r : d.adapters) {
        json replies, dropped, foreign = json::array();
        for (int i = 0; i < kReplyRouteCount; ++i) {
            replies[replyRouteName(static_cast<ReplyRoute>(i))] = r.replies[i];
        }
        for (int i = 0; i < kDropReasonCount; ++i) {
            dropped[dropReasonName(static_cast<DropReason>(i))] = r.dropped[i];
        }
        for (uint32_t s : r.foreign) {
            foreign.push_back(ipText(s));
        }
        per.push_back({{"adapter", r.adapter},
                       {"replies", replies},
                       {"dropped", dropped},
                       {"foreign_subnet", foreign}});
    }
    discovery["adapters"] = per;
    json list = json::array();
    for (const Finding& x : findings) {
        list.push_back({{"severity", severityName(x.severity)},
                        {"subject", x.subject},
                        {"text", x.text},
                        {"fix", x.fix}});
    }
    const uint16_t p = f.settings.basePort;
    json settings = {{"read", f.ecfRead}, {"intact", f.ecfIntact}};
    if (f.ecfIntact) {
        char id[16];
        std::snprintf(id, sizeof id, "%08x", f.settings.protocolId);
        settings["protocol_id"] = id;
        settings["base_port"] = p;
        settings["ports"] = utilityPorts(p);
        settings["group"] = std::string(f.settings.groupText);
    }
    return {{"adapters", adaptersJson(f)},
            {"settings", settings},
            {"firewall",
             {{"state", firewallStateName(f.firewall)},
              {"ports", ports},
              {"tftp_helper", f.nft.tftpHelper || f.conntrackHelperSysctl == 1}}},
            {"receive_buffer", {{"rmem_max", f.rmemMax}, {"needed", kBurstBufferBytes}}},
            {"capabilities",
             {{"net_raw", ((f.capabilities >> kCapNetRaw) & 1U) != 0},
              {"net_admin", ((f.capabilities >> kCapNetAdmin) & 1U) != 0}}},
            {"ports_held", holders},
            {"discovery", discovery},
            {"findings", list},
            {"exit_code", exitCode}};
}

void printText(const HostFacts& f, const DiscoveryResult& d, const std::vector<Finding>& findings) {
    std::printf("Adapters\n");
    for (size_t i = 0; i < f.adapters.size(); ++i) {
        const HostAdapter& a = f.adapters[i];
        std::string ips;
        for (const HostAddress& h : a.ipv4) {
            ips += " " + cidrText(h.address, h.mask);
        }
        std::printf("  %s (index %d): %s, %s, MAC %s,%s rp_filter %ld\n", a.name.c_str(), a.index,
                    a.up ? "up" : "down", a.carrier ? "carrier" : "no carrier",
                    macText(a.mac).c_str(), ips.empty() ? " no IPv4," : (ips + ",").c_str(),
                    adapterRpFilter(f, i));
    }
    std::printf("Settings\n");
    if (f.ecfIntact) {
        const uint16_t p = f.settings.basePort;
        std::printf("  define.ecf intact: protocol identifier %08x, base port %u (ports %u-%u and "
                    "64517), group %s\n",
                    f.settings.protocolId, p, p, static_cast<uint16_t>(p + 7),
                    f.settings.groupText);
    } else {
        std::printf("  define.ecf %s\n", f.ecfRead ? "damaged" : "missing");
    }
    std::printf("Firewall\n  nftables rules %s", firewallStateName(f.firewall));
    const char* sep = ": ";
    for (const NftPortResult& r : f.nft.ports) {
        std::printf("%sUDP %u %s", sep, r.port, verdictName(r.verdict));
        sep = ", ";
    }
    std::printf("\nPorts\n");
    if (f.holders.empty()) {
        std::printf("  free\n");
    }
    for (const PortHolder& h : f.holders) {
        std::printf("  %u held by %s\n", h.port,
                    h.ownerKnown
                            ? (h.owner.name + " (PID " + std::to_string(h.owner.pid) + ")").c_str()
                            : "another program");
    }
    std::printf("Discovery\n");
    if (!d.ran) {
        std::printf("  skipped: %s\n", d.skipped.c_str());
    } else if (d.adapters.empty()) {
        std::printf("  no datagram arrived\n");
    }
    for (const AdapterReplies& r : d.adapters) {
        std::printf("  %s: replies unicast %ld, broadcast %ld, multicast %ld; dropped "
                    "other_protocol %ld, product_filter %ld, own_address %ld\n",
                    r.adapter.c_str(), r.replies[0], r.replies[1], r.replies[2], r.dropped[0],
                    r.dropped[1], r.dropped[2]);
        if (!r.foreign.empty()) {
            std::string ips;
            for (uint32_t s : r.foreign) {
                ips += " " + ipText(s);
            }
            std::printf("  %s: answered from outside its subnets:%s\n", r.adapter.c_str(),
                        ips.c_str());
        }
    }
    std::printf("Findings\n");
    if (findings.empty()) {
        std::printf("  none\n");
    }
    for (const Finding& x : findings) {
        const char* tag = x.severity == Severity::Failure   ? "FAIL"
                          : x.severity == Severity::Warning ? "WARN"
                                                            : "note";
        std::printf("  %s %s: %s\n", tag, x.subject.c_str(), x.text.c_str());
        if (!x.fix.empty()) {
            std::printf("       fix: %s\n", x.fix.c_str());
        }
    }
}

} // namespace

CLI::App* addDoctorCommand(CLI::App& app, DoctorOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "doctor", "Say why switches may not answer this workstation: adapters, reverse-path "
                      "filtering, firewall, buffers, capabilities, define.ecf and ports, then one "
                      "discovery with the replies counted per adapter.");
    sub->add_flag("--json", options.json, "Print one JSON object instead of text");
    sub->add_option("--wait", options.waitSeconds,
                    "Seconds the discovery collects replies (default 3)")
            ->check(CLI::Range(0.0, 60.0));
    sub->footer(kHelpFooter);
    return sub;
}

int runDoctor(const std::string& cfgFolder, const DoctorOptions& options) {
    const std::string folder = cfgFolder.empty() ? configFolder() : cfgFolder;
    const std::string program = programFolder().empty()
                                        ? std::string()
                                        : pathInFolder(programFolder(), "corvane-utility");
    HostFacts facts = gatherHostFacts(folder, program);
    // The program holds no capability of its own; the network helper does.
    const uint8_t helper = netHelperCapabilities();
    facts.capabilities = ((helper & kHelperNetRaw) != 0 ? 1ULL << kCapNetRaw : 0) |
                         ((helper & kHelperNetAdmin) != 0 ? 1ULL << kCapNetAdmin : 0);
    std::vector<Finding> findings = diagnose(facts);
    DiscoveryResult discovery = runOneDiscovery(folder, facts, options.waitSeconds);
    for (const AdapterReplies& r : discovery.adapters) {
        for (uint32_t s : r.foreign) {
            findings.push_back(
                    {Severity::Info,
                     r.adapter,
                     "switch " + ipText(s) + " answered from outside the adapter's subnets",
                     {}});
        }
    }
    const bool failed = std::any_of(findings.begin(), findings.end(), [](const Finding& x) {
        return x.severity == Severity::Failure;
    });
    const int rc = failed ? kExitFailure : kExitOk;
    if (options.json) {
        std::printf("%s\n", reportJson(facts, discovery, findings, rc).dump(2).c_str());
    } else {
        printText(facts, discovery, findings);
    }
    std::fflush(stdout);
    return rc;
}

} // namespace corvane
