#include "cli/watch_output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

// Lines taken from the queue for one write: a flood is written in few calls.
constexpr size_t kBatchBytes = 16384;

} // namespace

WatchOutput::WatchOutput(int fd, size_t capacity, DroppedLine droppedLine)
        : fd_(fd), capacity_(capacity > 0 ? capacity : 1), droppedLine_(std::move(droppedLine)),
          wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    writer_ = std::thread([this] { run(); });
}

WatchOutput::~WatchOutput() {
    finish(std::chrono::milliseconds(0));
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

bool WatchOutput::push(std::string line) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closed_.load() || finishing_) {
            return false;
        }
        if (queue_.size() >= capacity_) {
            ++pendingDropped_;
            ++droppedTotal_;
            lastDrop_ = std::chrono::system_clock::now();
            return false;
        }
        wasEmpty = queue_.empty();
        // The count goes before the line that found room again, in order.
        if (pendingDropped_ > 0) {
            queue_.push_back(droppedLine_(pendingDropped_, lastDrop_));
            pendingDropped_ = 0;
        }
        queue_.push_back(std::move(line));
    }
    // The writer waits only when it found the queue empty.
    if (wasEmpty && wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    return true;
}

void WatchOutput::finish(std::chrono::milliseconds wait) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!finishing_) {
            finishing_ = true;
            finishBy_ = std::chrono::steady_clock::now() + wait;
        }
    }
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    if (writer_.joinable()) {
        writer_.join();
    }
}

void WatchOutput::run() {
    std::string text;
    while (takeLines(text)) {
        if (!writeAll(text)) {
            return;
        }
    }
}

// The queued lines, or the dropped line once the queue is empty; false when
// finishing with nothing left, or when the output closed while idle.
bool WatchOutput::takeLines(std::string& text) {
    text.clear();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            while (!queue_.empty() && text.size() < kBatchBytes) {
                text += queue_.front();
                text += '\n';
                queue_.pop_front();
            }
            if (text.empty() && pendingDropped_ > 0) {
                text = droppedLine_(pendingDropped_, lastDrop_) + '\n';
                pendingDropped_ = 0;
            }
            if (!text.empty()) {
                return true;
            }
            if (finishing_) {
                return false;
            }
        }
        // Idle, the output is still watched: a reader that goes away ends
        // the watch even when there is nothing to write.
        if (!waitReady(false)) {
            return false;
        }
    }
}

bool WatchOutput::writeAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        if (!waitReady(true)) {
            return false;
        }
        // At most PIPE_BUF once a pipe is writable, so the write cannot
        // block; a socket (the journal's stream) is written without waiting.
        const size_t chunk = std::min<size_t>(text.size() - done, PIPE_BUF);
        ssize_t n = -1;
        if (!notSocket_) {
            n = ::send(fd_, text.data() + done, chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
            notSocket_ = n < 0 && errno == ENOTSOCK;
        }
        if (notSocket_) {
            n = ::write(fd_, text.data() + done, chunk);
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            close(errno == EPIPE || errno == EBADF ? 0 : errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Waits for the output (writable when wantWrite) or a wake-up. False when
// the output closed, or the finish's time is over.
bool WatchOutput::waitReady(bool wantWrite) {
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (finishing_) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        finishBy_ - std::chrono::steady_clock::now());
                timeout = left.count() > 0
                                  ? static_cast<int>(std::min<long long>(left.count(), INT_MAX))
                                  : 0;
            }
        }
        pollfd fds[2] = {{fd_, static_cast<short>(wantWrite ? POLLOUT : 0), 0},
                         {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false; // the finish's time is over (or poll failed)
        }
        // The reader of a pipe went away (POLLERR), a terminal hung up, or
        // the output was never open.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            close(0);
            return false;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
            if (!wantWrite) {
                return true;
            }
        }
        if (fds[0].revents & POLLOUT) {
            return true;
        }
    }
}

void WatchOutput::close(int error) {
    writeError_.store(error);
    closed_.store(true);
}

} // namespace corvane
