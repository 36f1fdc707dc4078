/*
 * Receives files by TFTP without blocking: the owner waits on fds until nextDeadline, then calls
 * onReadable for ready sockets and onTime for the clock. A write request on the listening socket
 * opens a transfer socket, data blocks are appended in order and acknowledged, and a block under
 * 512 bytes hands the file to the done callback. A transfer lasts as long as transferFd_ is open,
 * and lastAcked_ decides whether a block is new, repeated or ignored.
 */
#include "firmware_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {
namespace {

constexpr uint16_t kWriteRequest = 2;
constexpr uint16_t kData = 3;
constexpr uint16_t kAck = 4;
constexpr uint16_t kError = 5;
constexpr size_t kBlock = 512;
constexpr auto kRetransmitAfter = std::chrono::seconds(3);
constexpr auto kDally = std::chrono::seconds(4);
// Five repeats 3 seconds apart, then the next deadline gives up: about 18 seconds after the last
// new block.
constexpr int kMaxSilentRounds = 5;

uint16_t word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Returns the bound socket, or -1 with the reason. Port 0 lets the system choose a free port,
// which is how a transfer gets its own.
int openBound(uint32_t address, uint16_t port, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        // Taken before close, which may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

ssize_t receiveFrom(int fd, uint8_t* buffer, size_t capacity, sockaddr_in& from) {
    socklen_t fromLength = sizeof from;
    return ::recvfrom(fd, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
}

} // namespace

TftpReceiver::TftpReceiver(uint32_t address, ReceiverPolicy policy, std::mt19937& random, Done done,
                           Note note)
        : address_(address), policy_(std::move(policy)), random_(random), done_(std::move(done)),
          note_(std::move(note)) {}

TftpReceiver::~TftpReceiver() {
    endTransfer();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
}

int TftpReceiver::listen(std::string& error) {
    listenFd_ = openBound(address_, 69, error);
    return listenFd_ < 0 ? -1 : 0;
}

// The transfer socket comes and goes, so the list must be fetched anew before each wait.
std::vector<int> TftpReceiver::fds() const {
    std::vector<int> out;
    for (int fd : {listenFd_, transferFd_}) {
        if (fd >= 0) {
            out.push_back(fd);
        }
    }
    return out;
}

TftpReceiver::Clock::time_point TftpReceiver::nextDeadline() const {
    return transferFd_ >= 0 ? deadline_ : Clock::time_point::max();
}

// The draw lies below 1, so a share of 1 drops everything; a share of 0 uses up no random number.
bool TftpReceiver::dropped() {
    return policy_.lossShare > 0 &&
           std::uniform_real_distribution<double>(0, 1)(random_) < policy_.lossShare;
}

// A descriptor that is neither of the two is ignored; it may belong to a transfer that a request
// in the same round has just ended.
void TftpReceiver::onReadable(int fd, Clock::time_point now) {
    if (fd == listenFd_) {
        onRequest(now);
    } else if (fd == transferFd_) {
        onData(now);
    }
}

// A new write request ends any transfer in progress: the client starts over.
void TftpReceiver::onRequest(Clock::time_point now) {
    uint8_t buffer[kBlock + 4];
    sockaddr_in from{};
    const ssize_t n = receiveFrom(listenFd_, buffer, sizeof buffer, from);
    // The length check also catches the -1 of a failed read. The datagram is already off the
    // queue, so a dropped one is gone for good.
    if (n < 4 || dropped() || word(buffer) != kWriteRequest) {
        return;
    }
    endTransfer();
    std::string error;
    transferFd_ = openBound(address_, 0, error);
    if (transferFd_ < 0) {
        note_("tftp error", error);
        return;
    }
    peerAddress_ = ntohl(from.sin_addr.s_addr);
    peerPort_ = ntohs(from.sin_port);
    const char* name = reinterpret_cast<const char*>(buffer + 2);
    // The limit keeps the search inside the received bytes when the name has no closing zero.
    name_.assign(name, strnlen(name, static_cast<size_t>(n) - 2));
    file_.clear();
    complete_ = false;
    silentRounds_ = 0;
    deadline_ = now + kRetransmitAfter;
    note_("write request", name_);
    if (!policy_.refuseText.empty()) {
        std::vector<uint8_t> e = {0, kError, 0, 0};
        e.insert(e.end(), policy_.refuseText.begin(), policy_.refuseText.end());
        e.push_back(0);
        // The false exempts the refusal from simulated loss, as it is sent once and not repeated
        // by onTime.
        sendTo(transferFd_, e.data(), e.size(), false);
        note_("refused", policy_.refuseText);
        endTransfer();
        return;
    }
    sendAck(0);
}

void TftpReceiver::onData(Clock::time_point now) {
    uint8_t buffer[kBlock + 4];
    sockaddr_in from{};
    const ssize_t n = receiveFrom(transferFd_, buffer, sizeof buffer, from);
    // Datagrams from anyone but the writer change nothing.
    if (n < 4 || dropped() || ntohl(from.sin_addr.s_addr) != peerAddress_ ||
        ntohs(from.sin_port) != peerPort_ || word(buffer) != kData) {
        return;
    }
    const uint16_t block = word(buffer + 2);
    const size_t length = static_cast<size_t>(n) - 4;
    // The cast wraps 65535 + 1 to 0, so a file of more than 65535 blocks can go on.
    if (block == static_cast<uint16_t>(lastAcked_ + 1) && !complete_) {
        file_.insert(file_.end(), buffer + 4, buffer + 4 + length);
        lastAcked_ = block;
        sendAck(block);
        deadline_ = now + kRetransmitAfter;
        silentRounds_ = 0;
        // 1000 bytes come as 512 and 488; 1024 bytes need a third, empty block to end. complete_
        // keeps done_ from running twice for one transfer.
        if (length < kBlock) {
            complete_ = true;
            deadline_ = now + kDally;
            done_(name_, file_);
        }
    } else if (block == lastAcked_) {
        sendAck(block); // our acknowledgement was lost
    }
}

void TftpReceiver::onTime(Clock::time_point now) {
    if (transferFd_ < 0 || now < deadline_) {
        return;
    }
    if (complete_ || ++silentRounds_ > kMaxSilentRounds) {
        if (!complete_) {
            note_("transfer abandoned", std::to_string(file_.size()) + " bytes");
        }
        endTransfer();
        return;
    }
    sendAck(lastAcked_);
    deadline_ = now + kRetransmitAfter;
}

void TftpReceiver::sendAck(uint16_t block) {
    // Recorded even if the datagram is then dropped, so that onTime repeats the right block.
    lastAcked_ = block;
    const uint8_t ack[4] = {0, kAck, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    sendTo(transferFd_, ack, sizeof ack, true);
}

void TftpReceiver::sendTo(int fd, const uint8_t* bytes, size_t length, bool mayDrop) {
    if (fd < 0 || (mayDrop && dropped())) {
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(peerAddress_);
    to.sin_port = htons(peerPort_);
    ::sendto(fd, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// May be called with no transfer open. name_, file_ and complete_ keep their values until
// onRequest resets them.
void TftpReceiver::endTransfer() {
    if (transferFd_ >= 0) {
        ::close(transferFd_);
        transferFd_ = -1;
    }
    lastAcked_ = 0;
    deadline_ = Clock::time_point::max();
}

} // namespace corvane
