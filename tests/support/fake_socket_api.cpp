#include "fake_socket_api.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace corvane::test {

// The result is in network byte order, unlike the host order that dotted() takes.
uint32_t ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// Closed sockets stay in the map but count as absent here, so a call on one is treated like a call
// on an unknown number.
FakeSocket* FakeSocketApi::find(int fd) {
    auto it = sockets.find(fd);
    return it == sockets.end() || !it->second.open ? nullptr : &it->second;
}

FakeSocketApi::~FakeSocketApi() {
    for (const auto& [fd, s] : sockets) {
        // Without readiness the numbers are invented, and closing them could hit some other
        // descriptor of the process.
        if (readiness && s.open) {
            ::close(fd);
        }
    }
}

int FakeSocketApi::createUdp() {
    std::lock_guard<std::mutex> guard(lock_);
    if (failCreate && failCreate()) {
        return -1;
    }
    FakeSocket s;
    // The kernel can hand out a closed descriptor's number again, and the new socket then replaces
    // the old entry. readiness must keep its value from the first socket on, since close() goes by
    // it.
    s.fd = readiness ? ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : next_++;
    sockets[s.fd] = s;
    return s.fd;
}

int FakeSocketApi::configure(int socket, const SocketOptions& options) {
    std::lock_guard<std::mutex> guard(lock_);
    FakeSocket* s = find(socket);
    if (s == nullptr) {
        return -1;
    }
    s->options = options;
    if (failDevice && !options.device.empty()) {
        // The other options stay recorded, as if only the device had been refused.
        s->options.device.clear();
        return -1;
    }
    return 0;
}

int FakeSocketApi::bind(int socket, uint32_t address, uint16_t port) {
    std::lock_guard<std::mutex> guard(lock_);
    FakeSocket* s = find(socket);
    // The hook is asked only about an open, unbound socket; after a refusal bind can be tried
    // again.
    if (s == nullptr || s->bound || (failBind && failBind(*s, address, port))) {
        return -1;
    }
    s->bound = true;
    s->address = address;
    s->port = port;
    return 0;
}

int FakeSocketApi::joinGroup(int socket, uint32_t group, uint32_t, int interfaceIndex) {
    std::lock_guard<std::mutex> guard(lock_);
    FakeSocket* s = find(socket);
    if (s == nullptr || (failJoin && failJoin(*s))) {
        return -1;
    }
    s->joins.emplace_back(group, interfaceIndex);
    return 0;
}

int FakeSocketApi::setMulticastInterface(int socket, uint32_t, int interfaceIndex) {
    std::lock_guard<std::mutex> guard(lock_);
    FakeSocket* s = find(socket);
    if (s == nullptr) {
        return -1;
    }
    s->multicastIndex = interfaceIndex;
    return 0;
}

int FakeSocketApi::sendTo(int socket, uint32_t address, uint16_t port, const uint8_t* data,
                          size_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    FakeSocket* s = find(socket);
    if (s == nullptr) {
        // Failures are errno values here, not -1, and a failed send is missing from sent.
        return EBADF;
    }
    if (sendError) {
        if (int e = sendError(*s, address); e != 0) {
            return e;
        }
    }
    sent.push_back({socket, s->address, address, port, std::vector<uint8_t>(data, data + length),
                    s->multicastIndex});
    return 0;
}

// The eventfd counts while something waits and is drained when nothing does.
void FakeSocketApi::signalReadiness(const FakeSocket& s) {
    if (!readiness) {
        return;
    }
    uint64_t value = 0;
    if (s.inbox.empty()) {
        // One read resets the whole count, and EFD_NONBLOCK lets it return at once when the count
        // is already zero. Two deliveries make 2, a receive that leaves one datagram adds 1, and
        // the receive that empties the inbox reads 3 and leaves 0.
        [[maybe_unused]] ssize_t n = ::read(s.fd, &value, sizeof value);
    } else {
        value = 1;
        [[maybe_unused]] ssize_t n = ::write(s.fd, &value, sizeof value);
    }
}

int FakeSocketApi::receiveBatch(int socket, std::span<ReceivedDatagram> batch, bool) {
    std::lock_guard<std::mutex> guard(lock_);
    FakeSocket* s = find(socket);
    if (s == nullptr) {
        batches.emplace_back(batch.size(), -1);
        return -1;
    }
    int n = 0;
    for (ReceivedDatagram& d : batch) {
        if (s->inbox.empty()) {
            break;
        }
        const WaitingDatagram& w = s->inbox.front();
        d.length = std::min(w.bytes.size(), d.capacity);
        std::memcpy(d.data, w.bytes.data(), d.length);
        // What a reused buffer may hold behind a shorter datagram: a reader
        // that strays past the length reads this, not zeros.
        std::memset(d.data + d.length, 0xA5, d.capacity - d.length);
        d.sourceAddress = w.source;
        d.sourcePort = w.port;
        d.fromIpv4 = true;
        s->inbox.pop_front();
        ++n;
    }
    signalReadiness(*s);
    batches.emplace_back(batch.size(), n);
    return n;
}

int FakeSocketApi::peekSource(int socket, uint32_t& address, uint16_t& port) {
    std::lock_guard<std::mutex> guard(lock_);
    FakeSocket* s = find(socket);
    if (s == nullptr || s->inbox.empty()) {
        // An unknown socket and an empty inbox look alike, and the outputs keep their values.
        return 0;
    }
    address = s->inbox.front().source;
    port = s->inbox.front().port;
    return 1;
}

void FakeSocketApi::discard(int socket) {
    std::lock_guard<std::mutex> guard(lock_);
    FakeSocket* s = find(socket);
    if (s != nullptr && !s->inbox.empty()) {
        s->inbox.pop_front();
        signalReadiness(*s);
    }
}

void FakeSocketApi::close(int socket) {
    if (socket < 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    FakeSocket* s = find(socket);
    if (s == nullptr) {
        // Counts a second close as well as a number never created.
        ++badCloses;
        return;
    }
    s->open = false;
    if (readiness) {
        ::close(socket);
    }
}

int FakeSocketApi::sendRawReport(uint32_t bindAddress, uint16_t port, uint32_t destination,
                                 const uint8_t* report, size_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    reports.push_back(
            {bindAddress, port, destination, std::vector<uint8_t>(report, report + length)});
    return 0;
}

int FakeSocketApi::setNeighbour(int interfaceIndex, uint32_t address, const uint8_t*) {
    std::lock_guard<std::mutex> guard(lock_);
    // The flag tells setting from removal, so one list keeps the order of both.
    neighbours.push_back({true, interfaceIndex, address});
    return 0;
}

int FakeSocketApi::removeNeighbour(int interfaceIndex, uint32_t address) {
    std::lock_guard<std::mutex> guard(lock_);
    neighbours.push_back({false, interfaceIndex, address});
    return 0;
}

void FakeSocketApi::deliver(int fd, uint32_t source, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    if (FakeSocket* s = find(fd)) {
        // The source port is fixed at 1; a datagram for a closed or unknown socket is dropped.
        s->inbox.push_back({source, 1, std::move(bytes)});
        signalReadiness(*s);
    }
}

const FakeSocket* FakeSocketApi::boundTo(uint32_t address, uint16_t port) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [fd, s] : sockets) {
        // A socket bound to address 0 is found only by asking for 0. The caller uses the pointer
        // after lock_ is released, so no other thread may change that socket meanwhile.
        if (s.open && s.bound && s.address == address && s.port == port) {
            return &s;
        }
    }
    return nullptr;
}

int FakeSocketApi::openSockets() const {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (const auto& [fd, s] : sockets) {
        n += s.open ? 1 : 0;
    }
    return n;
}

} // namespace corvane::test
