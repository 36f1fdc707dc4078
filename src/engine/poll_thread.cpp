/*
 * Runs the given cycle on its own thread, then waits periodMs_ milliseconds and repeats, until
 * stop() sets the flag, wakes the wait and joins.
 */
#include "engine/poll_thread.h"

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
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
    // The name shows in ps, gdb and sanitizer reports (15 characters at most).
    pthread_setname_np(thread_.native_handle(), "Monitor_Poll");
}

void PollThread::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PollThread::run() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopping_) {
        // The cycle runs unlocked, so stop() can set the flag meanwhile; the wait below tests it
        // first and then returns at once, without sleeping a period.
        lock.unlock();
        cycle_();
        ++cycles_;
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(periodMs_.load()),
                       [this] { return stopping_; });
    }
}

} // namespace corvane
