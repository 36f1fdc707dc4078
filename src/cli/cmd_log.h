#pragma once

// corvane-cli log [--clear]: syslog.log as the log viewer's four columns
// (View Log), or emptied as Clear Log empties it.

#include <string>

namespace CLI {
class App;
}

namespace corvane {

struct LogOptions {
    bool clear = false;
};

CLI::App* addLogCommand(CLI::App& app, LogOptions& options);
int runLog(const std::string& cfgFolder, const LogOptions& options);

} // namespace corvane
