#include "poll_watcher.h"

#include "protocol/event_slots.h"
#include "protocol/interface_table.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace corvane {

PollWatcher::PollWatcher(InterfaceTable& table) : table_(table) {
    if (pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        wakePipe_[0] = wakePipe_[1] = -1;
    }
}

PollWatcher::~PollWatcher() {
    stop();
    for (int fd : wakePipe_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

int PollWatcher::watch(int socket, unsigned message) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        watched_[socket] = message;
    }
    wake();
    return 0;
}

// The poll thread only dispatches sockets of the set it built at the start of
// its loop; once a later loop has started, this socket can no longer be
// reported, and the caller may close it.
void PollWatcher::unwatch(int socket) {
    std::unique_lock<std::mutex> lock(lock_);
    if (watched_.erase(socket) == 0 || !thread_.joinable() ||
        std::this_thread::get_id() == thread_.get_id()) {
        return;
    }
    uint64_t seen = loops_;
    lock.unlock();
    wake();
    lock.lock();
    loopStarted_.wait(lock, [&] { return loops_ > seen || stopping_; });
}

void PollWatcher::wake() {
    if (wakePipe_[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &byte, 1);
    }
}

void PollWatcher::start() {
    thread_ = std::thread([this] { run(); });
}

void PollWatcher::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    loopStarted_.notify_all();
    wake();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PollWatcher::run() {
    std::vector<pollfd> fds;
    std::vector<unsigned> messages;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) {
                return;
            }
            ++loops_;
            fds.assign(1, pollfd{wakePipe_[0], POLLIN, 0});
            messages.assign(1, 0);
            for (const auto& [fd, message] : watched_) {
                fds.push_back({fd, POLLIN, 0});
                messages.push_back(message);
            }
        }
        loopStarted_.notify_all();
        if (::poll(fds.data(), fds.size(), 1000) <= 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            char drain[64];
            while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) != 0) {
                table_.onSocketEvent(messages[i], kReadEvent);
            }
        }
    }
}

} // namespace corvane
