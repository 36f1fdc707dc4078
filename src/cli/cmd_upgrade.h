#pragma once

// corvane-cli upgrade TARGET... --firmware FILE: the Multi Firmware Upgrade
// command over the chosen switches and the upgrade dialog's Upgrade button,
// the whole workflow per switch, and at the end the dialog's table.

#include "cli/password_input.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace corvane {

struct UpgradeOptions {
    std::vector<std::string> targets;
    std::string firmware;
    double waitSeconds = 3.0;
    PasswordSource password;
};

CLI::App* addUpgradeCommand(CLI::App& app, UpgradeOptions& options);
int runUpgrade(const std::string& cfgFolder, const UpgradeOptions& options);

} // namespace corvane
