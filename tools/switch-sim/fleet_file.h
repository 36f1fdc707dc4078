#pragma once

// The fleet description of the simulator, a JSON file:
//
//   {"defaults": {"password": "admin", "interface_version": 4},
//    "switches": [{"ip": "10.9.0.10"},
//                 {"ip": "10.9.1.1/24", "count": 100, "system_name": "edge-{n}"}]}
//
// Every key but "ip" has a default; "count" repeats an entry with
// consecutive addresses and MACs; "{n}" (1-based index within the entry) and
// "{ip}" in texts are replaced. A top-level array is the switches list.

#include "sim_switch.h"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace corvane {

inline constexpr size_t kMaxSimSwitches = 256;

// Returns 0, or -1 with a message naming the switch and key in error.
int loadFleetFile(const std::string& path, std::vector<SimSwitch>& out, std::string& error);
int parseFleet(const nlohmann::json& doc, std::vector<SimSwitch>& out, std::string& error);

// The switch's current state with the fleet's keys; secrets are left out.
nlohmann::json switchState(const SimSwitch& sw);

std::string dotted(uint32_t hostOrder);
bool parseDotted(const std::string& text, uint32_t& hostOrder);
std::string macText(const uint8_t (&mac)[6]);

} // namespace corvane
