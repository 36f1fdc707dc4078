// Discovery in the real main window against its floor, one round per run:
//
//   window_discovery_bench window [N]   presses the window's Discovery button
//                                       and takes the time until the list has
//                                       been painted with all 256 rows in it
//   window_discovery_bench plain [N]    a plain loop that sends the same two
//                                       requests (broadcast and multicast) and
//                                       reads every copy of the answers: 512
//
// Prints the median of N rounds (default 5) in milliseconds and, for the
// window, the number of message boxes that opened during the rounds and the
// number of paints of the list up to the last one of each round: the
// window shows its messages through its own folding operator and the real
// skinned box, which this program closes as soon as it is shown, so that a
// box in the burst costs what it costs the operator and is counted.
// Runs on the platform Qt is given (offscreen or an X server) in the
// workstation namespace of bench/window_discovery_bench.py, from a folder
// with cfg/define.ecf beside it.

#include "app/settings_file.h"
#include "app/ui/device_list_model.h"
#include "app/ui/device_list_view.h"
#include "app/ui/main_window.h"
#include "base/folding_operator.h"
#include "base/settings.h"
#include "dialogs/ui/message_box.h"
#include "lan_adapter.h"
#include "platform/program_folder.h"
#include "protocol/codec.h"
#include "quiet_operator.h"
#include "skin/skin_button.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace corvane;

namespace {

constexpr int kSwitches = 256;
constexpr int kCopies = 2 * kSwitches; // one answer to each of the two requests
constexpr int kLimitMs = 10000;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Ends the loop once a paint of the list's viewport with every row in the
// model has finished (the quit is queued behind the paint); counts the
// paints up to it.
class LastPaint : public QObject {
public:
    LastPaint(DeviceListModel& model, QEventLoop& loop) : model_(model), loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            ++paints_;
            if (model_.rowCount() == kSwitches) {
                done_ = true;
                QTimer::singleShot(0, &loop_, &QEventLoop::quit);
            }
        }
        return false;
    }
    int paints() const { return paints_; }

private:
    DeviceListModel& model_;
    QEventLoop& loop_;
    int paints_ = 0;
    bool done_ = false;
};

// Plays the operator who closes every message box at once: the box has been
// built, shown and painted by then.
class BoxCloser : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<CMyMessageBox*>(watched)) {
                ++shown_;
                QTimer::singleShot(0, box, &QDialog::reject);
            }
        }
        return false;
    }
    int shown() const { return shown_; }

private:
    int shown_ = 0;
};

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int runWindow(int argc, char** argv, int rounds) {
    QApplication app(argc, argv);
    BoxCloser closer;
    app.installEventFilter(&closer);
    EngineSetup setup;
    setup.configFolder = configFolder();
    CCorvane_newGUIDlg window(setup); // no operator given: the window's own boxes
    if (window.startEngine() != 0) {
        return 1;
    }
    window.show();
    settle(500); // the first paint of everything
    std::vector<double> times;
    int paints = 0;
    for (int i = 0; i < rounds; ++i) {
        QEventLoop loop;
        LastPaint last(*window.listModel(), loop);
        window.listView()->viewport()->installEventFilter(&last);
        QTimer::singleShot(kLimitMs, &loop, &QEventLoop::quit);
        const auto start = Clock::now();
        window.button(CCorvane_newGUIDlg::kDiscovery)->click();
        loop.exec();
        const double took = msSince(start);
        window.listView()->viewport()->removeEventFilter(&last);
        paints += last.paints();
        if (window.listModel()->rowCount() < kSwitches) {
            std::fprintf(stderr, "not every switch answered\n");
            return 1;
        }
        times.push_back(took);
        settle(300);
    }
    const FoldingOperator& folding = window.folding();
    if (folding.askedCount() > 0) {
        std::fprintf(stderr, "%ld boxes asked for, %d shown, %ld folded, the last: %s\n",
                     folding.askedCount(), closer.shown(), folding.foldedCount(),
                     folding.lastAskedText().c_str());
    }
    std::printf("%.3f %d %d\n", median(times), closer.shown(), paints);
    window.engine().close();
    return 0;
}

void sendTo(int sock, uint32_t address, uint16_t port, const uint8_t* data, size_t size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    ::sendto(sock, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Reads datagrams from both sockets until `want` have come or none comes
// for kLimitMs; the number read.
int readCopies(const int (&socks)[2], int want) {
    int got = 0;
    pollfd p[2] = {{socks[0], POLLIN, 0}, {socks[1], POLLIN, 0}};
    while (got<want&& ::poll(p, 2, kLimitMs)> 0) {
        for (const pollfd& one : p) {
            uint8_t d[kDatagramMax];
            while ((one.revents & POLLIN) != 0 &&
                   ::recv(one.fd, d, sizeof d, MSG_DONTWAIT) >= static_cast<ssize_t>(kHeaderSize)) {
                ++got;
            }
        }
    }
    return got;
}

// The floor: the broadcast request from port P and the multicast request
// from port P + 6, and every answer to both read, nothing else done.
int runPlain(int rounds) {
    QuietOperator op;
    Settings s;
    if (readSettings(configFolder(), s, op) != 0) {
        std::fprintf(stderr, "no define.ecf\n");
        return 1;
    }
    const std::string device = firstLanAdapter();
    const int socks[2] = {openLanSocket(s.basePort, device),
                          openLanSocket(static_cast<uint16_t>(s.basePort + 6), device)};
    const auto requestPort = static_cast<uint16_t>(s.basePort + 2);
    uint8_t request[kHeaderSize];
    buildPlainHeader(request, cmd::Discovery, s.protocolId);
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        sendTo(socks[0], INADDR_BROADCAST, requestPort, request, sizeof request);
        sendTo(socks[1], s.groupAddress, requestPort, request, sizeof request);
        const int got = readCopies(socks, kCopies);
        const double took = msSince(start);
        if (got < kCopies) {
            std::fprintf(stderr, "%d of %d answers came\n", got, kCopies);
            return 1;
        }
        times.push_back(took);
        usleep(300000);
        for (const int sock : socks) {
            uint8_t d[kDatagramMax];
            while (::recv(sock, d, sizeof d, MSG_DONTWAIT) > 0) {
            }
        }
    }
    ::close(socks[0]);
    ::close(socks[1]);
    std::printf("%.3f\n", median(times));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (mode == "window") {
        return runWindow(argc, argv, rounds);
    }
    if (mode == "plain") {
        return runPlain(rounds);
    }
    std::fprintf(stderr, "usage: window_discovery_bench window|plain [N]\n");
    return 2;
}
