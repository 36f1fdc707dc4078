#pragma once

// corvane-cli monitor-list show | add IP | remove TARGET | save [FILE] |
// load FILE: the Monitor List of the default monitor file (monitor.cfg in
// the configuration folder), changed with the window's rules and messages
// and written back, one change after the other. A running utility reads
// monitor.cfg only at its start and overwrites it at its Monitor Save, so a
// change while one holds the folder is refused unless forced.

#include <string>

namespace CLI {
class App;
}

namespace corvane {

struct MonitorListOptions {
    std::string address; // add
    std::string target;  // remove
    std::string file;    // save (optional), load
    bool force = false;  // save: replace an existing FILE; add, remove, load: change
                         // monitor.cfg while a running utility holds the folder
};

CLI::App* addMonitorListCommand(CLI::App& app, MonitorListOptions& options);
int runMonitorList(const std::string& cfgFolder, const CLI::App& command,
                   const MonitorListOptions& options);

} // namespace corvane
