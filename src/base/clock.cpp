/*
 * Turns std::chrono::steady_clock into whole milliseconds behind one shared instance; its starting
 * point is arbitrary, so only differences between two readings mean anything.
 */
#include "base/clock.h"

#include <chrono>

namespace corvane {

namespace {

class SteadyClock : public Clock {
public:
    int64_t nowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
    }
};

} // namespace

const Clock& steadyClock() {
    static const SteadyClock clock;
    return clock;
}

} // namespace corvane
