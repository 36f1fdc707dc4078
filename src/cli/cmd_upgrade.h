#pragma once

// corvane-cli upgrade TARGET... --firmware FILE: the Multi Firmware Upgrade
// command over the chosen switches and the upgrade dialog's Upgrade button,
// the whole workflow per switch, and at the end the dialog's table. Made fit
// for a campaign over many switches: a target missing from the table is a
// failed row and the run goes on; --expect-version makes a re-run the resume
// (switches already at the version are skipped, and an upgraded one counts
// only when it reports it); --canary and --max-failures stop a campaign that
// goes wrong; --parallel upgrades several switches at once; --report keeps
// its record as JSON.

#include "cli/cli_session.h"
#include "cli/password_input.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace corvane {

// The upgrade's own exit code beside the CLI's (kExitRefused, 3, is a
// refusal before the first trigger: nothing sent).
inline constexpr int kExitCampaignStopped = 4; // --canary or --max-failures stopped it
extern const char* const kUpgradeExitCodesHelp;

struct UpgradeOptions {
    std::vector<std::string> targets;
    std::string firmware;
    double waitSeconds = 3.0;
    PasswordSource password;
    std::string expectVersion; // UTF-8 as given
    std::string report;
    int canary = 0;
    int maxFailures = 0;
    int parallel = 1; // switches upgraded at once
};

CLI::App* addUpgradeCommand(CLI::App& app, UpgradeOptions& options);
int runUpgrade(const std::string& cfgFolder, const UpgradeOptions& options);

} // namespace corvane
