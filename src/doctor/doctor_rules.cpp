#include "doctor/doctor_rules.h"

#include "app/settings_file.h"
#include "protocol/interface_table.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

constexpr int kEventSlots = 24;
constexpr const char* kSysctlFile = "/etc/sysctl.d/60-corvane.conf";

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

// sysctl separates the parts of a key with dots, so a dot inside an
// adapter name (a VLAN such as eth0.100) is written as a slash.
std::string sysctlName(std::string name) {
    std::replace(name.begin(), name.end(), '.', '/');
    return name;
}

std::string chainWords(const NftPortResult& r) {
    return shellWord(r.family) + " " + shellWord(r.table) + " " + shellWord(r.chainName);
}

// How to run the program that is running now again (the doctor of
// corvane-cli, or the window).
std::string programCommand(const std::string& program) {
    return program == "corvane-utility" ? program : "corvane-cli doctor";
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

std::string portRangeText(uint16_t p) {
    const uint16_t last = static_cast<uint16_t>(p + 7);
    if (!basePortWraps(p)) {
        return std::to_string(p) + "-" + std::to_string(last);
    }
    return std::to_string(p) + "-65535 and 0-" + std::to_string(last);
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
            add(out, Severity::Warning, a.name,
                "no carrier (no link to a switch or hub): connect the cable, or check the port "
                "at the other end");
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
                    " event slots: the addresses after the 24th get no sockets; remove the "
                    "addresses the utility does not need with ip address del");
    }
    if (usableAdapterCount(f) == 0) {
        add(out, Severity::Failure, "adapters",
            "no usable adapter (up, with carrier and an IPv4 address): bring an adapter up and "
            "give it an IPv4 address in the switches' subnet");
    }
}

// The settings that give adapter i the filter value v and change nothing
// else: the kernel applies the larger of "all" and the adapter's own value,
// so lowering "all" lifts every other adapter's own value to the old "all".
std::vector<std::string> rpFilterSettings(const HostFacts& f, size_t i, long v) {
    auto key = [](const std::string& name, long value) {
        return "net.ipv4.conf." + sysctlName(name) + ".rp_filter=" + std::to_string(value);
    };
    auto own = [&f](size_t j) { return j < f.rpFilter.size() ? f.rpFilter[j] : 0; };
    std::vector<std::string> settings;
    if (f.rpFilterAll > v) {
        settings.push_back(key("all", v));
        for (size_t j = 0; j < f.adapters.size(); ++j) {
            if (j != i && own(j) < f.rpFilterAll) {
                settings.push_back(key(f.adapters[j].name, f.rpFilterAll));
            }
        }
    }
    if (own(i) != v) {
        settings.push_back(key(f.adapters[i].name, v));
    }
    return settings;
}

// sysctl -w of the settings, and the same lines in a file of sysctl.d so
// that they hold after a reboot.
std::string persistentSysctl(const std::vector<std::string>& settings) {
    std::string words;
    for (const std::string& s : settings) {
        words += " " + shellWord(s);
    }
    return "sysctl -w" + words + " && printf '%s\\n'" + words + " >> " + kSysctlFile;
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
        add(out, Severity::Failure, a.name,
            kind + " reverse-path filtering (rp_filter " + std::to_string(mode) +
                    ") drops the broadcast replies of switches outside " + subnetsOf(a) + why,
            persistentSysctl(rpFilterSettings(f, i, anyDefault ? 2 : 0)));
    }
}

// Where a walk decided: "chain C rule handle N" or the chain's policy.
std::string placeText(const NftPortResult& r, const char* rule) {
    return r.handle >= 0 ? "chain " + r.chain + " " + rule + " " + std::to_string(r.handle)
                         : "chain " + r.chain + " policy drop, no rule accepts it";
}

std::string portText(const NftPortResult& r) {
    return (r.outbound ? "the requests to UDP port " : "UDP port ") + std::to_string(r.port) +
           (r.adapter.empty() ? "" : (r.outbound ? " leaving by " : " on ") + r.adapter);
}

// An interface name as nft reads it: plain names bare, others as an nft
// string, the whole quoted for the shell.
std::string nftInterface(const std::string& name) {
    const bool plain = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
                       name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvw"
                                              "xyz0123456789_") == std::string::npos;
    return plain ? name : shellWord("\"" + name + "\"");
}

// The command that lets the port through where it was dropped, on its
// adapter only, through the front end that wrote the rules: ufw's chains
// get `ufw allow`, firewalld's table a permanent port of the adapter's zone
// and a reload, anything else a rule at the head of the chain that dropped.
std::string openPortFix(const NftReport& walk, const NftPortResult& r, bool legacy) {
    const std::string port = std::to_string(r.port);
    const bool out = r.outbound;
    const std::string& dev = r.adapter;
    if (walk.ufw && (r.chainName.rfind("ufw-", 0) == 0 || r.table == "filter")) {
        return std::string("ufw allow ") + (out ? "out" : "in") +
               (dev.empty() ? "" : " on " + shellWord(dev)) + " to any port " + port + " proto udp";
    }
    if (walk.firewalld && r.table == "firewalld" && !out) {
        const std::string zone = dev.empty() ? ""
                                             : " --zone=\"$(firewall-cmd " +
                                                       shellWord("--get-zone-of-interface=" + dev) +
                                                       ")\"";
        return "firewall-cmd --permanent" + zone + " --add-port=" + port +
               "/udp && firewall-cmd --reload";
    }
    if (legacy) {
        return "iptables-legacy -t " + shellWord(r.table) + " -I " + shellWord(r.chainName) +
               (dev.empty() ? "" : (out ? " -o " : " -i ") + shellWord(dev)) + " -p udp --dport " +
               port + " -j ACCEPT";
    }
    return "nft insert rule " + chainWords(r) +
           (dev.empty() ? "" : (out ? " oifname " : " iifname ") + nftInterface(dev)) +
           " udp dport " + port + " accept";
}

// The walk of nftables: a drop of a reply port or of the request port.
void nftDropFindings(const HostFacts& f, std::vector<Finding>& out) {
    for (const NftPortResult& r : f.nft.ports) {
        if (r.port == kTftpLocalPort || r.verdict != NftVerdict::Dropped) {
            continue;
        }
        add(out, Severity::Failure, "firewall",
            "drops " + portText(r) + " (" + placeText(r, "rule handle") + ")",
            openPortFix(f.nft, r, false));
    }
}

// A ruleset that could not be read: a warning, with the program's own
// words. False when there is nothing to say.
bool unreadRulesFinding(FirewallState state, const std::string& rules, const std::string& error,
                        std::vector<Finding>& out) {
    if (state == FirewallState::NeedsRoot) {
        add(out, Severity::Warning, "firewall", "could not read " + rules + ": needs root",
            "sudo corvane-cli doctor");
        return true;
    }
    if (state == FirewallState::Unreadable) {
        add(out, Severity::Warning, "firewall",
            "could not read " + rules + (error.empty() ? std::string() : ": " + error));
        return true;
    }
    return false;
}

// The legacy tables filter beside nftables: their drops count as much.
void legacyFindings(const HostFacts& f, std::vector<Finding>& out) {
    if (unreadRulesFinding(f.legacyFirewall, "the legacy iptables rules", f.legacyError, out)) {
        return;
    }
    for (const NftPortResult& r : f.legacy.ports) {
        if (r.port == kTftpLocalPort || r.verdict != NftVerdict::Dropped) {
            continue;
        }
        add(out, Severity::Failure, "firewall",
            "iptables-legacy drops " + portText(r) + " (table " + r.table + ", chain " +
                    r.chainName +
                    (r.handle >= 0 ? " rule " + std::to_string(r.handle)
                                   : " policy drop, no rule accepts it") +
                    ")",
            openPortFix(f.legacy, r, true));
    }
    for (const std::string& note : f.legacy.notes) {
        add(out, Severity::Info, "firewall", "iptables-legacy " + note);
    }
}

void firewallFindings(const HostFacts& f, std::vector<Finding>& out) {
    if (f.firewall == FirewallState::NotInstalled) {
        add(out, Severity::Info, "firewall", "nft is not installed");
    } else if (!unreadRulesFinding(f.firewall, "the firewall rules", f.firewallError, out)) {
        nftDropFindings(f, out);
        for (const std::string& note : f.nft.notes) {
            add(out, Severity::Info, "firewall", note);
        }
    }
    legacyFindings(f, out);
    const NftPortResult* tftp = nullptr;
    for (const NftPortResult& r : f.nft.ports) {
        tftp = r.port == kTftpLocalPort && !r.outbound ? &r : tftp;
    }
    const bool helper = f.nft.tftpHelper || f.conntrackHelperSysctl == 1;
    if (tftp != nullptr && tftp->verdict == NftVerdict::Dropped && !helper) {
        // A table of the utility's own for the helper, and the input chain
        // that drops the data told to accept what the helper relates.
        add(out, Severity::Warning, "firewall",
            "TFTP write requests to port 69 get no conntrack helper, so the switch's data from "
            "its new port to 64517 is dropped and firmware upgrades fail; a transfer tried "
            "before the fix leaves a conntrack entry without the helper, which the fix flushes "
            "(or wait until it expires)",
            "nft add table inet corvane && nft add ct helper inet corvane tftp "
            "'{ type \"tftp\" protocol udp; }' && nft add chain inet corvane output "
            "'{ type filter hook output priority 0; }' && nft add rule inet corvane output "
            "udp dport 69 ct helper set '\"tftp\"' && nft insert rule " +
                    chainWords(*tftp) +
                    " ct state related accept && { conntrack -D -p udp --dport 69 || true; }");
    } else if (helper && f.firewall == FirewallState::Read) {
        add(out, Severity::Info, "firewall",
            "TFTP write requests to port 69 get the conntrack helper");
    }
}

// What an ordinary user gets: the helper's capabilities. Root's own helper
// holds every capability, so root is shown what the helper's file gives a
// user, labelled as such.
void hostLimitFindings(const HostFacts& f, std::vector<Finding>& out) {
    const uint64_t caps = f.root ? f.userCapabilities : f.capabilities;
    const std::string label = f.root ? "for non-root users: " : "";
    const bool admin = ((caps >> kCapNetAdmin) & 1U) != 0;
    if (f.rmemMax >= 0 && !admin && f.rmemMax < kBurstBufferBytes) {
        add(out, Severity::Warning, "receive buffers",
            label + "net.core.rmem_max is " + std::to_string(f.rmemMax) +
                    " bytes: a burst of 256 replies needs about " +
                    std::to_string(kBurstBufferBytes) +
                    ", so replies of a large discovery may be lost",
            persistentSysctl({"net.core.rmem_max=" + std::to_string(kReceiveBufferBytes)}));
    }
    const std::string fix = f.capabilityFix.empty()
                                    ? "sudo adduser \"$USER\" corvane && sg corvane -c " +
                                              shellWord(programCommand(f.program))
                                    : f.capabilityFix;
    if (((caps >> kCapNetRaw) & 1U) == 0) {
        add(out, Severity::Warning, "capabilities",
            label + "no CAP_NET_RAW: the IGMP group reports are skipped (the kernel's own "
                    "membership reports remain)",
            fix);
    }
    if (!admin) {
        add(out, Severity::Warning, "capabilities",
            label + "no CAP_NET_ADMIN: no static neighbour entries during firmware upgrades, and "
                    "the receive buffers are capped at net.core.rmem_max",
            fix);
    }
}

// The command that puts the packaged define.ecf in place, or "" when no
// packaged one was found.
std::string copyPackagedEcf(const HostFacts& f) {
    if (f.packagedEcf.empty() || !f.packagedIntact) {
        return {};
    }
    return "cp " + shellWord(f.packagedEcf) + " " + shellWord(f.ecfPath);
}

std::string protocolIdText(uint32_t id) {
    char text[12];
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
}

// An intact define.ecf whose protocol identifier, base port or group is
// not the packaged one's talks to no switch of this installation.
void packagedDifferenceFindings(const HostFacts& f, std::vector<Finding>& out) {
    if (!f.ecfIntact || !f.packagedIntact) {
        return;
    }
    const Settings& ours = f.settings;
    const Settings& packaged = f.packagedSettings;
    std::string what;
    if (ours.protocolId != packaged.protocolId) {
        what = "protocol identifier " + protocolIdText(ours.protocolId) + " is not the packaged " +
               protocolIdText(packaged.protocolId);
    } else if (ours.basePort != packaged.basePort) {
        what = "base port " + std::to_string(ours.basePort) + " is not the packaged " +
               std::to_string(packaged.basePort);
    } else if (std::string(ours.groupText) != packaged.groupText) {
        what = std::string("group ") + ours.groupText + " is not the packaged " +
               packaged.groupText;
    } else {
        return;
    }
    add(out, Severity::Warning, "define.ecf",
        "its " + what + " (" + f.packagedEcf + "): switches of this installation do not answer it",
        copyPackagedEcf(f));
}

void settingsFindings(const HostFacts& f, std::vector<Finding>& out) {
    if (!f.ecfRead) {
        add(out, Severity::Failure, "define.ecf",
            "missing or unreadable: the utility runs with every setting zero and reaches no "
            "switch",
            copyPackagedEcf(f));
        return;
    }
    if (!f.ecfIntact) {
        add(out, Severity::Failure, "define.ecf",
            "checksum error (the file is damaged): the utility runs with every setting zero",
            copyPackagedEcf(f));
        return;
    }
    if (!f.ecfFault.empty()) {
        add(out, Severity::Failure, "define.ecf", f.ecfFault, copyPackagedEcf(f));
    }
    const uint16_t p = f.settings.basePort;
    if (basePortWraps(p)) {
        // The utility wraps the sums at 16 bits as it always has; the
        // operator should know that its ports run on at 0.
        add(out, Severity::Warning, "define.ecf",
            "base port " + std::to_string(p) +
                    " is so high that P+7 wraps past 65535: the "
                    "utility's ports are " +
                    portRangeText(p),
            !f.packagedIntact || basePortWraps(f.packagedSettings.basePort) ? ""
                                                                            : copyPackagedEcf(f));
    }
    packagedDifferenceFindings(f, out);
}

std::string holderWhere(const PortHolder& h) {
    return holderName(h) + (h.address.empty() ? "" : " on " + h.address);
}

// What to do about a holder that keeps the utility from its port.
std::string holderFix(const PortHolder& h) {
    if (!h.ownerKnown) {
        return "sudo ss -ulpn 'sport = :" + std::to_string(h.port) + "'";
    }
    return "kill " + std::to_string(h.owner.pid);
}

const BindTrial* failedBind(const HostFacts& f, uint16_t port) {
    for (const BindTrial& t : f.binds) {
        if (t.port == port && t.error != 0) {
            return &t;
        }
    }
    return nullptr;
}

// A bind that failed with no holder to show (not visible to this user, or
// a port below 1024 without the right to bind it).
void bindFailureFindings(const HostFacts& f, std::vector<Finding>& out) {
    for (const BindTrial& t : f.binds) {
        const bool first = failedBind(f, t.port) == &t;
        const bool held = std::any_of(f.holders.begin(), f.holders.end(),
                                      [&t](const PortHolder& h) { return h.port == t.port; });
        if (t.error != 0 && first && !held) {
            add(out, Severity::Failure, "ports",
                "the utility cannot bind UDP " + ipText(t.address) + ":" + std::to_string(t.port) +
                        ": " + std::strerror(t.error),
                "sudo ss -ulpn 'sport = :" + std::to_string(t.port) + "'");
        }
    }
}

void portFindings(const HostFacts& f, std::vector<Finding>& out) {
    for (const PortHolder& h : f.holders) {
        if (h.ownerKnown && isUtilityProcess(h.owner)) {
            continue;
        }
        const std::string port = std::to_string(h.port);
        // Without a trial, a holder is taken to block the port.
        const BindTrial* failed = failedBind(f, h.port);
        if (f.bindsTried && failed == nullptr) {
            add(out, Severity::Info, "ports",
                "UDP port " + port + " is also bound by " + holderWhere(h) +
                        "; the utility's binds succeed beside it");
            continue;
        }
        const std::string why = failed != nullptr
                                        ? " (bind of " + ipText(failed->address) + ":" + port +
                                                  ": " + std::strerror(failed->error) + ")"
                                        : "";
        add(out, Severity::Failure, "ports",
            "UDP port " + port + " is held by " + holderWhere(h) +
                    ": the utility cannot open its sockets" + why,
            holderFix(h));
    }
    bindFailureFindings(f, out);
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

// Switches that answered in another protocol family: the receive path
// drops them before anything else, so without this they vanish.
void otherProtocolFindings(const HostFacts& f, std::vector<Finding>& out) {
    std::vector<uint32_t> ids;
    for (const OtherProtocolSender& s : f.discovery.otherProtocol) {
        if (std::find(ids.begin(), ids.end(), s.protocolId) == ids.end()) {
            ids.push_back(s.protocolId);
        }
    }
    for (uint32_t id : ids) {
        std::string senders;
        long datagrams = 0;
        for (const OtherProtocolSender& s : f.discovery.otherProtocol) {
            if (s.protocolId == id) {
                senders += (senders.empty() ? "" : ", ") + ipText(s.sender);
                datagrams += s.datagrams;
            }
        }
        add(out, Severity::Warning, "define.ecf",
            std::to_string(datagrams) + " replies from " + senders + " carry protocol identifier " +
                    protocolIdText(id) + ", define.ecf has " +
                    protocolIdText(f.settings.protocolId) + ": the utility drops them",
            f.packagedIntact && f.packagedSettings.protocolId == id ? copyPackagedEcf(f) : "");
    }
}

long acceptedReplies(const AdapterReplies& r) {
    long n = 0;
    for (long x : r.replies) {
        n += x;
    }
    return n;
}

long repliesOfAdapter(const HostFacts& f, const std::string& name) {
    for (const AdapterReplies& r : f.discovery.adapters) {
        if (r.adapter == name) {
            return acceptedReplies(r);
        }
    }
    return 0;
}

bool shareSubnet(const HostAdapter& a, const HostAdapter& b) {
    for (const HostAddress& h : a.ipv4) {
        if (inAdapterSubnets(b, h.address)) {
            return true;
        }
    }
    for (const HostAddress& h : b.ipv4) {
        if (inAdapterSubnets(a, h.address)) {
            return true;
        }
    }
    return false;
}

// Two adapters in one subnet: the replies come in through one of them (the
// route to the subnet picks it), so the other hears nothing.
void sameSubnetFindings(const HostFacts& f, std::vector<Finding>& out) {
    if (!f.discovery.ran) {
        return;
    }
    for (const HostAdapter& quiet : f.adapters) {
        if (!quiet.up || !quiet.carrier || quiet.ipv4.empty() ||
            repliesOfAdapter(f, quiet.name) > 0) {
            continue;
        }
        for (const HostAdapter& heard : f.adapters) {
            const long n = repliesOfAdapter(f, heard.name);
            if (&heard != &quiet && n > 0 && shareSubnet(quiet, heard)) {
                add(out, Severity::Warning, quiet.name,
                    "got no reply while " + heard.name + ", in the same subnet " +
                            subnetsOf(heard) + ", got " + std::to_string(n) +
                            ": the replies come in through " + heard.name);
                break;
            }
        }
    }
}

// What resolves each kind: the copy of a MAC is another host's doing (the
// neighbour table shows which answers, unless a moving switch settles), the
// two others are a switch's address, which a set request changes by MAC.
std::string conflictFix(const AddressConflict& c) {
    switch (c.kind) {
    case ConflictKind::MacAtTwoAddresses:
        return "ip neigh show " + shellWord(c.addresses.back());
    case ConflictKind::AddressOfTwoMacs:
        return "corvane-cli set " + shellWord(c.macs.back()) + " ip=ADDRESS";
    case ConflictKind::OwnAddress:
        return "corvane-cli set " + shellWord(c.macs.front()) + " ip=ADDRESS";
    }
    return {};
}

void conflictFindings(const HostFacts& f, std::vector<Finding>& out) {
    for (const AddressConflict& c : f.discovery.conflicts) {
        add(out, Severity::Warning, "addresses", conflictText(c), conflictFix(c));
    }
}

// The most likely reason the discovery heard nothing: another protocol
// family, the first failure found, a firewall the walk could not judge, or
// else something outside this workstation. A start that failed for none of
// the reasons found printed its own reason.
Finding likelyCause(const HostFacts& f, const std::vector<Finding>& found) {
    if (f.discovery.couldNotStart) {
        for (const Finding& x : found) {
            if (x.severity == Severity::Failure) {
                return x;
            }
        }
        return {Severity::Failure, "corvane-cli", "its own message above", {}};
    }
    for (const Finding& x : found) {
        if (x.subject == "define.ecf" && x.severity == Severity::Warning) {
            return x; // the switches did answer, in another protocol family
        }
    }
    for (const Finding& x : found) {
        if (x.severity == Severity::Failure) {
            return x;
        }
    }
    for (const NftReport* walk : {&f.nft, &f.legacy}) {
        for (const NftPortResult& r : walk->ports) {
            if (r.verdict == NftVerdict::CannotTell) {
                return {Severity::Failure,
                        "firewall",
                        "the firewall may drop " + portText(r) + " (chain " + r.chain +
                                " rule handle " + std::to_string(r.handle) + ")",
                        {}};
            }
        }
    }
    long filtered = 0;
    for (const AdapterReplies& r : f.discovery.adapters) {
        filtered += r.dropped[static_cast<int>(DropReason::ProductFilter)];
    }
    if (filtered > 0) {
        return {Severity::Failure,
                "define.ecf",
                "its product filter dropped the " + std::to_string(filtered) +
                        " replies that came (switches of another product family)",
                {}};
    }
    if (f.firewall == FirewallState::NeedsRoot) {
        return {Severity::Failure, "firewall", "the firewall, whose rules need root to read",
                "sudo corvane-cli doctor"};
    }
    return {Severity::Failure,
            "network",
            "no switch on the adapters' networks, or something beyond this computer (a switch "
            "port, a VLAN, a cable) drops the requests or the replies",
            {}};
}

// The doctor believes its own discovery: silence, or a discovery that could
// not start, is a failure whatever the other checks found.
void discoveryVerdictFindings(const HostFacts& f, std::vector<Finding>& out) {
    const DiscoveryFacts& d = f.discovery;
    long accepted = 0;
    for (const AdapterReplies& r : d.adapters) {
        accepted += acceptedReplies(r);
    }
    std::string what;
    if (d.ran && accepted == 0) {
        what = "no switch answered the discovery";
    } else if (!d.ran && d.couldNotStart) {
        what = "the discovery could not start (" + d.skipped + ")";
    } else {
        return;
    }
    const Finding cause = likelyCause(f, out);
    add(out, Severity::Failure, "discovery",
        what + "; most likely cause: " + cause.subject + ": " + cause.text, cause.fix);
}

// In the order the report lists their findings; a new check is a line here.
using Rule = void (*)(const HostFacts&, std::vector<Finding>&);
constexpr Rule kRules[] = {
        adapterFindings,    rpFilterFindings, firewallFindings,         hostLimitFindings,
        settingsFindings,   portFindings,     discoveryFindings,        otherProtocolFindings,
        sameSubnetFindings, conflictFindings, discoveryVerdictFindings,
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
    for (const BindTrial& t : f.binds) {
        if (t.error != 0) {
            return "the utility cannot bind UDP " + ipText(t.address) + ":" +
                   std::to_string(t.port) + ": " + std::strerror(t.error);
        }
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
