#pragma once

// corvane-cli discover [--wait SECONDS] [--json | --csv] [--conflicts]
//                      [--inventory FILE] [--diff FILE]: one Discovery, as
// the window's button runs it, then the whole table after the wait; or the
// address conflicts it showed (exit 1 when there is one); or, against an
// inventory written earlier with --inventory, what was added, what is
// missing and which fields changed (exit 1 when anything differs, for cron).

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
    std::string inventory; // write what the discovery saw here
    std::string diff;      // compare it with this inventory
};

// Adds the subcommand; run it with runDiscover when it was chosen.
CLI::App* addDiscoverCommand(CLI::App& app, DiscoverOptions& options);
int runDiscover(const std::string& cfgFolder, const DiscoverOptions& options);

// The end of discover's --help.
extern const char* const kDiscoverExitCodesHelp;

} // namespace corvane
