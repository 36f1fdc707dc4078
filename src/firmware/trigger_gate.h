#pragma once

// The switches of a parallel upgrade are triggered one at a time. The set
// sequence number that a trigger carries is one value for the whole utility,
// and the receive path moves it on with each answer that matches it, so a
// second trigger sent before the first one's answer would carry a number
// that answer then makes stale. A worker holds the gate from its trigger to
// that trigger's answer (or the end of the wait for it).

#include "firmware/firmware_interfaces.h"

#include <mutex>

namespace corvane {

class TriggerGate {
public:
    // Waits in the sleeper's stoppable pauses until the gate is free and
    // takes it; false (not taken) when a stop was requested meanwhile.
    bool take(WorkerSleeper& sleeper);
    void give();

private:
    std::mutex lock_;
    bool taken_ = false;
};

} // namespace corvane
