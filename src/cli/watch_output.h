#pragma once

// The standard output of `corvane-cli watch`: its lines go through a bounded
// queue to a writer thread of their own, so that a reader that is slow, or
// never reads, can never hold the engine's thread in a write (the polls, the
// verdicts and the metrics go on whatever the reader does). When the queue
// is full a line is dropped and counted; once the writer has caught up, one
// line made by the caller's formatter tells how many were dropped.
//
// A reader that went away (EPIPE, with SIGPIPE ignored) or an output that
// cannot be written at all closes the output: closed() tells the watch to
// end, which it does with success, as a pipeline expects of its writers.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace corvane {

class WatchOutput {
public:
    // The line that stands for count dropped lines, the last dropped at when.
    using DroppedLine =
            std::function<std::string(long count, std::chrono::system_clock::time_point when)>;

    static constexpr size_t kDefaultCapacity = 4096;

    // fd: written, never closed. capacity: lines the queue holds.
    WatchOutput(int fd, size_t capacity, DroppedLine droppedLine);
    ~WatchOutput();
    WatchOutput(const WatchOutput&) = delete;
    WatchOutput& operator=(const WatchOutput&) = delete;

    // Queues one line (without its line feed). False when it was dropped:
    // the queue was full or the output is closed.
    bool push(std::string line);
    // Lines dropped for a full queue since the start.
    long droppedTotal() const { return droppedTotal_.load(); }
    // The reader went away or the output failed; nothing more is written.
    bool closed() const { return closed_.load(); }
    // Once closed: 0 when the reader went away or the output was closed
    // (the ordinary end of a pipeline), else the errno of the failed write.
    int writeError() const { return writeError_.load(); }
    // Writes what is queued, waiting for the reader at most wait, and ends
    // the thread. Idempotent; the destructor finishes without waiting.
    void finish(std::chrono::milliseconds wait);

private:
    void run();
    bool takeLines(std::string& text);
    bool writeAll(const std::string& text);
    bool waitReady(bool wantWrite);
    void close(int error);

    const int fd_;
    const size_t capacity_;
    DroppedLine droppedLine_;
    int wakeFd_ = -1;        // an eventfd: a new line or the finish
    bool notSocket_ = false; // the writer's: send() refused the output
    std::mutex lock_;
    std::deque<std::string> queue_;
    long pendingDropped_ = 0; // dropped since the last dropped line
    std::chrono::system_clock::time_point lastDrop_;
    bool finishing_ = false;
    std::chrono::steady_clock::time_point finishBy_;
    std::atomic<long> droppedTotal_{0};
    std::atomic<bool> closed_{false};
    std::atomic<int> writeError_{0};
    std::thread writer_;
};

} // namespace corvane
