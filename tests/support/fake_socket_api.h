#pragma once

// A socket layer that records instead of sending: every socket with its
// options, bind and joins; every datagram with the socket it left from and a
// copy of its bytes; raw reports and neighbour changes. Failures are injected
// per call. Socket numbers are never reused, so a use after close shows.
//
// With readiness on, every socket is backed by an eventfd that is readable
// exactly while datagrams wait, so a real event loop (QSocketNotifier) can
// drive the code that reads them; numbers may then be reused after a close.

#include "platform/udp_socket.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane::test {

struct WaitingDatagram {
    uint32_t source = 0; // network order
    uint16_t port = 1;
    std::vector<uint8_t> bytes;
};

struct FakeSocket {
    int fd = -1;
    SocketOptions options;
    bool bound = false;
    uint32_t address = 0; // network order
    uint16_t port = 0;
    bool open = true;
    std::vector<std::pair<uint32_t, int>> joins; // group, interface index
    int multicastIndex = 0;
    std::deque<WaitingDatagram> inbox;
};

struct SentDatagram {
    int fd = -1;
    uint32_t from = 0; // bound address of the socket
    uint32_t to = 0;
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
    int multicastIndex = 0;
};

struct RawReport {
    uint32_t bindAddress = 0;
    uint16_t port = 0;
    uint32_t destination = 0;
    std::vector<uint8_t> bytes;
};

struct NeighbourCall {
    bool add = false;
    int index = 0;
    uint32_t address = 0;
};

class FakeSocketApi : public SocketApi {
public:
    ~FakeSocketApi() override;
    int createUdp() override;
    int configure(int socket, const SocketOptions& options) override;
    int bind(int socket, uint32_t address, uint16_t port) override;
    int joinGroup(int socket, uint32_t group, uint32_t localAddress, int interfaceIndex) override;
    int setMulticastInterface(int socket, uint32_t localAddress, int interfaceIndex) override;
    int sendTo(int socket, uint32_t address, uint16_t port, const uint8_t* data,
               size_t length) override;
    int receiveBatch(int socket, std::span<ReceivedDatagram> batch, bool waitForFirst) override;
    int peekSource(int socket, uint32_t& address, uint16_t& port) override;
    void discard(int socket) override;
    void close(int socket) override;
    int sendRawReport(uint32_t bindAddress, uint16_t port, uint32_t destination,
                      const uint8_t* report, size_t length) override;
    int setNeighbour(int interfaceIndex, uint32_t address, const uint8_t mac[6]) override;
    int removeNeighbour(int interfaceIndex, uint32_t address) override;

    // Fault injection. Each returns the errno value (or nonzero) for a failure.
    std::function<bool()> failCreate;
    std::function<bool(const FakeSocket&, uint32_t address, uint16_t port)> failBind;
    std::function<bool(const FakeSocket&)> failJoin;
    std::function<int(const FakeSocket&, uint32_t to)> sendError;
    bool failDevice = false;

    // A datagram from source waits on the socket.
    void deliver(int fd, uint32_t source, std::vector<uint8_t> bytes = {});
    // Set before the first socket is made.
    bool readiness = false;
    // The slots offered to every receiveBatch call, and how many it read.
    std::vector<std::pair<size_t, int>> batches;

    // The socket bound to (address, port), or nullptr; open ones only.
    const FakeSocket* boundTo(uint32_t address, uint16_t port) const;
    int openSockets() const;

    std::map<int, FakeSocket> sockets;
    std::vector<SentDatagram> sent;
    std::vector<RawReport> reports;
    std::vector<NeighbourCall> neighbours;
    int badCloses = 0; // closes of unknown or already closed sockets

private:
    FakeSocket* find(int fd);
    void signalReadiness(const FakeSocket& s);
    mutable std::mutex lock_;
    int next_ = 100;
};

// "10.0.0.5" in network order.
uint32_t ip(const char* dotted);

} // namespace corvane::test
