#include "firmware/trigger_gate.h"

namespace corvane {

namespace {

constexpr int kLookMs = 10;

} // namespace

bool TriggerGate::take(WorkerSleeper& sleeper) {
    for (;;) {
        {
            std::lock_guard hold(lock_);
            if (!taken_) {
                taken_ = true;
                return true;
            }
        }
        if (!sleeper.sleepFor(kLookMs)) {
            return false;
        }
    }
}

void TriggerGate::give() {
    std::lock_guard hold(lock_);
    taken_ = false;
}

} // namespace corvane
