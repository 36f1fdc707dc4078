// The floor of the idle bench: a minimal poller of a Monitor List, run until
// it is ended:
//
//   idle_poller_bench FIRST COUNT
//
// Every 15 s (the poll period at start) it sends one poll request to each of
// COUNT addresses from FIRST on, from the unicast port P + 1, and reads the
// answers; in between it sleeps in poll() until one comes. Nothing else:
// bench/idle_bench.py counts its wake-ups beside the window program's. Reads
// cfg/define.ecf beside it for the port and the protocol identifier.

#include "app/settings_file.h"
#include "base/settings.h"
#include "platform/program_folder.h"
#include "protocol/codec.h"
#include "quiet_operator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace corvane;

namespace {

constexpr auto kPeriod = std::chrono::seconds(15);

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
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(s.basePort + 1));
    ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local);
    uint8_t request[kHeaderSize];
    buildPlainHeader(request, cmd::Poll, s.protocolId);
    const auto port = static_cast<uint16_t>(s.basePort + 2);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= next) {
            pollAll(sock, ntohl(first.s_addr), count, port, request);
            next = now + kPeriod;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count()) + 1) > 0) {
            uint8_t d[kDatagramMax];
            while (::recv(sock, d, sizeof d, MSG_DONTWAIT) > 0) {
            }
        }
    }
}
