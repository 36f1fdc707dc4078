#pragma once

// corvane-cli apply FILE [--check] [--report FILE] [--secrets FILE]
//                       [--password-stdin | --password-file FILE]
//                       [--force] [--revert-on-loss] [--search SECONDS]
// Puts the fleet into the state a file describes (fleet_file.h): after one
// Discovery, every switch of the file whose reported fields differ from the
// file's gets them in one settings request, through the same ordered checks
// as Device Settings (a refused switch is reported and the others go on),
// a new address through the checks and the search of a safe address change;
// then a discovery verifies every changed switch by MAC against the file.
// --check sends nothing and prints the plan. A second apply of the same
// file finds nothing to send and says so.

#include "cli/cmd_set.h"

#include <string>

namespace CLI {
class App;
}

namespace corvane {

struct ApplyOptions {
    std::string file;
    bool check = false;
    std::string report;  // JSON per switch, written atomically
    std::string secrets; // passwords by MAC
    PasswordSource password;
    double waitSeconds = 3.0;
    double answerSeconds = 5.0;
    AddressChangeOptions change;
};

CLI::App* addApplyCommand(CLI::App& app, ApplyOptions& options);
int runApply(const std::string& cfgFolder, const ApplyOptions& options);

extern const char* const kApplyExitCodesHelp;

} // namespace corvane
