#pragma once

// Runs functions on the thread of its parent, from any thread, in the order
// they were posted. The functions wait in a queue of ours under our own lock,
// and the wake-up is ours too: an eventfd that the posting thread writes and
// a QSocketNotifier on the parent's thread reads. Nothing crosses threads
// inside the system's Qt library, whose locks ThreadSanitizer cannot see: a
// function handed over there (with everything it captured), or even Qt's
// own event of a call by name, would read as a race on the receiving thread.
// Handed over here, the order is ours and visible (the mutex, and the
// eventfd's write and read), and a real race inside a posted function still
// shows.

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

class QSocketNotifier;

namespace corvane {

class CallQueue : public QObject {
    Q_OBJECT
public:
    // Lives on parent's thread and must be created there, or moved there
    // with its parent before that thread's loop runs. Deleted with its
    // parent, on the parent's thread; what still waits is dropped.
    explicit CallQueue(QObject* parent);
    ~CallQueue() override;

    void post(std::function<void()> fn);

private:
    void drain();

    std::mutex lock_;
    std::deque<std::function<void()>> calls_;
    bool woken_ = false; // a wake-up is on its way
    int wakeFd_ = -1;
    QSocketNotifier* wakeNotifier_ = nullptr;
};

} // namespace corvane
