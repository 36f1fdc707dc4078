#include "firmware/engine/firmware_thread.h"

#include "protocol/engine/call_queue.h"

#include <QThread>
#include <QTimer>

#include <array>
#include <chrono>

namespace corvane {

// Deletes the context on its own thread once the loop has ended, so that the
// notifiers and timers die where they were used.
class FirmwareThread::Loop : public QThread {
public:
    explicit Loop(FirmwareThread& owner) : owner_(owner) {}

protected:
    void run() override {
        exec();
        // post() takes the same lock, so it sees either a live context or null.
        std::lock_guard hold(owner_.postLock_);
        delete owner_.context_;
        owner_.context_ = nullptr;
    }

private:
    FirmwareThread& owner_;
};

class FirmwareThread::Timers : public QObject {
public:
    explicit Timers(QObject* parent) : QObject(parent) {
        for (QTimer*& t : timers_) {
            t = new QTimer(this);
            t->setTimerType(Qt::PreciseTimer);
        }
    }
    QTimer& operator[](FirmwareTimer timer) {
        // Timer ids start at 1 and the array at 0: timer 1 is at index 0, timer 4 at index 3.
        return *timers_[static_cast<size_t>(static_cast<int>(timer) - 1)];
    }
    void connectAll(const TimerHandler& handler) {
        for (int id = 1; id <= 4; ++id) {
            auto timer = static_cast<FirmwareTimer>(id);
            // With this as the receiver, the handler runs on the thread the timers live on.
            QObject::connect(&(*this)[timer], &QTimer::timeout, this,
                             [handler, timer] { handler(timer); });
        }
    }
    void stopAll() {
        for (QTimer* t : timers_) {
            t->stop();
        }
    }

private:
    std::array<QTimer*, 4> timers_{};
};

FirmwareThread::FirmwareThread()
        : loop_(std::make_unique<Loop>(*this)), context_(new QObject),
          timers_(new Timers(context_)), calls_(new CallQueue(context_)) {
    loop_->setObjectName(QStringLiteral("Firmware_Upgrade"));
    // Children move with their parent, so the timers and the queue must be made before this.
    context_->moveToThread(loop_.get());
}

FirmwareThread::~FirmwareThread() {
    stop();
    std::lock_guard hold(postLock_);
    delete context_; // never started: still here
}

void FirmwareThread::start(TimerHandler handler) {
    // A second start is ignored and its handler dropped; connecting twice would fire two handlers
    // for each timeout.
    if (started_.exchange(true)) {
        return;
    }
    timers_->connectAll(handler);
    loop_->start();
}

void FirmwareThread::stop() {
    {
        // Setting the flag under the pause lock keeps pause() from missing the wake between
        // testing the flag and falling asleep.
        std::lock_guard hold(pauseLock_);
        if (stopping_.exchange(true)) {
            return;
        }
    }
    pauseWake_.notify_all();
    if (!started_.load()) {
        return;
    }
    Timers* timers = timers_;
    // A QTimer may only be stopped on its own thread, so this is posted.
    post([timers] { timers->stopAll(); });
    loop_->quit();
    loop_->wait();
}

bool FirmwareThread::onThread() const {
    return QThread::currentThread() == loop_.get();
}

void FirmwareThread::post(std::function<void()> fn) {
    // Under the lock the context cannot be deleted between the look and the post.
    std::lock_guard hold(postLock_);
    if (context_ != nullptr) {
        calls_->post(std::move(fn));
    }
}

void FirmwareThread::startTimer(FirmwareTimer timer, int periodMs) {
    Timers* timers = timers_;
    // Captures the values and not this, since the call may run later from the queue.
    auto run = [timers, timer, periodMs] { (*timers)[timer].start(periodMs); };
    if (onThread()) {
        run();
    } else {
        post(run);
    }
}

void FirmwareThread::stopTimer(FirmwareTimer timer) {
    Timers* timers = timers_;
    auto run = [timers, timer] { (*timers)[timer].stop(); };
    if (onThread()) {
        run();
    } else {
        post(run);
    }
}

int64_t FirmwareThread::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

void FirmwareThread::pause(int ms) {
    std::unique_lock hold(pauseLock_);
    // Returns early on a stop, and at once if one was already requested; callers read stopping()
    // to learn which.
    pauseWake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

} // namespace corvane
