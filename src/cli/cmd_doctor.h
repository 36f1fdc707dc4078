#pragma once

// corvane-cli doctor [--json] [--wait SECONDS]: why switches may not
// answer this workstation. Looks at the adapters, reverse-path filtering,
// the nftables ruleset, receive buffers, capabilities, define.ecf and the
// utility's ports, then runs one discovery and counts the replies per
// adapter. Exit code 1 when a finding of severity "failure" was made.

#include <string>

namespace CLI {
class App;
}

namespace corvane {

struct DoctorOptions {
    bool json = false;
    double waitSeconds = 3;
};

CLI::App* addDoctorCommand(CLI::App& app, DoctorOptions& options);
int runDoctor(const std::string& cfgFolder, const DoctorOptions& options);

} // namespace corvane
