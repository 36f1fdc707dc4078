#pragma once

// Readiness notifications of the address sockets. The interface table calls
// watch() when it opens a socket and unwatch() before it closes one; the
// program implements this with a notifier per socket on the thread that runs
// the receive path, which then calls InterfaceTable::onSocketEvent.

namespace corvane {

class SocketWatcher {
public:
    virtual ~SocketWatcher() = default;
    // Start reporting read readiness of socket with this message number. Called
    // with the table lock held: it may queue the work but must not wait for
    // the thread that routes notifications. 0, or -1 when it cannot be done.
    virtual int watch(int socket, unsigned message) = 0;
    // Stop reporting. Called without the table lock; returns only when no
    // notification of this socket can be delivered any more, because the
    // socket is closed right after and its number may be reused at once.
    virtual void unwatch(int socket) = 0;
};

} // namespace corvane
