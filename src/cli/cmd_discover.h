#pragma once

// corvane-cli discover [--wait SECONDS] [--json | --csv] [--conflicts]: one
// Discovery, as the window's button runs it, then the whole table after the
// wait, or with --conflicts the address conflicts it showed (exit 1 when
// there is one).

#include <string>

namespace CLI {
class App;
}

namespace corvane {

struct DiscoverOptions {
    double waitSeconds = 3.0;
    bool json = false;
    bool csv = false;
    bool records = false;
    bool conflicts = false;
};

// Adds the subcommand; run it with runDiscover when it was chosen.
CLI::App* addDiscoverCommand(CLI::App& app, DiscoverOptions& options);
int runDiscover(const std::string& cfgFolder, const DiscoverOptions& options);

} // namespace corvane
