#include "doctor/doctor_rules.h"

#include "protocol/interface_table.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

constexpr int kEventSlots = 24;

void add(std::vector<Finding>& out, Severity s, std::string subject, std::string text,
         std::string fix = {}) {
    out.push_back({s, std::move(subject), std::move(text), std::move(fix)});
}

bool hasDefaultRoute(const HostFacts& f, const std::string& name) {
    return std::find(f.defaultRouteDevices.begin(), f.defaultRouteDevices.end(), name) !=
           f.defaultRouteDevices.end();
}

std::string subnetsOf(const HostAdapter& a) {
    std::string s;
    for (const HostAddress& h : a.ipv4) {
        if (!s.empty()) {
            s += ", ";
        }
        s += cidrText(h.address & h.mask, h.mask);
    }
    return s;
}

bool hasCapability(const HostFacts& f, int cap) {
    return (f.capabilities >> cap) & 1U;
}

// sysctl separates the parts of a key with dots, so a dot inside an
// adapter name (a VLAN such as eth0.100) is written as a slash.
std::string sysctlName(std::string name) {
    std::replace(name.begin(), name.end(), '.', '/');
    return name;
}

std::string chainWords(const NftPortResult& r) {
    return shellWord(r.family) + " " + shellWord(r.table) + " " + shellWord(r.chainName);
}

std::string holderName(const PortHolder& h) {
    if (!h.ownerKnown) {
        return "another program (not visible to this user)";
    }
    const std::string& name = h.owner.exe.empty() ? h.owner.name : h.owner.exe;
    return name + " (PID " + std::to_string(h.owner.pid) + ")";
}

} // namespace

const char* severityName(Severity s) {
    switch (s) {
    case Severity::Info:
        return "info";
    case Severity::Warning:
        return "warning";
    case Severity::Failure:
        return "failure";
    }
    return "";
}

long effectiveRpFilter(long all, long adapter) {
    return std::max(all, adapter);
}

bool foreignReplyPasses(long effective, DefaultRoutes routes) {
    if (effective <= 0) {
        return true;
    }
    if (effective == 1) {
        return routes.throughThisAdapter;
    }
    return routes.anywhere;
}

std::vector<uint16_t> utilityPorts(uint16_t p) {
    std::vector<uint16_t> ports;
    for (int i = 0; i < 8; ++i) {
        ports.push_back(static_cast<uint16_t>(p + i));
    }
    ports.push_back(kTftpLocalPort);
    return ports;
}

std::vector<uint16_t> replyPorts(uint16_t p) {
    return {p, static_cast<uint16_t>(p + 1), static_cast<uint16_t>(p + 6)};
}

bool isUtilityProcess(const SocketOwner& o) {
    for (const std::string& n : {o.exe, o.name}) {
        if (n == "corvane-utility" || n == "corvane-cli") {
            return true;
        }
    }
    return false;
}

const PortHolder* utilityHolder(const std::vector<PortHolder>& holders) {
    for (const PortHolder& h : holders) {
        if (h.ownerKnown && isUtilityProcess(h.owner)) {
            return &h;
        }
    }
    return nullptr;
}

int usableAdapterCount(const HostFacts& f) {
    int n = 0;
    for (const HostAdapter& a : f.adapters) {
        n += a.up && a.carrier && !a.ipv4.empty() ? 1 : 0;
    }
    return n;
}

// The rules: each adds the findings of one part of the facts.

namespace {

void adapterFindings(const HostFacts& f, std::vector<Finding>& out) {
    size_t addresses = 0;
    for (const HostAdapter& a : f.adapters) {
        addresses += a.ipv4.size();
        const std::string dev = shellWord(a.name);
        if (!a.up) {
            add(out, Severity::Warning, a.name, "administratively down",
                "ip link set dev " + dev + " up");
        } else if (!a.carrier) {
            add(out, Severity::Warning, a.name, "no carrier (no link to a switch or hub)",
                "connect the cable, or check the port at the other end");
        }
        if (a.ipv4.empty()) {
            add(out, Severity::Warning, a.name,
                "no IPv4 address: the utility cannot reach switches through it",
                "ip address add ADDRESS/PREFIX dev " + dev);
        }
    }
    if (addresses > static_cast<size_t>(kEventSlots)) {
        add(out, Severity::Warning, "adapters",
            std::to_string(addresses) + " IPv4 addresses, but only " + std::to_string(kEventSlots) +
                    " event slots: the addresses after the 24th get no sockets",
            "remove the addresses the utility does not need (ip address del ...)");
    }
    if (usableAdapterCount(f) == 0) {
        add(out, Severity::Failure, "adapters",
            "no usable adapter (up, with carrier and an IPv4 address)",
            "bring an adapter up and give it an IPv4 address in the switches' subnet");
    }
}

void rpFilterFindings(const HostFacts& f, std::vector<Finding>& out) {
    const bool anyDefault = !f.defaultRouteDevices.empty();
    for (size_t i = 0; i < f.adapters.size(); ++i) {
        const HostAdapter& a = f.adapters[i];
        if (a.ipv4.empty() || !a.up) {
            continue;
        }
        const long mode =
                effectiveRpFilter(f.rpFilterAll, i < f.rpFilter.size() ? f.rpFilter[i] : 0);
        if (foreignReplyPasses(mode, {hasDefaultRoute(f, a.name), anyDefault})) {
            continue;
        }
        const std::string kind = mode == 1 ? "strict" : "loose";
        const std::string why = mode == 1 ? (anyDefault ? " (the default route points elsewhere)"
                                                        : " (there is no default route)")
                                          : " (there is no default route)";
        // Loose filtering passes such replies once a default route exists;
        // without one only 0 does.
        const std::string value = anyDefault ? "2" : "0";
        add(out, Severity::Failure, a.name,
            kind + " reverse-path filtering (rp_filter " + std::to_string(mode) +
                    ") drops the broadcast replies of switches outside " + subnetsOf(a) + why,
            "sysctl -w net.ipv4.conf.all.rp_filter=" + value + " " +
                    shellWord("net.ipv4.conf." + sysctlName(a.name) + ".rp_filter=" + value));
    }
}

void firewallFindings(const HostFacts& f, std::vector<Finding>& out) {
    switch (f.firewall) {
    case FirewallState::NeedsRoot:
        add(out, Severity::Warning, "firewall", "could not read the firewall rules: needs root",
            "sudo corvane-cli doctor");
        return;
    case FirewallState::NotInstalled:
        add(out, Severity::Info, "firewall", "nft is not installed");
        return;
    case FirewallState::Unreadable:
        add(out, Severity::Warning, "firewall",
            "could not read the firewall rules" +
                    (f.firewallError.empty() ? std::string() : ": " + f.firewallError));
        return;
    case FirewallState::Read:
        break;
    }
    const NftPortResult* tftp = nullptr;
    for (const NftPortResult& r : f.nft.ports) {
        if (r.port == kTftpLocalPort) {
            tftp = &r;
            continue;
        }
        if (r.verdict != NftVerdict::Dropped) {
            continue;
        }
        const std::string where =
                r.handle >= 0 ? "chain " + r.chain + " rule handle " + std::to_string(r.handle)
                              : "chain " + r.chain + " policy drop, no rule accepts it";
        add(out, Severity::Failure, "firewall",
            "drops UDP port " + std::to_string(r.port) + " (" + where + ")",
            "nft insert rule " + chainWords(r) + " udp dport " + std::to_string(r.port) +
                    " accept");
    }
    for (const std::string& note : f.nft.notes) {
        add(out, Severity::Info, "firewall", note);
    }
    const bool helper = f.nft.tftpHelper || f.conntrackHelperSysctl == 1;
    if (tftp != nullptr && tftp->verdict == NftVerdict::Dropped && !helper) {
        // A table of the utility's own for the helper, and the input chain
        // that drops the data told to accept what the helper relates.
        add(out, Severity::Warning, "firewall",
            "TFTP write requests to port 69 get no conntrack helper, so the switch's data from "
            "its new port to 64517 is dropped and firmware upgrades fail",
            "nft add table inet corvane && nft add ct helper inet corvane tftp "
            "'{ type \"tftp\" protocol udp; }' && nft add chain inet corvane output "
            "'{ type filter hook output priority 0; }' && nft add rule inet corvane output "
            "udp dport 69 ct helper set '\"tftp\"' && nft insert rule " +
                    chainWords(*tftp) + " ct state related accept");
    } else if (helper) {
        add(out, Severity::Info, "firewall",
            "TFTP write requests to port 69 get the conntrack helper");
    }
}

void hostLimitFindings(const HostFacts& f, std::vector<Finding>& out) {
    const bool admin = hasCapability(f, kCapNetAdmin);
    if (f.rmemMax >= 0 && !admin && f.rmemMax < kBurstBufferBytes) {
        add(out, Severity::Warning, "receive buffers",
            "net.core.rmem_max is " + std::to_string(f.rmemMax) + " bytes: a burst of 256 " +
                    "replies needs about " + std::to_string(kBurstBufferBytes) +
                    ", so replies of a large discovery may be lost",
            "sysctl -w net.core.rmem_max=" + std::to_string(kReceiveBufferBytes));
    }
    const std::string setcap =
            f.capabilityFix.empty() ? std::string("sudo adduser $USER corvane, then log in again")
                                    : f.capabilityFix;
    if (!hasCapability(f, kCapNetRaw)) {
        add(out, Severity::Warning, "capabilities",
            "no CAP_NET_RAW: the IGMP group reports are skipped (the kernel's own membership "
            "reports remain)",
            setcap);
    }
    if (!admin) {
        add(out, Severity::Warning, "capabilities",
            "no CAP_NET_ADMIN: no static neighbour entries during firmware upgrades, and the "
            "receive buffers are capped at net.core.rmem_max",
            setcap);
    }
}

void settingsFindings(const HostFacts& f, std::vector<Finding>& out) {
    if (!f.ecfRead) {
        add(out, Severity::Failure, "define.ecf",
            "missing or unreadable: the utility runs with every setting zero and reaches no "
            "switch",
            "install the define.ecf of the package into the configuration folder");
        return;
    }
    if (!f.ecfIntact) {
        add(out, Severity::Failure, "define.ecf",
            "checksum error (the file is damaged): the utility runs with every setting zero",
            "corvane-ecf decode define.ecf > define.txt; correct define.txt; corvane-ecf encode "
            "define.txt define.ecf");
        return;
    }
    if (!f.ecfFault.empty()) {
        add(out, Severity::Failure, "define.ecf", f.ecfFault,
            "corvane-ecf decode define.ecf > define.txt; correct define.txt; corvane-ecf encode "
            "define.txt define.ecf");
    }
}

void portFindings(const HostFacts& f, std::vector<Finding>& out) {
    for (const PortHolder& h : f.holders) {
        if (h.ownerKnown && isUtilityProcess(h.owner)) {
            continue;
        }
        const std::string port = std::to_string(h.port);
        add(out, Severity::Failure, "ports",
            "UDP port " + port + " is held by " + holderName(h) +
                    ": the utility cannot open its sockets",
            h.ownerKnown
                    ? "stop " + shellWord(h.owner.name) + " (kill " + std::to_string(h.owner.pid) +
                              "), or move the utility to another base port in define.ecf"
                    : "find it with: sudo ss -ulpn 'sport = :" + port + "'");
    }
    if (const PortHolder* self = utilityHolder(f.holders)) {
        add(out, Severity::Info, "ports",
            "Corvane Utility holds the ports (" + holderName(*self) +
                    "): the doctor's own discovery is skipped");
    }
}

void discoveryFindings(const HostFacts& f, std::vector<Finding>& out) {
    for (const AdapterReplies& r : f.discovery.adapters) {
        for (uint32_t sender : r.foreign) {
            add(out, Severity::Info, r.adapter,
                "switch " + ipText(sender) + " answered from outside the adapter's subnets");
        }
    }
}

// What resolves each kind: the copy of a MAC is another host's doing, the
// two others are a switch's address, which a set request changes by MAC.
std::string conflictFix(const AddressConflict& c) {
    switch (c.kind) {
    case ConflictKind::MacAtTwoAddresses:
        return "find the host that answers with this MAC (ip neigh show " +
               shellWord(c.addresses.back()) +
               "), or discover again once a moving switch has settled";
    case ConflictKind::AddressOfTwoMacs:
        return "give one of them an address of its own: corvane-cli set " +
               shellWord(c.macs.back()) + " ip=ADDRESS";
    case ConflictKind::OwnAddress:
        return "give the switch an address of its own: corvane-cli set " +
               shellWord(c.macs.front()) + " ip=ADDRESS";
    }
    return {};
}

void conflictFindings(const HostFacts& f, std::vector<Finding>& out) {
    for (const AddressConflict& c : f.discovery.conflicts) {
        add(out, Severity::Warning, "addresses", conflictText(c), conflictFix(c));
    }
}

// In the order the report lists their findings; a new check is a line here.
using Rule = void (*)(const HostFacts&, std::vector<Finding>&);
constexpr Rule kRules[] = {
        adapterFindings,  rpFilterFindings, firewallFindings,  hostLimitFindings,
        settingsFindings, portFindings,     discoveryFindings, conflictFindings,
};

} // namespace

std::string discoverySkipReason(const HostFacts& f) {
    if (const PortHolder* self = utilityHolder(f.holders)) {
        return "Corvane Utility holds the ports (PID " + std::to_string(self->owner.pid) + ")";
    }
    if (!f.ecfIntact || f.settings.basePort == 0) {
        return "define.ecf gives no base port";
    }
    if (usableAdapterCount(f) == 0) {
        return "no usable adapter";
    }
    return {};
}

std::vector<Finding> diagnose(const HostFacts& f) {
    std::vector<Finding> out;
    for (Rule rule : kRules) {
        rule(f, out);
    }
    return out;
}

bool anyFailure(const std::vector<Finding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& x) { return x.severity == Severity::Failure; });
}

bool inAdapterSubnets(const HostAdapter& a, uint32_t address) {
    for (const HostAddress& h : a.ipv4) {
        if ((address & h.mask) == (h.address & h.mask)) {
            return true;
        }
    }
    return false;
}

std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() &&
                       word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstu"
                                              "vwxyz0123456789_./:=@%+-") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string q = "'";
    for (char c : word) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

std::string ipText(uint32_t networkOrder) {
    const uint32_t h = ntohl(networkOrder);
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF,
                  h & 0xFF);
    return buffer;
}

int prefixLength(uint32_t mask) {
    return __builtin_popcount(mask);
}

std::string cidrText(uint32_t address, uint32_t mask) {
    return ipText(address) + "/" + std::to_string(prefixLength(mask));
}

std::string macText(const uint8_t mac[6]) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return buffer;
}

} // namespace corvane
