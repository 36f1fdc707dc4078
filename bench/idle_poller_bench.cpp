// The floor of the idle bench: a minimal poller of a Monitor List, run until
// it is ended:
//
//   idle_poller_bench FIRST COUNT
//
// Every 15 s (the poll period at start) it sends one poll request to each of
// COUNT addresses from FIRST on, from the unicast port P + 1, sleeps while
// the answers come and then reads them all at once: the fewest wake-ups a
// poller of a Monitor List can have. bench/idle_bench.py counts its
// wake-ups beside the window program's. Reads cfg/define.ecf beside it for
// the port and the protocol identifier.

#include "app/settings_file.h"
#include "base/settings.h"
#include "platform/program_folder.h"
#include "protocol/codec.h"
#include "quiet_operator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace corvane;

namespace {

constexpr auto kPeriod = std::chrono::seconds(15);
constexpr int kAnswersMs = 200; // far more than 256 answers need on a LAN

void pollAll(int sock, uint32_t first, int count, uint16_t port, const uint8_t* request) {
    for (int i = 0; i < count; ++i) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(first + static_cast<uint32_t>(i));
        to.sin_port = htons(port);
        ::sendto(sock, request, kHeaderSize, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
}

} // namespace

int main(int argc, char** argv) {
    in_addr first{};
    if (argc != 3 || ::inet_pton(AF_INET, argv[1], &first) != 1) {
        std::fprintf(stderr, "usage: idle_poller_bench FIRST COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    QuietOperator op;
    Settings s;
    if (readSettings(configFolder(), s, op) != 0) {
        std::fprintf(stderr, "no define.ecf\n");
        return 1;
    }
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    int buffer = 4 << 20; // every answer of a cycle waits here unread
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(s.basePort + 1));
    ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local);
    uint8_t request[kHeaderSize];
    buildPlainHeader(request, cmd::Poll, s.protocolId);
    const auto port = static_cast<uint16_t>(s.basePort + 2);
    for (;;) {
        const auto next = std::chrono::steady_clock::now() + kPeriod;
        pollAll(sock, ntohl(first.s_addr), count, port, request);
        std::this_thread::sleep_for(std::chrono::milliseconds(kAnswersMs));
        uint8_t d[kDatagramMax];
        while (::recv(sock, d, sizeof d, MSG_DONTWAIT) > 0) {
        }
        std::this_thread::sleep_until(next);
    }
}
