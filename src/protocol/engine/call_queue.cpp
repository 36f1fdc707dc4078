/*
 * Collects posted functions in a locked deque; the first post after a drain queues one wake-up,
 * which runs the whole batch in order.
 */
#include "protocol/engine/call_queue.h"

#include <utility>

namespace corvane {

CallQueue::CallQueue(QObject* parent) : QObject(parent) {}

void CallQueue::post(std::function<void()> fn) {
    bool wake = false;
    {
        std::lock_guard hold(lock_);
        calls_.push_back(std::move(fn));
        wake = !std::exchange(woken_, true);
    }
    if (wake) {
        // By name: the wake-up carries nothing that our code wrote.
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
    }
}

void CallQueue::drain() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard hold(lock_);
        ready.swap(calls_);
        woken_ = false;
    }
    // Run without the lock, so a function may itself post; its call waits for the next batch.
    for (std::function<void()>& fn : ready) {
        fn();
    }
}

} // namespace corvane
