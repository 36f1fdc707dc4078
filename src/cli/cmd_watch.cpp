#include "cli/cmd_watch.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/liveness.h"
#include "app/monitor_watch.h"
#include "app/switch_requests.h"
#include "cli/cli_session.h"
#include "cli/log_tail.h"
#include "cli/watch_metrics.h"
#include "log/event_log.h"
#include "platform/code_page.h"
#include "protocol/protocol_state.h"
#include "protocol/receive_counters.h"
#include "protocol/trap_store.h"

#include <CLI/CLI.hpp>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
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
    std::printf("tick %ld rows=%d monitored=%d notalive=%d discovered=%d traps=%llu\n",
                engine.timerTicks(), rows, counts[Monitored], counts[NotAlive], counts[Discovered],
                static_cast<unsigned long long>(engine.traps().count()));
    std::fflush(stdout);
}

const char* kWatchFooter =
        R"(Output without --json: every line appended to syslog.log ("TIME IP Not alive",
"TIME IP Trap :TEXT", firmware transfer failures); with --ticks also "tick N rows=R monitored=M notalive=A
discovered=D traps=T" (timer ticks, table rows, switches per state, traps so far).
--json: one object per line, keys event ("not_alive", "alive_again", "trap",
"poll_period"), time (local, ISO 8601), ip, mac, name (switch events), text (trap),
poll_period_seconds (poll_period, also once at the start).
--metrics: Prometheus text format at http://HOST:PORT/metrics; the series of a switch
carry only mac (ip while its MAC is not known yet), so a rename or a new address keeps them:
  corvane_switch_info{mac,ip,name,product,firmware,location}  always 1
  corvane_switch_up{mac}                         1 Monitored, 0 Not alive (from the first
                                                 reply or Not alive verdict of this watch)
  corvane_switch_last_reply_age_seconds{mac}     seconds since the last reply or trap
  corvane_switch_missed_polls{mac}               unanswered polls in a row
  corvane_switch_traps_received_total{mac}       traps that arrived, stored or folded
  corvane_switch_traps_folded_total{mac}         of those, folded into a repeat count
  corvane_watch_start_time_seconds               Unix time the watch started
  corvane_events_dropped_total                   output lines dropped for a slow reader
  corvane_list_switches{list="monitor|discovery"}  list sizes
  corvane_poll_period_seconds                    the poll period
  corvane_replies_received_total                 datagrams the receive path took
  corvane_replies_dropped_total{reason}          other_protocol, product_filter, own_address
  corvane_address_conflicts{kind}                mac_at_two_addresses, address_of_two_macs,
                                                 own_address (from the discoveries: --discover)
  corvane_build_info{version}                    always 1)";

std::string isoNow() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S%z", &local);
    return buffer;
}

// The Monitor List for the metrics and the events, taken on the engine's
// thread at every round of the output timer.
class WatchObserver {
public:
    WatchObserver(Engine& engine, bool json, MetricsExporter* exporter)
            : engine_(engine), json_(json), exporter_(exporter),
              trapsSeen_(engine.traps().count()) {}

    void round() {
        MonitorSnapshot s;
        sampleMonitorList(engine_.table(), engine_.counters(), ReceiveCounters::Clock::now(), s);
        s.pollPeriodSeconds = engine_.pollPeriodMs() / 1000.0;
        s.repliesReceived = engine_.counters().totalReplies();
        for (int i = 0; i < kDropReasonCount; ++i) {
            s.dropped[i] = engine_.counters().totalDropped(static_cast<DropReason>(i));
        }
        std::vector<WatchEvent> events = watch_.observe(s, newTraps());
        if (json_) {
            const std::string time = isoNow();
            for (const WatchEvent& e : events) {
                std::printf("%s\n", watchEventJson(e, time).c_str());
            }
            std::fflush(stdout);
        }
        if (exporter_ != nullptr) {
            exporter_->publish(s);
        }
    }

private:
    // The traps stored since the last round: the newest entries of the store.
    std::vector<TrapSample> newTraps() {
        const TrapStore& store = engine_.traps();
        const uint64_t count = store.count();
        const uint64_t fresh = count > trapsSeen_ ? count - trapsSeen_ : 0;
        trapsSeen_ = count;
        std::vector<TrapSample> out;
        const int visible = store.visibleCount();
        const int first =
                fresh >= static_cast<uint64_t>(visible) ? 0 : visible - static_cast<int>(fresh);
        for (int i = first; i < visible; ++i) {
            const TrapEntry& e = store.entry(i);
            out.push_back({std::string(fieldText(e.addressText)),
                           utf16ToUtf8(ansiToUtf16(fieldText(e.eventText)))});
        }
        return out;
    }

    Engine& engine_;
    bool json_;
    MetricsExporter* exporter_;
    MonitorWatch watch_;
    uint64_t trapsSeen_;
};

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
    sub->add_flag("--json", options.json,
                  "Print one JSON object per event (not alive, alive again, trap, poll period) "
                  "instead of the log lines")
            ->excludes("--ticks");
    sub->add_option("--metrics", options.metrics,
                    "Serve Prometheus metrics of the Monitor List at http://HOST:PORT/metrics "
                    "(HOST an IPv4 address, e.g. 127.0.0.1:9731)")
            ->check([](const std::string& v) { return checkListenAddress(v); });
    sub->footer(kWatchFooter);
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
    // Before the engine opens its sockets: a busy metrics address ends the
    // watch before it has begun.
    MetricsExporter exporter;
    if (!options.metrics.empty()) {
        std::string error;
        if (exporter.start(options.metrics, error) != 0) {
            std::fprintf(stderr, "corvane-cli: cannot serve metrics on %s: %s\n",
                         options.metrics.c_str(), error.c_str());
            return kExitFailure;
        }
    }
    CliSession session(cfgFolder);
    const int periodMs = options.periodMs > 0 ? options.periodMs : options.periodSeconds * 1000;
    if (int rc = session.start([&](Engine& e) { e.setPollPeriodMs(periodMs); }); rc != kExitOk) {
        return rc;
    }
    Engine& engine = session.engine();
    // Lines appended by this run only; the file may hold older ones.
    LogTail tail(engine.log().path());
    if (!options.expectAck.empty()) {
        engine.requests().expectAcknowledgement(options.expectAck);
    }
    // Its rounds end on the engine's timer; a move is news for whoever watches.
    QObject::connect(&engine, &Engine::switchMoved, &engine,
                     [](const QString& mac, const QString& from, const QString& to) {
                         std::fprintf(stderr, "corvane-cli: %s moved from %s to %s\n",
                                      qPrintable(mac), qPrintable(from), qPrintable(to));
                     });
    if (options.discover) {
        engine.discover();
    }
    WatchObserver observer(engine, options.json, options.metrics.empty() ? nullptr : &exporter);
    observer.round();
    QTimer tailTimer;
    QObject::connect(&tailTimer, &QTimer::timeout, &tailTimer, [&] {
        if (!options.json) {
            printLines(tail);
        }
        observer.round();
    });
    tailTimer.start(kTailPeriodMs);
    if (options.ticks) {
        QObject::connect(&engine, &Engine::ticked, &engine, [&engine] { printTick(engine); });
    }
    // A stop signal is the ordinary end of a watch.
    session.run(options.forSeconds < 0 ? -1 : static_cast<long long>(options.forSeconds * 1000));
    if (!options.json) {
        printLines(tail);
    }
    observer.round();
    return kExitOk;
}

} // namespace corvane
