#pragma once

// The stop request of a background thread: its sleeps wait on it, so a stop
// ends a sleep at once instead of after the rest of the period.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane {

class StopSignal {
public:
    // Sleeps for d, or less after a nudge(); false when a stop is requested
    // before or during the sleep.
    bool sleepFor(std::chrono::milliseconds d);
    void request();
    // Ends the current (or the next) sleep early without stopping: for a
    // thread that sleeps long and must see a changed setting at once.
    void nudge();
    void clear();
    bool requested() const;

private:
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool nudged_ = false;
};

} // namespace corvane
