#pragma once

// The facts of the diagnosis as plain data, and their gathering from this
// workstation (the current network namespace): adapters, /proc/sys values,
// routes, capabilities, the nftables ruleset through `nft -j list ruleset`,
// define.ecf of the configuration folder, and which processes hold the
// utility's ports. What one discovery brought is a fact as well; the front
// end that runs the discovery counts it with repliesByAdapter.

#include "app/address_conflicts.h"
#include "base/settings.h"
#include "doctor/nft_ruleset.h"
#include "doctor/proc_texts.h"
#include "platform/host_probe.h"
#include "protocol/receive_counters.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

enum class FirewallState { Read, NeedsRoot, NotInstalled, Unreadable };

struct PortHolder {
    uint16_t port = 0;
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
    std::string skipped; // why it did not run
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
    long conntrackHelperSysctl = 0; // net.netfilter.nf_conntrack_helper (0 when absent)
    bool ecfRead = false;           // the file exists and could be read
    bool ecfIntact = false;
    std::string ecfFault; // checkSettingsText's first fault of an intact file
    Settings settings;
    std::vector<PortHolder> holders;
    // How to give the network helper its capabilities (netHelperFix of what
    // starting it found); the programs themselves never hold one.
    std::string capabilityFix;
    DiscoveryFacts discovery; // filled in after the gathering, by whoever runs it
};

HostFacts gatherHostFacts(const std::string& configFolder);

// The firewall part alone: state, nft's words on failure and the walk.
void readFirewall(const std::vector<uint16_t>& ports, HostFacts& facts);

// Who holds which of these ports, from the rows of /proc/net/udp; one
// entry per port and process.
std::vector<PortHolder> portHolders(const std::vector<UdpBinding>& bindings,
                                    const std::vector<uint16_t>& ports);

// The receive path's counts of a discovery, by adapter (a local address of
// no known adapter stands for itself), with the senders from outside the
// adapter's subnets.
std::vector<AdapterReplies> repliesByAdapter(const HostFacts& facts,
                                             const std::vector<AddressCounts>& counts);

} // namespace corvane
