#include "cli/cmd_watch.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/liveness.h"
#include "app/monitor_watch.h"
#include "app/switch_requests.h"
#include "cli/cli_session.h"
#include "cli/log_tail.h"
#include "cli/watch_follow.h"
#include "cli/watch_metrics.h"
#include "cli/watch_output.h"
#include "log/event_log.h"
#include "platform/code_page.h"
#include "protocol/protocol_state.h"
#include "protocol/receive_counters.h"
#include "protocol/trap_folder.h"
#include "protocol/trap_store.h"

#include <CLI/CLI.hpp>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace corvane {

namespace {

constexpr int kTailPeriodMs = 50;
// The longest event text a trap entry holds.
constexpr size_t kTrapTextMax = sizeof(TrapEntry::eventText) - 1;

// How long the end of a watch waits for a slow reader to take the last lines.
constexpr std::chrono::milliseconds kFinishWait{1000};

void printLines(LogTail& tail, WatchOutput& out) {
    for (std::string& line : tail.newLines()) {
        out.push(std::move(line));
    }
}

// "tick N rows=R monitored=M notalive=A discovered=D traps=T"
void printTick(Engine& engine, WatchOutput& out) {
    int counts[3] = {};
    DeviceTable& table = engine.table();
    const int rows = table.rowCount();
    for (int r = 0; r < rows; ++r) {
        const int state = table.record(r).listState;
        if (state >= 0 && state <= 2) {
            ++counts[state];
        }
    }
    char line[160];
    std::snprintf(line, sizeof line,
                  "tick %ld rows=%d monitored=%d notalive=%d discovered=%d traps=%llu",
                  engine.timerTicks(), rows, counts[Monitored], counts[NotAlive],
                  counts[Discovered], static_cast<unsigned long long>(engine.traps().count()));
    out.push(line);
}

// The line that stands for the lines a slow reader missed.
WatchOutput::DroppedLine droppedLine(bool json) {
    return [json](long count, std::chrono::system_clock::time_point when) {
        if (!json) {
            return "dropped " + std::to_string(count);
        }
        WatchEvent e;
        e.kind = WatchEvent::Kind::Dropped;
        e.count = count;
        e.time = when;
        return watchEventJson(e);
    };
}

const char* kWatchFooter =
        R"(Output without --json: every line appended to syslog.log ("TIME IP Not alive",
"TIME IP Trap :TEXT", firmware transfer failures); with --ticks also "tick N rows=R monitored=M notalive=A
discovered=D traps=T" (timer ticks, table rows, switches per state, traps so far);
"moved MAC from A to B" and "reloaded monitor.cfg: N added, M removed" (see below).
--json: one object per line with these keys:
  event    "not_alive", "alive_again", "trap", "traps_folded", "poll_period" (also once
           at the start), "dropped", "moved", "monitor_list_reloaded"
  time     when it happened (the verdict, the reply, the trap's arrival), local time in
           RFC 3339 with milliseconds, e.g. 2026-12-19T02:57:10.123+01:00
  ip, mac, name  the switch (not_alive, alive_again, trap, traps_folded)
  text     the trap's text (trap); the repeated text (traps_folded, reason "identical")
  count    the traps a fold stands for (traps_folded); the lines dropped (dropped)
  reason   "identical": repeats of one text within a second past the first 8;
           "over_limit": traps of the switch past 20 in a second (traps_folded)
  poll_period_seconds  the poll period (poll_period)
  from     the address a switch left (moved; ip is its new address)
  added, removed  switches the Monitor List took up from monitor.cfg (monitor_list_reloaded)
While a Monitor List switch is not alive, one Discovery per poll period looks for it;
a switch that answers at a new address is followed there and monitor.cfg is saved.
A change of monitor.cfg beside the watch (monitor-list add, remove, load) is taken
up as soon as the file changes, and at SIGHUP.
Output is never waited for: lines a reader does not take in time are dropped and
counted ("dropped N" without --json, a "dropped" event with it, once the reader has
caught up). A reader that goes away (a closed pipe) ends the watch with exit code 0.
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

// The Monitor List for the metrics and the events, taken on the engine's
// thread at every round of the output timer.
class WatchObserver {
public:
    WatchObserver(Engine& engine, WatchOutput& out, bool json, MetricsExporter* exporter)
            : engine_(engine), out_(out), json_(json), exporter_(exporter) {
        engine.trapFolder().keepArrivals();
    }

    void round() {
        MonitorSnapshot s;
        sampleMonitorList(engine_.table(), engine_.counters(), ReceiveCounters::Clock::now(), s);
        s.takenAt = std::chrono::system_clock::now();
        s.watchStartTimeSeconds = startSeconds_;
        s.pollPeriodSeconds = engine_.pollPeriodMs() / 1000.0;
        s.repliesReceived = engine_.counters().totalReplies();
        for (int i = 0; i < kDropReasonCount; ++i) {
            s.dropped[i] = engine_.counters().totalDropped(static_cast<DropReason>(i));
        }
        countTraps(s);
        std::vector<WatchEvent> events = watch_.observe(s, newTraps());
        if (json_) {
            for (const WatchEvent& e : events) {
                out_.push(watchEventJson(e));
            }
        }
        s.eventsDropped = out_.droppedTotal();
        if (exporter_ != nullptr) {
            exporter_->publish(s);
        }
    }

private:
    // The traps that arrived since the last round, read from the arrival
    // side: the store shows only its newest 1,499 entries.
    std::vector<TrapSample> newTraps() {
        std::vector<TrapSample> out;
        for (TrapArrival& a : engine_.trapFolder().takeArrivals()) {
            // Bounded as the store bounds it, and in the switch's code page.
            const std::string_view text = std::string_view(a.text).substr(0, kTrapTextMax);
            out.push_back({std::move(a.address), utf16ToUtf8(ansiToUtf16(text)), a.folded,
                           a.overLimit, a.time});
        }
        return out;
    }

    void countTraps(MonitorSnapshot& s) {
        for (SwitchSample& sw : s.switches) {
            const TrapTally tally = engine_.trapFolder().tallyOf(sw.ip);
            sw.trapsReceived = tally.received;
            sw.trapsFolded = tally.folded;
        }
    }

    Engine& engine_;
    WatchOutput& out_;
    bool json_;
    MetricsExporter* exporter_;
    MonitorWatch watch_;
    const double startSeconds_ =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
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
                  "Print one JSON object per event (see below) instead of the log lines")
            ->excludes("--ticks");
    sub->add_option("--metrics", options.metrics,
                    "Serve Prometheus metrics of the Monitor List at http://HOST:PORT/metrics "
                    "(HOST an IPv4 address, e.g. 127.0.0.1:9731)")
            ->check([](const std::string& v) { return checkListenAddress(v); });
    sub->footer(kWatchFooter);
    sub->add_flag("--discover", options.discover,
                  "Run one Discovery after the start, as the window's button does");
    sub->add_option("--output-queue", options.outputQueue,
                    "For testing: the output lines held for a slow reader before lines are "
                    "dropped (default 4096)")
            ->check(CLI::Range(1, 1 << 20));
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

namespace {

// The watch's event loop over a started session, to its end: the output,
// the rounds of the observer, the follower of the estate and the file.
int watchLoop(CliSession& session, const WatchOptions& options, MetricsExporter* exporter) {
    Engine& engine = session.engine();
    // Lines appended by this run only; the file may hold older ones.
    LogTail tail(engine.log().path());
    // A reader that goes away must end the watch through the write's error,
    // not kill it mid-way with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    WatchOutput out(STDOUT_FILENO, static_cast<size_t>(options.outputQueue),
                    droppedLine(options.json));
    WatchFollower follower(engine, engine.configFolder(), [&out, &options](const WatchEvent& e) {
        out.push(options.json ? watchEventJson(e) : followLine(e));
    });
    follower.start();
    session.setHangUpHandler([&follower] { follower.reload(); });
    if (options.discover) {
        engine.discover();
    }
    WatchObserver observer(engine, out, options.json, exporter);
    observer.round();
    QTimer tailTimer;
    QObject::connect(&tailTimer, &QTimer::timeout, &tailTimer, [&] {
        if (out.closed()) {
            session.quit();
            return;
        }
        if (!options.json) {
            printLines(tail, out);
        }
        follower.checkFile();
        observer.round();
    });
    tailTimer.start(kTailPeriodMs);
    // A switch goes Not alive on a tick: the round right after it stamps the
    // event with the verdict's time, not the time a later round noticed it.
    QObject::connect(&engine, &Engine::ticked, &engine, [&] {
        observer.round();
        if (options.ticks) {
            printTick(engine, out);
        }
        follower.onTick();
    });
    // A stop signal is the ordinary end of a watch, and so is a reader that
    // went away.
    session.run(options.forSeconds < 0 ? -1 : static_cast<long long>(options.forSeconds * 1000));
    if (!options.json) {
        printLines(tail, out);
    }
    observer.round();
    out.finish(kFinishWait);
    if (out.writeError() != 0) {
        std::fprintf(stderr, "corvane-cli: cannot write the output: %s\n",
                     std::strerror(out.writeError()));
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace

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
    if (!options.expectAck.empty()) {
        engine.requests().expectAcknowledgement(options.expectAck);
    }
    // Its rounds end on the engine's timer; a move is news for whoever watches.
    QObject::connect(&engine, &Engine::switchMoved, &engine,
                     [](const QString& mac, const QString& from, const QString& to) {
                         std::fprintf(stderr, "corvane-cli: %s moved from %s to %s\n",
                                      qPrintable(mac), qPrintable(from), qPrintable(to));
                     });
    return watchLoop(session, options, options.metrics.empty() ? nullptr : &exporter);
}

} // namespace corvane
