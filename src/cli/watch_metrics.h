#pragma once

// The metrics responder of `corvane-cli watch --metrics HOST:PORT`: a small
// civetweb server whose only page, /metrics, is the newest Monitor List
// snapshot in the Prometheus text format. The engine's thread publishes
// snapshots; civetweb's worker threads answer scrapes from the newest one.

#include "app/monitor_watch.h"

#include <mutex>
#include <string>

struct mg_connection;
struct mg_context;

namespace corvane {

// Checks "a.b.c.d:PORT" (an IPv4 address and a port 1..65535, nothing
// else, so that no server option such as an "s" or "r" suffix can ride
// along). "" or the fault.
std::string checkListenAddress(const std::string& hostPort);

class MetricsExporter {
public:
    MetricsExporter() = default;
    ~MetricsExporter();
    MetricsExporter(const MetricsExporter&) = delete;
    MetricsExporter& operator=(const MetricsExporter&) = delete;

    // 0, or -1 with a one-line reason when the address cannot be served
    // (in use, not an address of this machine, not permitted).
    int start(const std::string& hostPort, std::string& error);
    void publish(const MonitorSnapshot& snapshot);

private:
    static int answer(mg_connection* connection, void* self);
    MonitorSnapshot newest() const;

    mg_context* server_ = nullptr;
    mutable std::mutex lock_;
    MonitorSnapshot snapshot_;
};

} // namespace corvane
