// Functions posted from other threads run on the queue's thread, in the
// order each thread posted them, and none after the queue is gone; a queue
// moved with its parent to a thread that has not started yet runs its calls
// there.

#include "protocol/engine/call_queue.h"

#include <QThread>
#include <QtGlobal>

#include "qt_test_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace corvane;
using test::ensureApp;
using test::runUntil;

TEST(CallQueue, PostsFromOtherThreadsRunOnItsThreadInTheirOrder) {
    ensureApp();
    QObject owner;
    auto* calls = new CallQueue(&owner);
    constexpr int kEach = 500;
    std::vector<int> seen[2]; // touched on this thread only
    bool elsewhere = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // t and i are copied because the call may run after the loop has moved on or the
                // posting thread has ended; the rest refers to locals of the test, which outlive
                // both threads.
                calls->post([&, t, i] {
                    elsewhere = elsewhere || QThread::currentThread() != owner.thread();
                    seen[t].push_back(i);
                });
            }
        });
    }
    // Joining first means all 1000 posts are made before the wait below starts.
    for (std::thread& p : posters) {
        p.join();
    }
    ASSERT_TRUE(runUntil([&] { return seen[0].size() + seen[1].size() == 2 * kEach; }));
    EXPECT_FALSE(elsewhere);
    // Order is checked per posting thread; how the two sequences interleave is left open.
    for (const std::vector<int>& s : seen) {
        for (int i = 0; i < kEach; ++i) {
            ASSERT_EQ(s[static_cast<size_t>(i)], i);
        }
    }
}

TEST(CallQueue, WhatWaitsWhenItsParentGoesIsDropped) {
    ensureApp();
    int ran = 0;
    {
        QObject owner;
        auto* calls = new CallQueue(&owner);
        // The join ensures the call is posted before owner is destroyed at the end of this block,
        // which takes the queue with it.
        std::thread([&] { calls->post([&] { ++ran; }); }).join();
    }
    // The condition is never true, so events are served until the time limit, giving a leftover
    // call its chance to run.
    runUntil([] { return false; }, 50);
    EXPECT_EQ(ran, 0);
}

namespace {

std::atomic<int> warnings{0};

void countWarnings(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        ++warnings;
    }
}

} // namespace

TEST(CallQueue, MovedWithItsParentBeforeTheThreadRunsItRunsThere) {
    ensureApp();
    const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
    {
        // Never started: the context is deleted where it was made.
        QThread idle;
        auto* owner = new QObject;
        new CallQueue(owner);
        owner->moveToThread(&idle);
        delete owner;
    }
    QThread loop;
    auto* owner = new QObject;
    auto* calls = new CallQueue(owner);
    owner->moveToThread(&loop);
    loop.start();
    std::atomic<QThread*> ranOn{nullptr};
    calls->post([&] { ranOn = QThread::currentThread(); });
    ASSERT_TRUE(runUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), &loop);
    std::atomic<bool> deleted{false};
    calls->post([owner, &deleted] {
        delete owner; // the queue with it, from inside its own call
        deleted = true;
    });
    ASSERT_TRUE(runUntil([&] { return deleted.load(); }));
    loop.quit();
    loop.wait();
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings.load(), 0);
}
