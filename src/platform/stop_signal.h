#pragma once

// The stop request of a background thread: its sleeps wait on it, so a stop
// ends a sleep at once instead of after the rest of the period.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane {

class StopSignal {
public:
    // Sleeps for d; false when a stop is requested before or during the sleep.
    bool sleepFor(std::chrono::milliseconds d);
    void request();
    void clear();
    bool requested() const;

private:
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
};

} // namespace corvane
