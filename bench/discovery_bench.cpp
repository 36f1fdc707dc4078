// Discovery of a whole segment, one round per run:
//
//   discovery_bench engine [N]   the engine alone: Discovery -> the 256th
//                                switch in the device table
//   discovery_bench plain [N]    a plain recvfrom loop on the same port that
//                                sends the same two requests (broadcast,
//                                then multicast to the group) and stops at
//                                256 distinct switches
//
// Prints the median of N discoveries (default 5) in milliseconds. The engine
// runs on its own event loop, which sleeps until a notification comes, as
// the window's does: the time it takes to wake and dispatch is part of the
// figure. Needs 256 switches answering on the LAN: bench/discovery_bench.py
// builds a lab, starts the simulator and runs this program in the
// workstation namespace, from a folder with cfg/define.ecf beside it.

#include "app/device_rows.h"
#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/settings_file.h"
#include "base/operator.h"
#include "base/settings.h"
#include "lan_adapter.h"
#include "platform/program_folder.h"
#include "protocol/codec.h"
#include "quiet_operator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace corvane;

namespace {

constexpr int kSwitches = 256;
constexpr int kLimitMs = 10000;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Lets the second answers (to the multicast copy) and stragglers pass.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Ends the loop when the 256th row is in, from inside the table's notification.
class LastRow : public RowObserver {
public:
    LastRow(DeviceTable& table, QEventLoop& loop) : table_(table), loop_(loop) {}
    void rowsInserted() override {
        if (table_.rows().count() == kSwitches) {
            loop_.quit();
        }
    }

private:
    DeviceTable& table_;
    QEventLoop& loop_;
};

int runEngine(int rounds) {
    int argc = 1;
    char name[] = "discovery_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QuietOperator op;
    EngineSetup setup;
    setup.configFolder = configFolder();
    setup.op = &op;
    Engine engine(setup);
    if (engine.start() != 0) {
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QEventLoop loop;
        LastRow last(engine.table(), loop);
        engine.table().setObserver(&last);
        QTimer::singleShot(kLimitMs, &loop, &QEventLoop::quit);
        const auto start = Clock::now();
        engine.discover();
        if (engine.table().rowCount() < kSwitches) {
            loop.exec();
        }
        const double took = msSince(start);
        engine.table().setObserver(nullptr);
        if (engine.table().countDiscovered() < kSwitches) {
            std::fprintf(stderr, "not every switch answered\n");
            return 1;
        }
        times.push_back(took);
        settle(300);
    }
    engine.close();
    std::printf("%.3f\n", median(times));
    return 0;
}

sockaddr_in requestPort(const Settings& s, uint32_t hostOrderAddress) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(hostOrderAddress);
    to.sin_port = htons(static_cast<uint16_t>(s.basePort + 2));
    return to;
}

// The floor: one socket on the broadcast port P that sends what the engine
// sends (the request by broadcast, then by multicast to the group, each out
// of the LAN's adapter) and counts distinct sources until 256 switches have
// answered, nothing else. Every switch answers both copies, so the loop
// reads about as many replies as the engine does before its 256th row.
//
// Milliseconds from the two requests to the 256th distinct source; -1 when
// not every switch answered.
double plainRound(int sock, const Settings& s) {
    const sockaddr_in targets[] = {requestPort(s, INADDR_BROADCAST),
                                   requestPort(s, s.groupAddress)};
    uint8_t request[kHeaderSize];
    buildPlainHeader(request, cmd::Discovery, s.protocolId);
    std::set<uint32_t> sources;
    const auto start = Clock::now();
    for (const sockaddr_in& to : targets) {
        ::sendto(sock, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
    }
    while (static_cast<int>(sources.size()) < kSwitches) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, kLimitMs) <= 0) {
            return -1;
        }
        uint8_t d[kDatagramMax];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        if (::recvfrom(sock, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&from), &n) >=
            static_cast<ssize_t>(kHeaderSize)) {
            sources.insert(from.sin_addr.s_addr);
        }
    }
    return msSince(start);
}

int runPlain(int rounds) {
    QuietOperator op;
    Settings s;
    if (readSettings(configFolder(), s, op) != 0) {
        std::fprintf(stderr, "no define.ecf\n");
        return 1;
    }
    const int sock = openLanSocket(s.basePort, firstLanAdapter());
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double took = plainRound(sock, s);
        if (took < 0) {
            std::fprintf(stderr, "not every switch answered\n");
            return 1;
        }
        times.push_back(took);
        usleep(300000);
        uint8_t d[kDatagramMax];
        while (::recv(sock, d, sizeof d, MSG_DONTWAIT) > 0) {
        }
    }
    ::close(sock);
    std::printf("%.3f\n", median(times));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (mode == "engine") {
        return runEngine(rounds);
    }
    if (mode == "plain") {
        return runPlain(rounds);
    }
    std::fprintf(stderr, "usage: discovery_bench engine|plain [N]\n");
    return 2;
}
