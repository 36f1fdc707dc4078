// Receive rate under a saturating flood of replies from known switches, on
// loopback: 200 switch sockets on 127.1.0.x first answer once (so all 200 are
// in the Discovery List), then fill the receive socket's buffer with replies
// while nobody reads; the figure is the number of replies that were queued
// divided by the time the receiver needs to take them all.
//
//   flood_bench engine     the engine, its notifiers and its event loop
//   flood_bench plain      a plain recvfrom loop on one socket that does
//                          the least the engine must do with a reply: take
//                          it with its sender, check its protocol identifier
//                          and note when that switch was heard
//
// Prints one line: replies per second. bench/flood_bench.py runs both in
// interleaved rounds. Traffic stays on 127.0.0.0/8.

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "base/operator.h"
#include "base/settings.h"
#include "platform/net_interfaces.h"
#include "platform/udp_socket.h"
#include "protocol/byte_io.h"
#include "protocol/codec.h"
#include "protocol/interface_table.h"
#include "protocol/tlv_writer.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

using namespace corvane;

namespace {

constexpr int kSwitches = 200; // known, and room left in the Discovery List
constexpr int kFlood = 20000;  // offered; the buffer holds what it can
constexpr uint32_t kProtocolId = 0x0BADCAFE;
constexpr uint32_t kLocal = 0x7F000002; // 127.0.0.2

class QuietOperator : public Operator {
public:
    int showMessageBox(const std::string& text, const std::string& caption, int) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return kResultOk;
    }
};

// "lo" as the one adapter, with the workstation's address 127.0.0.2.
class LoopbackAdapter : public NetInterfaceSource {
public:
    int readAddresses(std::vector<LinkInfo>& links, std::vector<Ipv4Info>& addresses) override {
        LinkInfo l;
        l.index = static_cast<int>(if_nametoindex("lo"));
        l.name = "lo";
        l.mac[5] = 1;
        links.push_back(l);
        addresses.push_back({l.index, htonl(kLocal), htonl(0xFF000000)});
        return 0;
    }
    int readInterfaceList(std::vector<InterfaceName>& out) override {
        out.push_back({static_cast<int>(if_nametoindex("lo")), "lo"});
        return 0;
    }
};

// Only loopback traffic leaves; the group report and the discovery's
// broadcast and multicast are dropped.
class LoopbackOnlyApi : public SocketApi {
public:
    int createUdp() override { return sys().createUdp(); }
    int configure(int s, const SocketOptions& o) override { return sys().configure(s, o); }
    int bind(int s, uint32_t a, uint16_t p) override { return sys().bind(s, a, p); }
    int joinGroup(int, uint32_t, uint32_t, int) override { return 0; }
    int setMulticastInterface(int, uint32_t, int) override { return 0; }
    int sendTo(int s, uint32_t to, uint16_t port, const uint8_t* d, size_t n) override {
        return (ntohl(to) >> 24) == 127 ? sys().sendTo(s, to, port, d, n) : 0;
    }
    int receiveBatch(int s, std::span<ReceivedDatagram> batch, bool wait) override {
        return sys().receiveBatch(s, batch, wait);
    }
    int peekSource(int s, uint32_t& a, uint16_t& p) override { return sys().peekSource(s, a, p); }
    void discard(int s) override { sys().discard(s); }
    void close(int s) override { sys().close(s); }
    int sendRawReport(uint32_t, uint16_t, uint32_t, const uint8_t*, size_t) override { return 0; }
    int setNeighbour(int, uint32_t, const uint8_t*) override { return 0; }
    int removeNeighbour(int, uint32_t) override { return 0; }

private:
    static SocketApi& sys() { return systemSocketApi(); }
};

// A discovery reply as switch n sends it: header and its product name.
std::vector<uint8_t> reply(int n) {
    std::vector<uint8_t> d(kDatagramMax);
    ReplyHeader h;
    h.protocolVersion = 2;
    h.productFamily = 1;
    h.switchMac[0] = 0x02;
    h.switchMac[4] = static_cast<uint8_t>(n >> 8);
    h.switchMac[5] = static_cast<uint8_t>(n);
    h.interfaceVersion = 2;
    h.command = cmd::DiscoveryReply;
    h.protocolId = kProtocolId;
    writeReplyHeader(d.data(), h);
    ByteWriter w(d.data() + kHeaderSize, d.size() - kHeaderSize);
    writeStringTlv(w, tlv::ProductName, "TQM-5360X");
    writeStringTlv(w, tlv::SystemName, "switch " + std::to_string(n));
    d.resize(kHeaderSize + w.size());
    return d;
}

long receiveErrors() {
    std::ifstream in("/proc/net/snmp");
    std::string header, values;
    while (std::getline(in, header) && std::getline(in, values)) {
        if (header.rfind("Udp:", 0) != 0) {
            continue;
        }
        std::istringstream h(header), v(values);
        std::string name, value;
        while (h >> name && v >> value) {
            if (name == "RcvbufErrors") {
                return std::stol(value);
            }
        }
    }
    return 0;
}

struct Switches {
    std::vector<int> sockets;
    std::vector<std::vector<uint8_t>> replies;

    Switches() {
        for (int n = 0; n < kSwitches; ++n) {
            int s = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(0x7F010000u + static_cast<uint32_t>(n) + 1);
            ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            sockets.push_back(s);
            replies.push_back(reply(n));
        }
    }
    ~Switches() {
        for (int s : sockets) {
            ::close(s);
        }
    }
    // Sends count replies round robin; returns how many the receiver queued.
    int send(uint32_t to, uint16_t port, int count) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(to);
        a.sin_port = htons(port);
        const long before = receiveErrors();
        for (int i = 0; i < count; ++i) {
            const int n = i % kSwitches;
            ::sendto(sockets[static_cast<size_t>(n)], replies[static_cast<size_t>(n)].data(),
                     replies[static_cast<size_t>(n)].size(), 0, reinterpret_cast<sockaddr*>(&a),
                     sizeof a);
        }
        return count - static_cast<int>(receiveErrors() - before);
    }
};

bool queueEmpty(int socket) {
    uint8_t byte;
    return ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int runEngine() {
    int argc = 1;
    char name[] = "flood_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QuietOperator op;
    LoopbackAdapter adapter;
    LoopbackOnlyApi api;
    Settings settings;
    settings.protocolId = kProtocolId;
    settings.basePort = static_cast<uint16_t>(30000 + (getpid() % 3000) * 8);
    settings.groupAddress = 0xEFFF4D4D;
    EngineSetup setup;
    setup.configFolder = std::filesystem::temp_directory_path().string();
    setup.op = &op;
    setup.sockets = &api;
    setup.interfaces = &adapter;
    setup.settings = settings;
    setup.adapterPeriod = std::chrono::hours(1);
    Engine engine(setup);
    if (engine.start() != 0) {
        return 1;
    }
    int socket = -1;
    {
        std::lock_guard<std::mutex> guard(engine.interfaces().mutex());
        socket = engine.interfaces().adapters().at(0).addresses.at(0).unicastSocket;
    }
    const uint16_t port = static_cast<uint16_t>(settings.basePort + 1);
    Switches switches;
    switches.send(kLocal, port, kSwitches);
    while (engine.table().rowCount() < kSwitches) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    const int queued = switches.send(kLocal, port, kFlood);
    const auto start = std::chrono::steady_clock::now();
    // Saturated: the loop has work at every turn, so it never sleeps here.
    while (!queueEmpty(socket)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    const double took = seconds(start);
    engine.close();
    std::printf("%.0f\n", queued / took);
    return 0;
}

// What a receiver cannot skip: which switch answered (a hash look-up of
// the sender) and whether the datagram is ours (the protocol identifier).
struct PlainReceiver {
    std::unordered_map<uint32_t, long> heard;
    long ours = 0;

    void take(const uint8_t* d, ssize_t length, uint32_t sender) {
        if (length < static_cast<ssize_t>(kHeaderSize) ||
            readReplyHeader(d, static_cast<size_t>(length)).protocolId != kProtocolId) {
            return;
        }
        ++ours;
        ++heard[sender];
    }
};

int runPlain() {
    const uint32_t local = kLocal + 2;
    const uint16_t port = static_cast<uint16_t>(40000 + getpid() % 20000);
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    int buffer = kReceiveBufferBytes;
    if (::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(local);
    a.sin_port = htons(port);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    Switches switches;
    PlainReceiver receiver;
    const int queued = switches.send(local, port, kFlood);
    const auto start = std::chrono::steady_clock::now();
    int got = 0;
    uint8_t d[kDatagramMax];
    while (got < queued) {
        sockaddr_in from{};
        socklen_t n = sizeof from;
        const ssize_t length =
                ::recvfrom(s, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (length >= 0) {
            ++got;
            receiver.take(d, length, from.sin_addr.s_addr);
        }
    }
    const double took = seconds(start);
    ::close(s);
    if (receiver.ours != got || static_cast<int>(receiver.heard.size()) != kSwitches) {
        std::fprintf(stderr, "took %ld of %d from %zu switches\n", receiver.ours, got,
                     receiver.heard.size());
        return 1;
    }
    std::printf("%.0f\n", got / took);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "engine") {
        return runEngine();
    }
    if (mode == "plain") {
        return runPlain();
    }
    std::fprintf(stderr, "usage: flood_bench engine|plain\n");
    return 2;
}
