#include "protocol/engine/call_queue.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace corvane {

CallQueue::CallQueue(QObject* parent)
        : QObject(parent), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ >= 0) {
        wakeNotifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
        connect(wakeNotifier_, &QSocketNotifier::activated, this, &CallQueue::drain);
    }
}

CallQueue::~CallQueue() {
    // The notifier goes before its descriptor, so that no recycled number
    // is ever watched by it.
    delete wakeNotifier_;
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void CallQueue::post(std::function<void()> fn) {
    std::lock_guard hold(lock_);
    calls_.push_back(std::move(fn));
    if (std::exchange(woken_, true)) {
        return;
    }
    if (wakeFd_ < 0) {
        // Out of descriptors: Qt's own queued call still gets there.
        QMetaObject::invokeMethod(this, &CallQueue::drain, Qt::QueuedConnection);
        return;
    }
    const uint64_t one = 1;
    // Never blocks: the counter is read back to 0 before it could fill.
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void CallQueue::drain() {
    uint64_t count = 0;
    while (wakeFd_ >= 0 && ::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard hold(lock_);
        ready.swap(calls_);
        woken_ = false;
    }
    // The queue may be gone once a call has run (one may delete its
    // parent); nothing of it is touched from here on.
    for (std::function<void()>& fn : ready) {
        fn();
    }
}

} // namespace corvane
