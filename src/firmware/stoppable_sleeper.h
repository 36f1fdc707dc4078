#pragma once

// The worker's real pauses: a condition variable wait that a stop request
// ends at once.

#include "firmware/firmware_ports.h"

#include <condition_variable>
#include <mutex>

namespace corvane {

class StoppableSleeper : public WorkerSleeper {
public:
    bool sleepFor(int ms) override;
    void requestStop() override;
    void clearStop() override;

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
};

} // namespace corvane
