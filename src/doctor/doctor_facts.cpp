#include "doctor/doctor_facts.h"

#include "app/settings_file.h"
#include "base/operator.h"
#include "doctor/doctor_rules.h"
#include "doctor/iptables_rules.h"
#include "platform/program_folder.h"
#include "protocol/interface_table.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/xattr.h>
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

// The define.ecf the package installed (share/corvane-utility/), or the
// one in cfg/ beside the programs of a program folder of its own; a damaged
// or foreign define.ecf is mended by copying it.
void readPackagedSettings(HostFacts& f) {
    const std::string programs = programFolder();
    std::string path = installedSettingsFile(programs);
    if (path.empty() && !programs.empty()) {
        path = programs + "/cfg/" + kEcfFileName;
    }
    std::string bytes;
    char here[PATH_MAX], there[PATH_MAX];
    if (path.empty() || !readTextFile(path, bytes, kEcfMaxFileSize)) {
        return;
    }
    // The configuration folder may be the program folder's cfg/ itself.
    if (::realpath(path.c_str(), here) != nullptr &&
        ::realpath(f.ecfPath.c_str(), there) != nullptr && std::string(here) == there) {
        return;
    }
    f.packagedEcf = path;
    f.packagedIntact = bytes.size() >= 2 && ecfIntact(bytes);
    if (f.packagedIntact) {
        SilentOperator quiet;
        readSettingsFromBytes(bytes, f.packagedSettings, quiet);
    }
}

void readSettingsFile(const std::string& folder, HostFacts& f) {
    std::string bytes;
    f.ecfPath = folder + "/" + kEcfFileName;
    readPackagedSettings(f);
    f.ecfRead = readTextFile(f.ecfPath, bytes, kEcfMaxFileSize);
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

namespace {

// An ordinary user's PATH often lacks the sbin folders; a program found
// there and refused is a firewall that needs root to read, not a missing
// one. The argv is fixed: nothing from outside goes into it.
int runSbinProgram(const std::string& name, const std::vector<std::string>& args,
                   ProgramResult& r) {
    int started = -1;
    for (const std::string& path : {name, "/usr/sbin/" + name, "/sbin/" + name}) {
        std::vector<std::string> argv{path};
        argv.insert(argv.end(), args.begin(), args.end());
        started = runProgram(argv, r);
        if (started == 0 || !r.notFound) {
            break;
        }
    }
    return started;
}

// The state of a firewall program that did not print its rules, or Read.
FirewallState programState(int started, const ProgramResult& r, std::string& error) {
    if (started != 0) {
        return r.notFound ? FirewallState::NotInstalled : FirewallState::Unreadable;
    }
    if (r.exitCode == 0) {
        return FirewallState::Read;
    }
    const bool denied = r.err.find("Operation not permitted") != std::string::npos ||
                        r.err.find("Permission denied") != std::string::npos;
    error = r.err.substr(0, r.err.find('\n'));
    return denied || ::geteuid() != 0 ? FirewallState::NeedsRoot : FirewallState::Unreadable;
}

void readNft(const NftQuery& query, HostFacts& f) {
    ProgramResult r;
    const int started = runSbinProgram("nft", {"-j", "list", "ruleset"}, r);
    f.firewall = programState(started, r, f.firewallError);
    if (f.firewall != FirewallState::Read) {
        return;
    }
    // An empty ruleset prints nothing on some versions.
    if (r.out.find_first_not_of(" \n") == std::string::npos) {
        r.out = R"({"nftables": []})";
    }
    if (walkNftRuleset(r.out, query, f.nft) != 0) {
        f.firewall = FirewallState::Unreadable;
        f.firewallError = "nft printed no JSON ruleset";
    }
}

// The legacy tables filter beside nftables when something still loads
// them (older Docker, an image built with iptables-legacy).
void readLegacyIptables(const NftQuery& query, HostFacts& f) {
    ProgramResult r;
    const int started = runSbinProgram("iptables-legacy-save", {}, r);
    f.legacyFirewall = programState(started, r, f.legacyError);
    if (f.legacyFirewall == FirewallState::Read) {
        walkNftRuleset(iptablesSaveAsNftJson(r.out), query, f.legacy);
    }
}

} // namespace

NftQuery firewallQuery(const HostFacts& f) {
    NftQuery q;
    const uint16_t p = f.settings.basePort;
    if (p == 0) {
        return q; // without a base port there are no ports to ask about
    }
    q.basePort = p;
    q.inbound = replyPorts(p);
    q.inbound.push_back(kTftpLocalPort);
    q.outbound = {static_cast<uint16_t>(p + 2)};
    for (const HostAdapter& a : f.adapters) {
        if (a.up && a.carrier && !a.ipv4.empty()) {
            q.adapters.push_back(a.name);
        }
    }
    return q;
}

void readFirewall(const NftQuery& query, HostFacts& f) {
    readNft(query, f);
    readLegacyIptables(query, f);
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
        h.address = b.addressText;
        const std::optional<SocketOwner> owner = findSocketOwner(b.inode);
        h.ownerKnown = owner.has_value();
        h.owner = owner.value_or(SocketOwner{});
        const bool seen = std::any_of(out.begin(), out.end(), [&h](const PortHolder& o) {
            return o.port == h.port && o.address == h.address && o.ownerKnown == h.ownerKnown &&
                   o.owner.pid == h.owner.pid;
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

namespace {

// Who holds the utility's ports (IPv4 and IPv6 sockets), and whether the
// utility's own binds succeed beside them.
void readPortUse(HostFacts& f) {
    const uint16_t p = f.settings.basePort;
    if (p == 0) {
        return;
    }
    std::vector<UdpBinding> bindings;
    std::string text;
    for (const char* path : {"/proc/net/udp", "/proc/net/udp6"}) {
        if (readTextFile(path, text, 16u << 20)) {
            std::vector<UdpBinding> rows = parseProcNetUdp(text);
            bindings.insert(bindings.end(), rows.begin(), rows.end());
        }
    }
    f.holders = portHolders(bindings, utilityPorts(p));
    std::vector<uint32_t> addresses;
    for (const HostAdapter& a : f.adapters) {
        if (a.up) {
            for (const HostAddress& h : a.ipv4) {
                addresses.push_back(h.address);
            }
        }
    }
    f.binds = tryUtilityBinds(addresses, p);
    f.bindsTried = true;
}

} // namespace

std::string capabilityFix(const HelperStartFacts& h, const std::string& program, bool root) {
    if (h.path.empty()) {
        return "sudo apt install corvane-utility";
    }
    // Started and refused for want of the group: joining it is the fix, and
    // sg runs the program with the group without logging in again.
    const bool refused = h.startError == EACCES && !h.memberOfGroup;
    if (refused || (!root && !h.memberOfGroup && !h.ended && h.startError == 0)) {
        const std::string run = program == "corvane-utility" ? program : "corvane-cli doctor";
        return root ? "adduser \"${SUDO_USER:-$USER}\" corvane"
                    : "sudo adduser \"$USER\" corvane && sg corvane -c " + shellWord(run);
    }
    // The package gives the helper's file its capabilities.
    return "sudo apt install --reinstall corvane-utility";
}

uint64_t fileCapabilities(const std::string& path) {
    // struct vfs_cap_data: magic and flags, then the permitted and
    // inheritable words, little-endian; the low permitted word holds the
    // CAP_NET_* bits.
    unsigned char data[24] = {};
    const ssize_t n = ::getxattr(path.c_str(), "security.capability", data, sizeof data);
    if (n < 12) {
        return 0;
    }
    const uint32_t permitted =
            static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
            static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24;
    return permitted & ((1U << kCapNetRaw) | (1U << kCapNetAdmin));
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
    readFirewall(firewallQuery(f), f);
    readPortUse(f);
    return f;
}

} // namespace corvane
