#include "cli/watch_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // The smallest buffer, so that a few lines fill it.
        ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    }
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    void closeReader() {
        ::close(fds[0]);
        fds[0] = -1;
    }
    std::string readAll() {
        std::string text;
        char buffer[4096];
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                return text;
            }
            text.append(buffer, static_cast<size_t>(n));
        }
    }
};

WatchOutput::DroppedLine counted() {
    return [](long count, std::chrono::system_clock::time_point) {
        return "dropped " + std::to_string(count);
    };
}

template <typename Predicate>
bool eventually(Predicate done) {
    for (int i = 0; i < 400 && !done(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

TEST(WatchOutput, AReaderThatNeverReadsCostsDroppedLinesNotAStall) {
    Pipe pipe;
    WatchOutput out(pipe.fds[1], 4, counted());
    const std::string line(1000, 'x');
    // The pipe takes four lines, the writer holds one, the queue four: the
    // rest is dropped at once, never waited for.
    const auto start = std::chrono::steady_clock::now();
    int taken = 0;
    for (int i = 0; i < 100; ++i) {
        taken += out.push(line) ? 1 : 0;
        std::this_thread::sleep_for(1ms); // the writer gets its turn
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(out.droppedTotal(), 100 - taken);
    EXPECT_GT(out.droppedTotal(), 80);
    // The reader catches up: every taken line, then one count of the rest.
    std::string text;
    EXPECT_TRUE(eventually([&] {
        text += pipe.readAll();
        return text.find("dropped") != std::string::npos;
    }));
    const std::string tail = "dropped " + std::to_string(100 - taken) + "\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    size_t lines = 0;
    for (size_t at = 0; (at = text.find(line + "\n", at)) != std::string::npos; at += line.size()) {
        ++lines;
    }
    EXPECT_EQ(lines, static_cast<size_t>(taken));
    EXPECT_TRUE(out.push("after"));
    out.finish(1s);
    EXPECT_EQ(pipe.readAll(), "after\n");
    EXPECT_FALSE(out.closed());
}

TEST(WatchOutput, AReaderThatGoesAwayClosesTheOutputAsAnOrdinaryEnd) {
    ::signal(SIGPIPE, SIG_IGN);
    for (bool idle : {true, false}) {
        SCOPED_TRACE(idle ? "idle" : "writing");
        Pipe pipe;
        WatchOutput out(pipe.fds[1], 16, counted());
        if (!idle) {
            out.push(std::string(8000, 'x')); // the writer waits for room
            std::this_thread::sleep_for(20ms);
        }
        pipe.closeReader();
        EXPECT_TRUE(eventually([&] { return out.closed(); }));
        EXPECT_EQ(out.writeError(), 0);
        EXPECT_FALSE(out.push("late"));
    }
}

// A pipe, and a stream socket as the journal gives a service.
TEST(WatchOutput, FinishGivesASlowReaderABoundedWait) {
    Pipe pipe;
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int small = 4096;
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    for (int fd : {pipe.fds[1], pair[1]}) {
        WatchOutput out(fd, 16, counted());
        for (int i = 0; i < 16; ++i) {
            out.push(std::string(20000, 'x')); // more than the reader's side holds
        }
        const auto start = std::chrono::steady_clock::now();
        out.finish(100ms);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << fd;
        EXPECT_FALSE(out.closed());
    }
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace
