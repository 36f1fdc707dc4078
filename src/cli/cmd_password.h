#pragma once

// corvane-cli password TARGET and corvane-cli dhcp-refresh TARGET: the
// Device Password Manager and DHCP Refresh commands with their dialogs.

#include "cli/switch_request.h"

#include <string>

namespace CLI {
class App;
}

namespace corvane {

CLI::App* addPasswordCommand(CLI::App& app, SwitchRequestOptions& options);
int runPassword(const std::string& cfgFolder, const SwitchRequestOptions& options);

CLI::App* addDhcpRefreshCommand(CLI::App& app, SwitchRequestOptions& options);
int runDhcpRefresh(const std::string& cfgFolder, const SwitchRequestOptions& options);

} // namespace corvane
