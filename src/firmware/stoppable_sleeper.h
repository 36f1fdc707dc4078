#pragma once

// The worker's real pauses: a condition variable wait that a stop request
// ends at once.

#include "firmware/firmware_interfaces.h"
#include "platform/stop_signal.h"

namespace corvane {

class StoppableSleeper : public WorkerSleeper {
public:
    bool sleepFor(int ms) override;
    void requestStop() override;
    void clearStop() override;

private:
    StopSignal stop_;
};

} // namespace corvane
