#pragma once

// The facts of the diagnosis as plain data, and their gathering from this
// workstation (the current network namespace): adapters, /proc/sys values,
// routes, capabilities, the nftables ruleset through `nft -j list ruleset`
// and the legacy iptables through `iptables-legacy-save`, define.ecf of the
// configuration folder, which processes hold the utility's ports and whether
// the utility's binds succeed. What one discovery brought is a fact as well; the front
// end that runs the discovery counts it with repliesByAdapter.

#include "app/address_conflicts.h"
#include "base/settings.h"
#include "doctor/bind_trial.h"
#include "doctor/nft_ruleset.h"
#include "doctor/proc_texts.h"
#include "platform/host_probe.h"
#include "platform/net_helper_notices.h"
#include "protocol/other_protocol_senders.h"
#include "protocol/receive_counters.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

enum class FirewallState { Read, NeedsRoot, NotInstalled, Unreadable };

struct PortHolder {
    uint16_t port = 0;
    std::string address; // as bound: "0.0.0.0", "127.0.0.1", "::"
    bool ownerKnown = false;
    SocketOwner owner;
};

// What one discovery brought on one adapter.
struct AdapterReplies {
    std::string adapter;
    long replies[kReplyRouteCount] = {};
    long dropped[kDropReasonCount] = {};
    std::vector<uint32_t> foreign; // senders outside the adapter's subnets (network order)
};

struct DiscoveryFacts {
    bool ran = false;
    std::string skipped;                            // why it did not run
    bool couldNotStart = false;                     // the utility's sockets could not be opened
    std::vector<OtherProtocolSender> otherProtocol; // who answered in another family
    std::vector<AdapterReplies> adapters;
    std::vector<AddressConflict> conflicts; // the address conflicts it showed
};

struct HostFacts {
    std::vector<HostAdapter> adapters; // loopback left out
    long rpFilterAll = 0;
    std::vector<long> rpFilter; // per adapter, in adapters' order
    std::vector<std::string> defaultRouteDevices;
    long rmemMax = -1; // -1: unknown
    uint64_t capabilities = 0;
    FirewallState firewall = FirewallState::Unreadable;
    std::string firewallError; // nft's own words when it failed otherwise
    NftReport nft;
    // The legacy iptables tables, walked as one more ruleset.
    FirewallState legacyFirewall = FirewallState::NotInstalled;
    std::string legacyError;
    NftReport legacy;
    long conntrackHelperSysctl = 0; // net.netfilter.nf_conntrack_helper (0 when absent)
    bool ecfRead = false;           // the file exists and could be read
    bool ecfIntact = false;
    std::string ecfFault; // checkSettingsText's first fault of an intact file
    Settings settings;
    std::string ecfPath; // the configuration folder's define.ecf
    // The define.ecf installed with the program ("" when none was found),
    // and its settings when it is intact.
    std::string packagedEcf;
    bool packagedIntact = false;
    Settings packagedSettings;
    std::vector<PortHolder> holders;
    bool bindsTried = false;
    std::vector<BindTrial> binds;
    // How to give the network helper its capabilities (capabilityFix of
    // what starting it found); the programs themselves never hold one.
    std::string capabilityFix;
    std::string program; // the running program's name: corvane-cli or corvane-utility
    // Root's helper holds every capability; what a user's would hold is
    // what the helper's file gives.
    bool root = false;
    uint64_t userCapabilities = 0;
    DiscoveryFacts discovery; // filled in after the gathering, by whoever runs it
};

HostFacts gatherHostFacts(const std::string& configFolder);

// The command that gives the program (its name) the helper's capabilities:
// the package, or joining the helper's group corvane; never a setcap on a
// program of the operator's.
std::string capabilityFix(const HelperStartFacts& helper, const std::string& program, bool root);

// The capabilities (CAP_NET_* bits) the file at path grants a user who
// runs it, from its security.capability attribute; 0 when it has none.
uint64_t fileCapabilities(const std::string& path);

// The firewall part alone: state, nft's and iptables-legacy-save's words
// on failure and the walks.
void readFirewall(const NftQuery& query, HostFacts& facts);

// What the firewall walk asks for these facts: the reply ports P, P+1, P+6
// and the TFTP port in, the request port P+2 out, on each usable adapter.
NftQuery firewallQuery(const HostFacts& facts);

// Who holds which of these ports, from the rows of /proc/net/udp and udp6;
// one entry per port, address and process.
std::vector<PortHolder> portHolders(const std::vector<UdpBinding>& bindings,
                                    const std::vector<uint16_t>& ports);

// The receive path's counts of a discovery, by adapter (a local address of
// no known adapter stands for itself), with the senders from outside the
// adapter's subnets.
std::vector<AdapterReplies> repliesByAdapter(const HostFacts& facts,
                                             const std::vector<AddressCounts>& counts);

} // namespace corvane
