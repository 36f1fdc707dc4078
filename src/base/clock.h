#pragma once

// A monotonic clock in milliseconds, so that rules over time spans can be
// driven by a fake one in tests. steadyClock() is the system's.

#include <cstdint>

namespace corvane {

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t nowMs() const = 0;
};

// The process's monotonic clock (never goes back with the wall clock).
const Clock& steadyClock();

} // namespace corvane
