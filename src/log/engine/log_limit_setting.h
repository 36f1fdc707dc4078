#pragma once

// The size limit of the event log, kept beside the window's other remembered
// values (the sidebar width) under "Ostrel Corvane Utility", never in
// define.ecf: both the window and corvane-cli read it from there.

#include <cstdint>

namespace corvane {

inline constexpr const char* kLogLimitKey = "Settings/LogLimitBytes";

// The stored limit in bytes, or EventLog::kDefaultLimitBytes when none is
// stored or the stored value is no positive number.
uint64_t storedLogLimitBytes();

} // namespace corvane
