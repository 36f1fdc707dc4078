// Discovery of a whole segment: the time from sending the discovery request
// to the 256th switch in the device table, beside the time a plain recvfrom
// loop on the same port needs to collect 256 replies to the same request.
// Needs 256 switches answering on the LAN: bench/discovery_bench.py builds a
// lab, starts the simulator and runs this program in the workstation
// namespace, from a folder with cfg/define.ecf beside it.

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/settings_file.h"
#include "base/operator.h"
#include "base/settings.h"
#include "platform/program_folder.h"
#include "protocol/codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

using namespace corvane;

namespace {

constexpr int kSwitches = 256;
constexpr int kLimitMs = 10000;

class QuietOperator : public Operator {
public:
    int showMessageBox(const std::string& text, const std::string& caption, int) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return kResultOk;
    }
};

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "discovery_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// Lets the second answers (to the multicast copy) and stragglers pass.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void BM_EngineDiscovery(benchmark::State& state) {
    app();
    QuietOperator op;
    EngineSetup setup;
    setup.configFolder = configFolder();
    setup.op = &op;
    Engine engine(setup);
    if (engine.start() != 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        engine.discover();
        QElapsedTimer limit;
        limit.start();
        while (engine.table().countDiscovered() < kSwitches && limit.elapsed() < kLimitMs) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const auto end = std::chrono::steady_clock::now();
        if (engine.table().countDiscovered() < kSwitches) {
            state.SkipWithError("not every switch answered");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        settle(300);
    }
}

std::string firstAdapter() {
    std::string name;
    if (struct if_nameindex* list = if_nameindex()) {
        for (struct if_nameindex* i = list; i->if_index != 0; ++i) {
            if (std::string(i->if_name) != "lo") {
                name = i->if_name;
                break;
            }
        }
        if_freenameindex(list);
    }
    return name;
}

// The floor: one socket on the broadcast port P that sends the request and
// counts distinct sources, nothing else.
void BM_PlainReceiver(benchmark::State& state) {
    QuietOperator op;
    Settings s;
    if (readSettings(configFolder(), s, op) != 0) {
        state.SkipWithError("no define.ecf");
        return;
    }
    int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    int buffer = 4 << 20;
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Out of the LAN's adapter, as the engine's broadcast socket sends.
    const std::string device = firstAdapter();
    ::setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                 static_cast<socklen_t>(device.size()));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(s.basePort);
    ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    to.sin_port = htons(static_cast<uint16_t>(s.basePort + 2));
    uint8_t request[kHeaderSize];
    buildPlainHeader(request, cmd::Discovery, s.protocolId);
    for (auto _ : state) {
        std::set<uint32_t> sources;
        const auto start = std::chrono::steady_clock::now();
        ::sendto(sock, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        while (static_cast<int>(sources.size()) < kSwitches) {
            pollfd p{sock, POLLIN, 0};
            if (::poll(&p, 1, kLimitMs) <= 0) {
                break;
            }
            uint8_t d[kDatagramMax];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            if (::recvfrom(sock, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&from), &n) >=
                static_cast<ssize_t>(kHeaderSize)) {
                sources.insert(from.sin_addr.s_addr);
            }
        }
        const auto end = std::chrono::steady_clock::now();
        if (static_cast<int>(sources.size()) < kSwitches) {
            state.SkipWithError("not every switch answered");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        usleep(300000);
        uint8_t d[kDatagramMax];
        while (::recv(sock, d, sizeof d, MSG_DONTWAIT) > 0) {
        }
    }
    ::close(sock);
}

BENCHMARK(BM_EngineDiscovery)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PlainReceiver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
