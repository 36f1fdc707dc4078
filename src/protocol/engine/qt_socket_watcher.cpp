#include "protocol/engine/qt_socket_watcher.h"

#include "protocol/engine/call_queue.h"

#include <QThread>

#include <algorithm>

namespace corvane {

QtSocketWatcher::QtSocketWatcher(QObject* parent)
        : QObject(parent), gatherTimer_(new QTimer(this)), calls_(new CallQueue(this)) {
    gatherTimer_->setSingleShot(true);
    connect(gatherTimer_, &QTimer::timeout, this, &QtSocketWatcher::gathered);
}

QtSocketWatcher::~QtSocketWatcher() {
    shutdown();
}

bool QtSocketWatcher::onOwnThread() const {
    return QThread::currentThread() == thread();
}

int QtSocketWatcher::watch(int socket, unsigned message) {
    if (onOwnThread()) {
        create(socket, message);
    } else {
        calls_->post([this, socket, message] { create(socket, message); });
    }
    return 0;
}

void QtSocketWatcher::unwatch(int socket) {
    if (onOwnThread()) {
        remove(socket);
        return;
    }
    // Shared by this call, the posted function and shutdown(), so it lives until the last of them
    // lets go.
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard<std::mutex> guard(waitersLock_);
        if (closed_) {
            return; // every notifier is gone already
        }
        // Registered under the lock that shutdown() takes to set closed_, so a waiter is either
        // turned away above or included in shutdown's copy.
        waiters_.push_back(waiter);
    }
    calls_->post([this, socket, waiter] {
        remove(socket);
        std::lock_guard<std::mutex> guard(waiter->lock);
        waiter->finished = true;
        waiter->done.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(waiter->lock);
        // The predicate also covers a finish that came before the wait began.
        waiter->done.wait(lock, [&] { return waiter->finished; });
    }
    std::lock_guard<std::mutex> guard(waitersLock_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

void QtSocketWatcher::shutdown() {
    std::vector<std::shared_ptr<Waiter>> waiting;
    {
        std::lock_guard<std::mutex> guard(waitersLock_);
        closed_ = true;
        waiting = waiters_;
    }
    gatherTimer_->stop();
    gatheringSockets_.clear();
    while (!notifiers_.empty()) {
        remove(notifiers_.begin()->first);
    }
    for (const auto& w : waiting) {
        std::lock_guard<std::mutex> guard(w->lock);
        w->finished = true;
        w->done.notify_all();
    }
}

void QtSocketWatcher::create(int socket, unsigned message) {
    {
        std::lock_guard<std::mutex> guard(waitersLock_);
        if (closed_) {
            return; // queued before shutdown; the socket is closed by now
        }
    }
    // Watching a socket again replaces its notifier and message.
    remove(socket);
    auto* n = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(n, &QSocketNotifier::activated, this, [this, socket] { activated(socket); });
    notifiers_[socket] = {n, message};
}

void QtSocketWatcher::remove(int socket) {
    auto it = notifiers_.find(socket);
    if (it == notifiers_.end()) {
        return;
    }
    QPointer<QSocketNotifier> n = it->second.first;
    notifiers_.erase(it);
    gatheringSockets_.erase(socket);
    if (n.isNull()) {
        return;
    }
    // Disabling unregisters the descriptor at once. A notifier whose
    // activation is still on the stack (unwatched from a nested event loop)
    // is deleted once that activation has returned.
    n->setEnabled(false);
    if (active_.count(n.data()) != 0) {
        n->deleteLater();
    } else {
        delete n.data();
    }
}

void QtSocketWatcher::activated(int socket) {
    auto it = notifiers_.find(socket);
    if (it == notifiers_.end() || it->second.first.isNull()) {
        return;
    }
    const int delayMs = gather_ ? gather_(socket) : 0;
    if (delayMs <= 0) {
        handle(socket);
        return;
    }
    it->second.first->setEnabled(false);
    gatheringSockets_.insert(socket);
    if (!gatherTimer_->isActive()) {
        gatherTimer_->start(delayMs);
    }
}

void QtSocketWatcher::gathered() {
    const std::set<int> sockets = std::move(gatheringSockets_);
    gatheringSockets_.clear();
    for (int socket : sockets) {
        // A handler before may have unwatched it (remove() drops it from
        // the set, but this is a copy).
        if (notifiers_.count(socket) != 0) {
            handle(socket);
        }
    }
}

void QtSocketWatcher::handle(int socket) {
    auto it = notifiers_.find(socket);
    if (it == notifiers_.end() || it->second.first.isNull()) {
        return;
    }
    QPointer<QSocketNotifier> n = it->second.first;
    const unsigned message = it->second.second;
    n->setEnabled(false);
    const QObject* raw = n.data();
    active_.insert(raw);
    if (handler_) {
        handler_(socket, message);
    }
    active_.erase(raw);
    if (n.isNull()) {
        return;
    }
    auto again = notifiers_.find(socket);
    if (again != notifiers_.end() && again->second.first == n) {
        n->setEnabled(true);
    }
}

bool QtSocketWatcher::isWatched(int socket) const {
    return notifiers_.count(socket) != 0;
}

int QtSocketWatcher::watchedCount() const {
    return static_cast<int>(notifiers_.size());
}

} // namespace corvane
