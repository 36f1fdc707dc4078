#include "firmware/stoppable_sleeper.h"

#include <chrono>

namespace corvane {

bool StoppableSleeper::sleepFor(int ms) {
    std::unique_lock hold(lock_);
    return !wake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stopRequested_; });
}

void StoppableSleeper::requestStop() {
    {
        std::lock_guard hold(lock_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

void StoppableSleeper::clearStop() {
    std::lock_guard hold(lock_);
    stopRequested_ = false;
}

} // namespace corvane
