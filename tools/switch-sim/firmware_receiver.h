#pragma once

// The TFTP server of one simulated switch (RFC 1350, write requests only):
// a socket on the switch's address and port 69 that takes the write
// request, and for every transfer a new socket on a new port that
// acknowledges block 0 and then every data block, as TFTP servers do. The
// file is kept in memory and handed over when the short final block has
// come; duplicates of the last block are acknowledged again for a while
// after, in case the final acknowledgement was lost.

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace corvane {

struct ReceiverPolicy {
    std::string refuseText; // not empty: the write request gets an error with this text
    double lossShare = 0;   // each datagram in or out is dropped with this probability
};

class TftpReceiver {
public:
    using Clock = std::chrono::steady_clock;
    // name: the file name of the write request; bytes: the whole file.
    using Done = std::function<void(const std::string& name, const std::vector<uint8_t>& bytes)>;
    using Note = std::function<void(const std::string& event, const std::string& detail)>;

    TftpReceiver(uint32_t address, ReceiverPolicy policy, std::mt19937& random, Done done,
                 Note note);
    ~TftpReceiver();
    TftpReceiver(const TftpReceiver&) = delete;
    TftpReceiver& operator=(const TftpReceiver&) = delete;

    // Binds port 69 of the address; 0, or -1 with the reason.
    int listen(std::string& error);
    // The sockets to wait on.
    std::vector<int> fds() const;
    void onReadable(int fd, Clock::time_point now);
    // Retransmits the last acknowledgement after a silence, ends stale transfers.
    void onTime(Clock::time_point now);
    Clock::time_point nextDeadline() const;

private:
    void onRequest(Clock::time_point now);
    void onData(Clock::time_point now);
    void sendAck(uint16_t block);
    void sendTo(int fd, const uint8_t* bytes, size_t length, bool mayDrop);
    void endTransfer();
    bool dropped();

    uint32_t address_;
    ReceiverPolicy policy_;
    std::mt19937& random_;
    Done done_;
    Note note_;
    int listenFd_ = -1;
    int transferFd_ = -1;
    uint32_t peerAddress_ = 0;
    uint16_t peerPort_ = 0;
    std::string name_;
    std::vector<uint8_t> file_;
    uint16_t lastAcked_ = 0;
    bool complete_ = false; // the final block came; only duplicates are answered now
    int silentRounds_ = 0;
    Clock::time_point deadline_ = Clock::time_point::max();
};

} // namespace corvane
