#pragma once

// Read readiness of the address sockets as QSocketNotifiers on the thread
// that owns this object (the GUI thread, which runs the receive path).
//
// The interface table opens and closes sockets on the adapter thread, but a
// notifier must be created and deleted on its own thread. watch() from
// another thread is therefore queued (it runs with the table lock held and
// must not wait for the GUI thread, which may be waiting for that lock);
// unwatch() from another thread waits until the notifier is gone, because the
// caller closes the descriptor next and a recycled number must never be
// watched by a stale notifier.

#include "protocol/socket_watcher.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace corvane {

class CallQueue;

class QtSocketWatcher : public QObject, public SocketWatcher {
    Q_OBJECT
public:
    // Called on the owning thread for every activation, with the socket's
    // notifier disabled, so a nested event loop inside (a message box) does
    // not read the same socket again.
    using Handler = std::function<void(int socket, unsigned message)>;

    explicit QtSocketWatcher(QObject* parent = nullptr);
    ~QtSocketWatcher() override;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Asked at every activation: how many milliseconds to let a socket
    // gather datagrams before the handler reads them (0: at once). On an
    // idle workstation the answers to one round of polls then wake the
    // thread a few times instead of once per answer.
    using Gather = std::function<int(int socket)>;
    void setGather(Gather gather) { gather_ = std::move(gather); }

    int watch(int socket, unsigned message) override;
    void unwatch(int socket) override;

    // Deletes every notifier now and turns later calls into no-ops; wakes
    // any thread waiting in unwatch(). Call on the owning thread before
    // stopping the threads that open and close sockets.
    void shutdown();

    // Owning thread only: whether the socket still has its notifier (false
    // once it was unwatched, also from inside a nested event loop).
    bool isWatched(int socket) const;
    int watchedCount() const;

private:
    struct Waiter {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };

    void create(int socket, unsigned message);
    void remove(int socket);
    void activated(int socket);
    void handle(int socket);
    void gathered();
    bool onOwnThread() const;

    Handler handler_;
    Gather gather_;
    QTimer* gatherTimer_;            // a child: ends the gathering of gatheringSockets_
    std::set<int> gatheringSockets_; // their notifiers are disabled meanwhile
    std::map<int, std::pair<QPointer<QSocketNotifier>, unsigned>> notifiers_;
    // Notifiers whose activation is on the stack (nested event loops).
    std::set<const QObject*> active_;
    // Waiters of unwatch() calls from other threads, released by shutdown().
    CallQueue* calls_; // a child: the other threads' watch and unwatch
    std::mutex waitersLock_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    bool closed_ = false; // guarded by waitersLock_
};

} // namespace corvane
