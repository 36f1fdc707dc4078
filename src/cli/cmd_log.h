#pragma once

// corvane-cli log [--clear]: syslog.log as the log viewer's four columns
// (View Log), or emptied as Clear Log empties it (not while a running utility
// holds the configuration folder, unless forced).

#include <string>

namespace CLI {
class App;
}

namespace corvane {

struct LogOptions {
    bool clear = false;
    bool force = false; // --clear while a running utility holds the folder
};

CLI::App* addLogCommand(CLI::App& app, LogOptions& options);
int runLog(const std::string& cfgFolder, const LogOptions& options);

} // namespace corvane
