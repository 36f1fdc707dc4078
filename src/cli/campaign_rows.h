#pragma once

// The rows of corvane-cli upgrade: every target in the order given, each
// switch once. A target that is not in the table after discovery becomes a
// failed row rather than stopping the run (in a campaign it is the likeliest
// stop: a switch still restarting, or off for the day), and one already
// reporting the expected version is skipped; the rest are upgraded.

#include "firmware/upgrade_target.h"
#include "protocol/switch_id.h"

#include <string>
#include <vector>

namespace corvane {

class DeviceTable;

inline constexpr const char* kAbsentState = "FAIL--Device not found";
inline constexpr const char* kAbsentReason = "not in the table after discovery";

struct DecidedRow {
    int row = 0;
    bool failed = false; // failed, or skipped as already done
    std::string state;   // the State text
    std::string reason;  // for the report
};

struct CampaignRows {
    std::vector<UpgradeTarget> rows; // switches to upgrade get theirs from the command
    std::vector<SwitchId> toUpgrade; // in row order
    std::vector<int> upgradeRows;    // the row of each of them
    std::vector<DecidedRow> decided;
};

// kExitOk, or kExitUsage after a message naming the first target that is
// neither an IP nor a MAC address (checked before the discovery too).
int checkTargets(const std::vector<std::string>& targets);

// The targets as keys of the table: 0, or kExitUsage after a message for a
// text that is neither an IP nor a MAC address. expectVersion is the ANSI
// text the switches' records are compared with (empty: none is skipped).
int resolveCampaignRows(const DeviceTable& table, const std::vector<std::string>& targets,
                        const std::string& expectVersion, CampaignRows& out);

// "Skipped--already V".
std::string alreadyAtText(const std::string& version);

} // namespace corvane
