#pragma once

// The metrics of `corvane-cli watch --metrics HOST:PORT`: the Monitor List
// snapshot in the Prometheus text format, served by prometheus-cpp's pull
// exposer on its own threads. The engine's thread publishes snapshots; a
// scrape reads the newest one.

#include "app/monitor_watch.h"

#include <memory>
#include <string>

namespace prometheus {
class Exposer;
}

namespace corvane {

class SnapshotCollectable;

// Checks "a.b.c.d:PORT" (an IPv4 address and a port 1..65535, nothing
// else, so no exposer option can ride along). "" or the fault.
std::string checkListenAddress(const std::string& hostPort);

class MetricsExporter {
public:
    MetricsExporter();
    ~MetricsExporter();
    MetricsExporter(const MetricsExporter&) = delete;
    MetricsExporter& operator=(const MetricsExporter&) = delete;

    // 0, or -1 with the reason when the address cannot be bound.
    int start(const std::string& hostPort, std::string& error);
    void publish(const MonitorSnapshot& snapshot);

private:
    std::shared_ptr<SnapshotCollectable> collectable_;
    std::unique_ptr<prometheus::Exposer> exposer_;
};

} // namespace corvane
