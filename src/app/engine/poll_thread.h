#pragma once

// The poll thread "Monitor_Poll": one poll cycle, then a sleep of the poll
// period read anew each time, until stopped. A stop ends the sleep at once;
// a changed period takes effect after the current sleep.

#include "platform/stop_signal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane {

class PollThread {
public:
    using Cycle = std::function<void()>;

    explicit PollThread(Cycle cycle);
    ~PollThread();
    PollThread(const PollThread&) = delete;
    PollThread& operator=(const PollThread&) = delete;

    void setPeriod(std::chrono::milliseconds period) { periodMs_ = period.count(); }
    std::chrono::milliseconds period() const { return std::chrono::milliseconds(periodMs_); }

    void start();
    // Wakes the thread and waits for it to end; a cycle in progress finishes.
    void stop();
    // Cycles run so far.
    long cycles() const { return cycles_; }

private:
    void run();

    Cycle cycle_;
    std::atomic<long long> periodMs_{15000};
    std::atomic<long> cycles_{0};
    StopSignal stop_;
    std::thread thread_;
};

} // namespace corvane
