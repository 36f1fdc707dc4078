#include "doctor/doctor_facts.h"

#include "app/settings_file.h"
#include "base/operator.h"
#include "doctor/doctor_rules.h"
#include "protocol/interface_table.h"

#include <unistd.h>

#include <algorithm>

namespace corvane {

namespace {

// define.ecf is read quietly: the diagnosis reports its faults itself.
class SilentOperator : public Operator {
public:
    int showMessageBox(const std::string&, const std::string&, int) override { return 1; }
};

long sysctlOr(const std::string& path, long fallback) {
    return readProcSysInt(path).value_or(fallback);
}

void readSettingsFile(const std::string& folder, HostFacts& f) {
    std::string bytes;
    f.ecfRead = readTextFile(folder + "/" + kEcfFileName, bytes, kEcfMaxFileSize);
    if (!f.ecfRead) {
        return;
    }
    f.ecfIntact = bytes.size() >= 2 && bytes.size() <= kEcfMaxFileSize && ecfIntact(bytes);
    if (!f.ecfIntact) {
        return;
    }
    std::string plain = decodeEcfText(std::string_view(bytes).substr(0, bytes.size() - 2));
    f.ecfFault = checkSettingsText(plain);
    SilentOperator quiet;
    readSettingsFromBytes(bytes, f.settings, quiet);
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

} // namespace

void readFirewall(const std::vector<uint16_t>& ports, HostFacts& f) {
    ProgramResult r;
    // An ordinary user's PATH often lacks the sbin folders; nft found there
    // and refused is a firewall that needs root to read, not a missing one.
    int started = -1;
    for (const char* nft : {"nft", "/usr/sbin/nft", "/sbin/nft"}) {
        started = runProgram({nft, "-j", "list", "ruleset"}, r);
        if (started == 0 || !r.notFound) {
            break;
        }
    }
    if (started != 0) {
        f.firewall = r.notFound ? FirewallState::NotInstalled : FirewallState::Unreadable;
        return;
    }
    if (r.exitCode != 0) {
        const bool denied = r.err.find("Operation not permitted") != std::string::npos ||
                            r.err.find("Permission denied") != std::string::npos;
        f.firewall =
                denied || ::geteuid() != 0 ? FirewallState::NeedsRoot : FirewallState::Unreadable;
        f.firewallError = r.err.substr(0, r.err.find('\n'));
        return;
    }
    // An empty ruleset prints nothing on some versions.
    if (r.out.find_first_not_of(" \n") == std::string::npos) {
        r.out = R"({"nftables": []})";
    }
    if (walkNftRuleset(r.out, ports, f.nft) != 0) {
        f.firewall = FirewallState::Unreadable;
        f.firewallError = "nft printed no JSON ruleset";
        return;
    }
    f.firewall = FirewallState::Read;
}

std::vector<PortHolder> portHolders(const std::vector<UdpBinding>& bindings,
                                    const std::vector<uint16_t>& ports) {
    std::vector<PortHolder> out;
    for (const UdpBinding& b : bindings) {
        if (std::find(ports.begin(), ports.end(), b.port) == ports.end()) {
            continue;
        }
        PortHolder h;
        h.port = b.port;
        const std::optional<SocketOwner> owner = findSocketOwner(b.inode);
        h.ownerKnown = owner.has_value();
        h.owner = owner.value_or(SocketOwner{});
        const bool seen = std::any_of(out.begin(), out.end(), [&h](const PortHolder& o) {
            return o.port == h.port && o.ownerKnown == h.ownerKnown && o.owner.pid == h.owner.pid;
        });
        if (!seen) {
            out.push_back(h);
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const PortHolder& a, const PortHolder& b) { return a.port < b.port; });
    return out;
}

std::vector<AdapterReplies> repliesByAdapter(const HostFacts& f,
                                             const std::vector<AddressCounts>& counts) {
    std::vector<AdapterReplies> out;
    for (const AddressCounts& c : counts) {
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

HostFacts gatherHostFacts(const std::string& folder) {
    HostFacts f;
    std::vector<HostAdapter> all;
    readHostAdapters(all);
    for (HostAdapter& a : all) {
        if (!a.loopback) {
            f.rpFilter.push_back(sysctlOr("net/ipv4/conf/" + a.name + "/rp_filter", 0));
            f.adapters.push_back(std::move(a));
        }
    }
    f.rpFilterAll = sysctlOr("net/ipv4/conf/all/rp_filter", 0);
    std::string text;
    if (readTextFile("/proc/net/route", text)) {
        f.defaultRouteDevices = parseDefaultRouteDevices(text);
    }
    f.rmemMax = sysctlOr("net/core/rmem_max", -1);
    if (readTextFile("/proc/self/status", text)) {
        f.capabilities = parseEffectiveCapabilities(text);
    }
    f.conntrackHelperSysctl = sysctlOr("net/netfilter/nf_conntrack_helper", 0);
    readSettingsFile(folder, f);
    // Without a base port (define.ecf unusable) there are no ports to ask about.
    const uint16_t p = f.settings.basePort;
    std::vector<uint16_t> checked;
    if (p != 0) {
        checked = replyPorts(p);
        checked.push_back(kTftpLocalPort);
    }
    readFirewall(checked, f);
    if (p != 0 && readTextFile("/proc/net/udp", text, 16u << 20)) {
        f.holders = portHolders(parseProcNetUdp(text), utilityPorts(p));
    }
    return f;
}

} // namespace corvane
