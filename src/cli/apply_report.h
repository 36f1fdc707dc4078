#pragma once

// What `corvane-cli apply` reports per switch: one line each on standard
// output, MAC first,
//   02c0f2000020 (10.9.0.20) name: "sw-1" -> "core-1"     (the plan)
//   02c0f2000020 (10.9.0.20): changed and verified
//   02c0f2000021 (10.9.0.21): refused: System Name can't have character ''' .
//   10.9.0.60 (no MAC yet): skipped: the switch has not answered yet
// and with --report FILE one JSON object,
//   {"switches": [{"mac", "ip", "fields": [{"key", "from", "to"}...],
//                  "sent", "acknowledged", "verified", "reason"}...]}

#include "app/fleet_inventory.h"

#include <string>
#include <vector>

namespace corvane {

struct SwitchResult {
    std::string mac, ip;
    std::vector<FieldChange> fields; // what the file asks to change
    bool skipped = false;            // named by its address only: nothing asked of it
    bool sent = false;
    bool acknowledged = false;
    bool verified = false; // it reports what the file says
    std::string reason;    // why not, in one line
};

std::string planLines(const SwitchResult& r);
std::string resultLine(const SwitchResult& r);
std::string reportJson(const std::vector<SwitchResult>& results);

} // namespace corvane
