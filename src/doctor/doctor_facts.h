#pragma once

// Gathers the facts of the diagnosis from this workstation (the current
// network namespace): adapters, /proc/sys values, routes, capabilities,
// the nftables ruleset through `nft -j list ruleset`, define.ecf of the
// configuration folder, and which processes hold the utility's ports.

#include "doctor/doctor_rules.h"

#include <string>

namespace corvane {

// programPath: the utility's program for a setcap fix (may be empty).
HostFacts gatherHostFacts(const std::string& configFolder, const std::string& programPath);

// The firewall part alone: state, nft's words on failure and the walk.
void readFirewall(const std::vector<uint16_t>& ports, HostFacts& facts);

// Who holds which of these ports, from the rows of /proc/net/udp; one
// entry per port and process.
std::vector<PortHolder> portHolders(const std::vector<UdpBinding>& bindings,
                                    const std::vector<uint16_t>& ports);

} // namespace corvane
