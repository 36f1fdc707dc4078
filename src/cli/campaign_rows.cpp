#include "cli/campaign_rows.h"

#include "app/device_table.h"
#include "cli/cli_session.h"
#include "cli/switch_request.h"

#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

// A row for a target the table does not hold: its address or MAC as given.
UpgradeTarget absentRow(const std::string& key, bool isIp) {
    UpgradeTarget t;
    if (isIp) {
        setText(t.addressText, key);
    } else {
        setText(t.macText, key);
    }
    return t;
}

} // namespace

std::string alreadyAtText(const std::string& version) {
    return "Skipped--already " + version;
}

int checkTargets(const std::vector<std::string>& targets) {
    for (const std::string& target : targets) {
        bool isIp = false;
        if (targetKey(target, isIp).empty()) {
            std::fprintf(stderr, "corvane-cli: %s: not an IP address or a MAC address\n",
                         target.c_str());
            return kExitUsage;
        }
    }
    return kExitOk;
}

int resolveCampaignRows(const DeviceTable& table, const std::vector<std::string>& targets,
                        const std::string& expectVersion, CampaignRows& out) {
    if (int rc = checkTargets(targets); rc != kExitOk) {
        return rc;
    }
    std::vector<std::string> absentKeys;
    std::vector<SwitchId> seen;
    for (const std::string& target : targets) {
        bool isIp = false;
        const std::string key = targetKey(target, isIp);
        const std::optional<SwitchId> id = table.findTarget(key, isIp);
        const int row = static_cast<int>(out.rows.size());
        if (!id) {
            if (std::find(absentKeys.begin(), absentKeys.end(), key) == absentKeys.end()) {
                absentKeys.push_back(key);
                out.rows.push_back(absentRow(key, isIp));
                out.decided.push_back({row, true, kAbsentState, kAbsentReason});
            }
            continue;
        }
        // Each switch once, as a selection holds each row once.
        if (std::find(seen.begin(), seen.end(), *id) != seen.end()) {
            continue;
        }
        seen.push_back(*id);
        const std::optional<DeviceRecord> record = table.recordOf(*id);
        if (!record) {
            continue;
        }
        out.rows.push_back(makeUpgradeTarget(*record));
        if (!expectVersion.empty() && fieldText(record->firmwareVersion) == expectVersion) {
            out.decided.push_back(
                    {row, false, alreadyAtText(expectVersion), "already at the version"});
            continue;
        }
        out.toUpgrade.push_back(*id);
        out.upgradeRows.push_back(row);
    }
    return kExitOk;
}

} // namespace corvane
