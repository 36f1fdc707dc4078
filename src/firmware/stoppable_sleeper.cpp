/*
 * Forwards pauses and stop requests to one shared StopSignal, so a request reaches a sleep already
 * running.
 */
#include "firmware/stoppable_sleeper.h"

#include <chrono>

namespace corvane {

bool StoppableSleeper::sleepFor(int ms) {
    return stop_.sleepFor(std::chrono::milliseconds(ms));
}

void StoppableSleeper::requestStop() {
    stop_.request();
}

void StoppableSleeper::clearStop() {
    stop_.clear();
}

} // namespace corvane
