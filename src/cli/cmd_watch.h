#pragma once

// corvane-cli watch [--period SECONDS | --period-ms MS] [--for SECONDS]
// [--json] [--metrics HOST:PORT]: liveness polling and trap reception of the
// Monitor List loaded from the default monitor file, printing every line the
// engine appends to syslog.log as it appends it (or, with --json, one JSON
// object per event), and serving the Monitor List as Prometheus metrics.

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
    bool json = false;     // events as JSON lines instead of the log lines
    std::string metrics;   // HOST:PORT to serve metrics on; empty for none
    // For tests: the lines the output queue holds before it drops them.
    int outputQueue = 4096;

    // For tests: the MAC text of a switch that has an outstanding set
    // request, as a set command leaves it.
    std::string expectAck;
};

CLI::App* addWatchCommand(CLI::App& app, WatchOptions& options);
int runWatch(const std::string& cfgFolder, const WatchOptions& options);

} // namespace corvane
