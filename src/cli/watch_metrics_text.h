#pragma once

// The body of a scrape of `corvane-cli watch --metrics`: a Monitor List
// snapshot in the Prometheus text exposition format (version 0.0.4),
// written by prometheus-cpp's text serializer, which escapes label values.

#include "app/monitor_watch.h"

#include <string>

namespace corvane {

std::string metricsText(const MonitorSnapshot& snapshot);

} // namespace corvane
