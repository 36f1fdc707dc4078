#pragma once

// Runs functions on the thread of its parent, from any thread, in the order
// they were posted. The functions wait in a queue of ours under our own lock;
// only an empty wake-up goes through Qt's event queue. Qt's queue is ordered
// by a lock inside the system's Qt library, which ThreadSanitizer cannot see,
// so a function handed over there (with everything it captured) would read as
// a race on the receiving thread; handed over here, the order is ours and
// visible, and a real race inside a posted function still shows.

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace corvane {

class CallQueue : public QObject {
    Q_OBJECT
public:
    // Lives on parent's thread and must be created there (or moved there
    // with its parent). Deleted with its parent; what still waits is dropped.
    explicit CallQueue(QObject* parent);

    void post(std::function<void()> fn);

private:
    Q_INVOKABLE void drain();

    std::mutex lock_;
    std::deque<std::function<void()>> calls_;
    bool woken_ = false; // a wake-up is on its way
};

} // namespace corvane
