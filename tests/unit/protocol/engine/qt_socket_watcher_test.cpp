// The notifiers of the address sockets: created and deleted on the watcher's
// thread whoever asks, an unwatch that returns only once the notifier is
// gone, no re-entry of a socket from a nested event loop, and datagrams
// gathered for a moment when the owner asks for it.

#include "protocol/engine/qt_socket_watcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qt_test_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace corvane;
using test::ensureApp;
using test::runUntil;

namespace {

// A bound loopback socket and a way to make it readable.
struct Loop {
    int socket = -1;
    sockaddr_in address{};

    Loop() {
        socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t n = sizeof address;
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &n);
    }
    ~Loop() { ::close(socket); }
    void poke() const {
        const char byte = 1;
        ::sendto(socket, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    void drain() const {
        char b[16];
        while (::recv(socket, b, sizeof b, MSG_DONTWAIT) > 0) {
        }
    }
};

class Watcher : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

TEST_F(Watcher, WatchFromAnotherThreadIsCarriedOutOnTheWatchersThread) {
    QtSocketWatcher w;
    Loop s;
    std::vector<unsigned> seen;
    w.setHandler([&](int socket, unsigned message) {
        EXPECT_EQ(socket, s.socket);
        seen.push_back(message);
        s.drain();
    });
    std::thread([&] { EXPECT_EQ(w.watch(s.socket, 0x81FB), 0); }).join();
    EXPECT_FALSE(w.isWatched(s.socket)); // queued, not yet done
    ASSERT_TRUE(runUntil([&] { return w.isWatched(s.socket); }));
    s.poke();
    ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front(), 0x81FBu);
}

TEST_F(Watcher, UnwatchFromAnotherThreadWaitsUntilTheNotifierIsGone) {
    QtSocketWatcher w;
    Loop s;
    w.watch(s.socket, 0x81F9);
    std::atomic<bool> returned{false};
    std::thread closer([&] {
        w.unwatch(s.socket);
        returned = true;
    });
    // Without this thread serving its events the notifier cannot go, so the
    // unwatch cannot have returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    EXPECT_TRUE(w.isWatched(s.socket));
    ASSERT_TRUE(runUntil([&] { return returned.load(); }));
    closer.join();
    EXPECT_FALSE(w.isWatched(s.socket));
}

TEST_F(Watcher, ShutdownReleasesAWaitingUnwatchAndIgnoresLaterCalls) {
    QtSocketWatcher w;
    Loop s;
    Loop t;
    w.watch(s.socket, 0x81F9);
    std::atomic<bool> returned{false};
    std::thread closer([&] {
        w.unwatch(s.socket);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    w.shutdown(); // without serving events
    closer.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(w.watchedCount(), 0);
    std::thread([&] { w.watch(t.socket, 0x81FD); }).join();
    w.watch(t.socket, 0x81FD);
    runUntil([] { return false; }, 50);
    EXPECT_EQ(w.watchedCount(), 0);
}

// A message box inside the handler runs a nested event loop; the socket
// being handled must not be handed out again inside it, or a flood of
// error replies would nest boxes without bound.
TEST_F(Watcher, NestedEventLoopDoesNotReenterTheSocketBeingHandled) {
    QtSocketWatcher w;
    Loop s;
    int depth = 0;
    int deepest = 0;
    int calls = 0;
    w.setHandler([&](int, unsigned) {
        ++calls;
        deepest = std::max(deepest, ++depth);
        if (calls == 1) {
            s.poke(); // still readable while the nested loop runs
            runUntil([] { return false; }, 50);
        }
        s.drain();
        --depth;
    });
    w.watch(s.socket, 0x81FA);
    s.poke();
    ASSERT_TRUE(runUntil([&] { return calls >= 1 && depth == 0; }));
    EXPECT_EQ(deepest, 1);
    // Re-enabled afterwards.
    s.poke();
    EXPECT_TRUE(runUntil([&] { return calls >= 2; }));
}

TEST_F(Watcher, UnwatchInsideTheNestedLoopLeavesTheNotifierOff) {
    QtSocketWatcher w;
    Loop s;
    int calls = 0;
    w.setHandler([&](int socket, unsigned) {
        ++calls;
        w.unwatch(socket); // as the adapter thread would, seen from the nested loop
        runUntil([] { return false; }, 20);
    });
    w.watch(s.socket, 0x81FA);
    s.poke();
    ASSERT_TRUE(runUntil([&] { return calls == 1; }));
    runUntil([] { return false; }, 50);
    EXPECT_EQ(calls, 1); // the datagram is still there, but nobody watches
    EXPECT_FALSE(w.isWatched(s.socket));
}

// Datagrams that arrive one after another while a socket gathers are read
// in one call; a socket unwatched while it gathers is never handled.
TEST_F(Watcher, AGatheringSocketIsHandledOnceForWhatArrivedMeanwhile) {
    QtSocketWatcher w;
    Loop s, gone;
    int calls = 0, goneCalls = 0;
    w.setGather([&](int socket) { return socket == s.socket || socket == gone.socket ? 200 : 0; });
    w.setHandler([&](int socket, unsigned) {
        if (socket == s.socket) {
            ++calls;
            s.drain();
        } else {
            ++goneCalls;
        }
    });
    w.watch(s.socket, 0x81FA);
    w.watch(gone.socket, 0x81FB);
    s.poke();
    gone.poke();
    runUntil([] { return false; }, 10);
    s.poke();
    s.poke();
    w.unwatch(gone.socket);
    ASSERT_TRUE(runUntil([&] { return calls >= 1; }));
    runUntil([] { return false; }, 60);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(goneCalls, 0);
    // Watched again afterwards: the next datagram is handled too.
    s.poke();
    EXPECT_TRUE(runUntil([&] { return calls == 2; }));
}

} // namespace
