#pragma once

// The firmware dialog's thread: a QThread with an event loop of its own that
// hosts the four dialog timers, the TFTP read notifications and the transfer's
// pauses (5 s after the last acknowledgement, 35 s after the last block of
// some switches, 1 s after done). A pause blocks this thread and with it the
// timers and datagrams of the transfer, never the screen.
//
// stop() ends a pause at once, so closing the dialog never waits for one.

#include "firmware/firmware_interfaces.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace corvane {

class CallQueue;

class FirmwareThread : public DialogThread {
public:
    using TimerHandler = std::function<void(FirmwareTimer)>;

    FirmwareThread();
    ~FirmwareThread() override;
    FirmwareThread(const FirmwareThread&) = delete;
    FirmwareThread& operator=(const FirmwareThread&) = delete;

    // Starts the thread; the handler runs on it for every timer tick.
    void start(TimerHandler handler);
    // Ends pauses, stops the timers, ends the loop and waits for the thread.
    // Objects parented to context() are deleted on the thread before it ends.
    // Idempotent; startTimer and post do nothing afterwards.
    void stop();
    bool stopping() const { return stopping_.load(); }

    // Lives on the thread: parent of the thread's notifiers, target of post().
    QObject* context() const { return context_; }
    bool onThread() const;
    // Runs fn on the thread, after what was posted before; dropped once the
    // thread has ended.
    void post(std::function<void()> fn);

    void startTimer(FirmwareTimer timer, int periodMs) override;
    void stopTimer(FirmwareTimer timer) override;
    void pause(int ms) override;
    int64_t nowMs() const override;

private:
    class Loop;
    class Timers;

    std::unique_ptr<Loop> loop_;
    QObject* context_;
    Timers* timers_;
    CallQueue* calls_;    // a child of context_
    std::mutex postLock_; // guards context_, which the thread deletes as it ends
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
    std::mutex pauseLock_;
    std::condition_variable pauseWake_;
};

} // namespace corvane
