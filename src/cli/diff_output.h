#pragma once

// What `corvane-cli discover --diff FILE` prints: one line per switch added
// or missing and per field changed, MAC first,
//   added 02c0f2000099 (10.9.0.99)
//   missing 02c0f2000050 (10.9.0.50)
//   changed 02c0f2000043 (10.9.0.43) name: "sw-43" -> "core-1"
// (switch texts made printable), or one JSON object
//   {"added": [{"mac", "ip"}...], "missing": [...],
//    "changed": [{"mac", "ip", "fields": [{"key", "from", "to"}...]}...]}
// with "mac" "" for a switch listed by its address.

#include "app/fleet_inventory.h"

#include <string>

namespace corvane {

std::string diffText(const InventoryDiff& diff);
std::string diffJson(const InventoryDiff& diff);

} // namespace corvane
