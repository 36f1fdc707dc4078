#pragma once

// A SocketWatcher over poll(): one thread waits on every watched socket and
// routes each read readiness to InterfaceTable::onSocketEvent.

#include "protocol/socket_watcher.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace corvane {

class InterfaceTable;

class PollWatcher : public SocketWatcher {
public:
    explicit PollWatcher(InterfaceTable& table);
    ~PollWatcher() override;

    int watch(int socket, unsigned message) override;
    void unwatch(int socket) override;
    void start();
    void stop();

private:
    void run();
    void wake();

    InterfaceTable& table_;
    std::mutex lock_;
    std::condition_variable loopStarted_;
    std::map<int, unsigned> watched_;
    uint64_t loops_ = 0;
    bool stopping_ = false;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace corvane
