#pragma once

// The size limit of the event log and the number of its kept generations,
// kept beside the window's other remembered values (the sidebar width) under
// "Ostrel Corvane Utility", never in define.ecf: both the window and
// corvane-cli read them from there.

#include <cstdint>

namespace corvane {

inline constexpr const char* kLogLimitKey = "Settings/LogLimitBytes";
inline constexpr const char* kLogGenerationsKey = "Settings/LogGenerations";

// The stored limit in bytes, or EventLog::kDefaultLimitBytes when none is
// stored or the stored value is no positive number.
uint64_t storedLogLimitBytes();

// The stored number of files kept, syslog.log included, or
// kDefaultLogGenerations when none is stored or the value is no number from
// 1 to kMaxLogGenerations.
int storedLogGenerations();

} // namespace corvane
