// corvane-fw-upgrade: discovers the switches at the given addresses and
// upgrades them one after another with the firmware file, as the upgrade
// dialog does, printing the dialog's events as lines (line_view.h). Ends
// with "finished" and exit code 0 when every row shows "OK", 1 otherwise,
// 2 for a usage error or switches that did not answer the discovery.

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "firmware/engine/firmware_run.h"
#include "firmware/upgrade_target.h"
#include "line_view.h"
#include "platform/program_folder.h"
#include "protocol/device_record.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

constexpr const char* kUsage =
        "usage: corvane-fw-upgrade [--cfg DIR] [--monitor] [--timeout SEC] --file PATH IP...\n"
        "  the switches' password is read from the first line of standard input\n"
        "  --monitor   trigger by unicast, as for Monitor List switches\n"
        "  --timeout   give up after SEC seconds (default 600)\n";

struct Options {
    std::string cfg, file, password;
    std::vector<std::string> ips;
    bool monitor = false;
    int timeoutSeconds = 600;
};

int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--cfg" && hasValue) {
            o.cfg = argv[++i];
        } else if (a == "--file" && hasValue) {
            o.file = argv[++i];
        } else if (a == "--timeout" && hasValue) {
            o.timeoutSeconds = std::atoi(argv[++i]);
        } else if (a == "--monitor") {
            o.monitor = true;
        } else if (!a.empty() && a[0] != '-') {
            o.ips.push_back(a);
        } else {
            return -1;
        }
    }
    return o.ips.empty() ? -1 : 0;
}

// Runs the event loop until done() holds or ms have passed. The loop sleeps
// between events; a tick wakes it to look at done().
bool waitFor(const std::function<bool()>& done, long long ms) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The queue as the window's command fills it: the records of the addresses.
bool findTargets(Engine& engine, const Options& o, std::vector<UpgradeTarget>& targets) {
    std::vector<bool> seen(o.ips.size(), false);
    const bool all = waitFor(
            [&] {
                for (size_t i = 0; i < o.ips.size(); ++i) {
                    seen[i] = engine.table().findDiscoveredByIp(o.ips[i]).found;
                }
                return std::find(seen.begin(), seen.end(), false) == seen.end();
            },
            5000);
    if (!all) {
        return false;
    }
    for (const std::string& ip : o.ips) {
        UpgradeTarget t = makeUpgradeTarget(
                engine.table().record(engine.table().findDiscoveredByIp(ip).slot));
        t.inMonitorList = o.monitor ? 1 : 0;
        targets.push_back(t);
    }
    return true;
}

// The password comes on standard input: an argument would show in every
// process listing.
std::string readPassword() {
    char line[64] = {};
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        return {};
    }
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

int runUpgrade(Options& o) {
    o.password = readPassword();
    LineView view(static_cast<int>(o.ips.size()));
    EngineSetup setup;
    setup.configFolder = o.cfg.empty() ? configFolder() : o.cfg;
    setup.op = &view;
    Engine engine(std::move(setup));
    if (engine.start() != 0) {
        return 2;
    }
    engine.discover();
    std::vector<UpgradeTarget> targets;
    if (!findTargets(engine, o, targets)) {
        std::printf("message Error: not every switch answered the discovery\n");
        return 2;
    }
    FirmwareRun run(engine, targets, view, engine);
    run.open();
    std::string remembered;
    std::u16string password(o.password.begin(), o.password.end());
    if (run.upgrade(o.file, password, remembered) != 0) {
        run.end();
        return 1;
    }
    const bool finished = waitFor([&] { return !run.workerRunning(); },
                                  static_cast<long long>(o.timeoutSeconds) * 1000);
    run.end();
    // Cells written just before the worker ended are still queued.
    QCoreApplication::processEvents();
    std::printf(finished ? "finished\n" : "timed out\n");
    bool allOk = finished;
    for (const std::string& s : view.states()) {
        allOk = allOk && s == "OK";
    }
    engine.close();
    return allOk ? 0 : 1;
}

} // namespace
} // namespace corvane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    corvane::Options o;
    if (corvane::parse(argc, argv, o) != 0 || o.file.empty()) {
        std::fputs(corvane::kUsage, stderr);
        return 2;
    }
    return corvane::runUpgrade(o);
}
