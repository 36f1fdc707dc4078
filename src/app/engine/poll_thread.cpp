#include "app/engine/poll_thread.h"

#include <pthread.h>

namespace corvane {

PollThread::PollThread(Cycle cycle) : cycle_(std::move(cycle)) {}

PollThread::~PollThread() {
    stop();
}

void PollThread::start() {
    if (thread_.joinable()) {
        return;
    }
    stop_.clear();
    thread_ = std::thread([this] { run(); });
    // The name shows in ps, gdb and sanitizer reports (15 characters at most).
    pthread_setname_np(thread_.native_handle(), "Monitor_Poll");
}

void PollThread::stop() {
    stop_.request();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PollThread::run() {
    // The period is read anew for every sleep, so a change takes effect
    // after the current one.
    while (!stop_.requested()) {
        cycle_();
        ++cycles_;
        if (!stop_.sleepFor(std::chrono::milliseconds(periodMs_.load()))) {
            return;
        }
    }
}

} // namespace corvane
