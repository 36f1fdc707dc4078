#include "cli/cmd_watch.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/liveness.h"
#include "cli/cli_session.h"
#include "cli/log_tail.h"
#include "log/event_log.h"
#include "protocol/protocol_state.h"
#include "protocol/trap_store.h"

#include <CLI/CLI.hpp>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace corvane {

namespace {

constexpr int kTailPeriodMs = 50;

void printLines(LogTail& tail) {
    for (const std::string& line : tail.newLines()) {
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
}

// "tick N rows=R monitored=M notalive=A discovered=D traps=T"
void printTick(Engine& engine) {
    int counts[3] = {};
    DeviceTable& table = engine.table();
    const int rows = table.rowCount();
    for (int r = 0; r < rows; ++r) {
        const int state = table.record(r).listState;
        if (state >= 0 && state <= 2) {
            ++counts[state];
        }
    }
    std::printf("tick %ld rows=%d monitored=%d notalive=%d discovered=%d traps=%d\n",
                engine.timerTicks(), rows, counts[Monitored], counts[NotAlive], counts[Discovered],
                engine.traps().count());
    std::fflush(stdout);
}

} // namespace

CLI::App* addWatchCommand(CLI::App& app, WatchOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "watch",
            "Poll the Monitor List of the default monitor file for liveness, receive traps, and "
            "print every line appended to syslog.log as it is appended.");
    std::vector<int> choices(std::begin(kPollPeriodChoices), std::end(kPollPeriodChoices));
    sub->add_option("--period", options.periodSeconds, "Poll period in seconds (default 15)")
            ->check(CLI::IsMember(choices));
    sub->add_option("--period-ms", options.periodMs,
                    "For testing: poll period in milliseconds, instead of --period")
            ->check(CLI::Range(10, 3600000));
    sub->add_option("--for", options.forSeconds, "Seconds to run (default: until interrupted)")
            ->check(CLI::Range(0.0, 1.0e6));
    sub->add_flag("--ticks", options.ticks,
                  "Also print a line with the list counts at every tick of the poll timer");
    sub->add_flag("--discover", options.discover,
                  "Run one Discovery after the start, as the window's button does");
    sub->add_option("--expect-ack", options.expectAck,
                    "For testing: the MAC text (12 hex digits) of a switch with an outstanding "
                    "set request, whose acknowledgement then shows \"Set successful\"")
            ->check([](const std::string& mac) {
                return mac.size() == 12 && mac.find_first_not_of("0123456789abcdef") ==
                                                   std::string::npos
                               ? std::string()
                               : std::string("12 lowercase hexadecimal digits expected");
            });
    return sub;
}

int runWatch(const std::string& cfgFolder, const WatchOptions& options) {
    CliSession session(cfgFolder);
    const int periodMs = options.periodMs > 0 ? options.periodMs : options.periodSeconds * 1000;
    if (int rc = session.start([&](Engine& e) { e.setPollPeriodMs(periodMs); }); rc != kExitOk) {
        return rc;
    }
    Engine& engine = session.engine();
    // Lines appended by this run only; the file may hold older ones.
    LogTail tail(engine.log().path());
    if (!options.expectAck.empty()) {
        setText(engine.state().pendingMac, options.expectAck);
    }
    if (options.discover) {
        engine.discover();
    }
    QTimer tailTimer;
    QObject::connect(&tailTimer, &QTimer::timeout, &tailTimer, [&tail] { printLines(tail); });
    tailTimer.start(kTailPeriodMs);
    if (options.ticks) {
        QObject::connect(&engine, &Engine::ticked, &engine, [&engine] { printTick(engine); });
    }
    // A stop signal is the ordinary end of a watch.
    session.run(options.forSeconds < 0 ? -1 : static_cast<long long>(options.forSeconds * 1000));
    printLines(tail);
    return kExitOk;
}

} // namespace corvane
