#include "platform/stop_signal.h"

namespace corvane {

bool StopSignal::sleepFor(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait_for(hold, d, [this] { return stop_ || nudged_; });
    nudged_ = false;
    return !stop_;
}

void StopSignal::nudge() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        nudged_ = true;
    }
    wake_.notify_all();
}

void StopSignal::request() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
}

void StopSignal::clear() {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = false;
    nudged_ = false;
}

bool StopSignal::requested() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stop_;
}

} // namespace corvane
