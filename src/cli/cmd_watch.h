#pragma once

// corvane-cli watch [--period SECONDS | --period-ms MS] [--for SECONDS]:
// liveness polling and trap reception of the Monitor List loaded from the
// default monitor file, printing every line the engine appends to syslog.log
// as it appends it.

#include <string>

namespace CLI {
class App;
}

namespace corvane {

struct WatchOptions {
    int periodSeconds = 15;
    // For tests: a period below the choices of the utility settings.
    int periodMs = 0;
    double forSeconds = -1; // < 0: until SIGINT or SIGTERM
    bool ticks = false;
    bool discover = false; // one Discovery after the start

    // For tests: the MAC text of a switch that has an outstanding set
    // request, as a set command leaves it.
    std::string expectAck;
};

CLI::App* addWatchCommand(CLI::App& app, WatchOptions& options);
int runWatch(const std::string& cfgFolder, const WatchOptions& options);

} // namespace corvane
