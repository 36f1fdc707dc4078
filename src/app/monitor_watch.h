#pragma once

// The Monitor List as a monitoring system sees it: a snapshot of every
// watched switch (state, missed polls, age of its last reply, traps) and the
// list sizes and reply counts, and the events between two snapshots (not
// alive, alive again, trap, poll period change). Plain data; the front end
// takes the snapshots on the engine's thread and exports them.

#include "app/address_conflicts.h"
#include "protocol/receive_counters.h"

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane {

class DeviceTable;

struct SwitchSample {
    std::string ip, mac, name;               // name in UTF-8
    std::string product, firmware, location; // UTF-8; what may change without a new identity
    bool up = true;                          // Monitored (true) or NotAlive
    // A verdict on liveness was reached during this watch (a reply arrived,
    // or the switch went Not alive); until then "up" is only what the file
    // said, which a restart must not publish as news.
    bool verdict = false;
    int missedPolls = 0;
    bool heard = false; // a reply arrived while watching
    double secondsSinceReply = 0;
    long traps = 0;         // counted by MonitorWatch
    long trapsReceived = 0; // datagrams that arrived as traps from it, stored or folded
    long trapsFolded = 0;   // of those, folded into a repeat count instead of stored
};

struct MonitorSnapshot {
    std::vector<SwitchSample> switches; // the Monitor List, in row order
    int monitorListSize = 0;
    int discoveryListSize = 0;
    double pollPeriodSeconds = 0;
    long repliesReceived = 0;
    long dropped[kDropReasonCount] = {};
    int conflicts[kConflictKindCount] = {}; // known address conflicts, by kind
    long eventsDropped = 0;                 // output lines dropped for a slow reader
    double watchStartTimeSeconds = 0;       // Unix time the watch started
    // When the snapshot was taken; the time of the verdicts it shows.
    std::chrono::system_clock::time_point takenAt;
};

// A trap stored as it came (folded == 0), or a fold line standing for folded
// traps: identical repeats of text, or (overLimit, no text) traps over the
// switch's limit.
struct TrapSample {
    std::string ip, text; // text in UTF-8
    long folded = 0;
    bool overLimit = false;
    std::chrono::system_clock::time_point time; // when it arrived
};

struct WatchEvent {
    enum class Kind {
        NotAlive,
        AliveAgain,
        Trap,
        TrapsFolded,
        PollPeriod,
        Dropped,
        Moved,   // a Monitor List switch followed to a new address (ip), from an old one
        Reloaded // the Monitor List taken up from monitor.cfg: added, removed
    };
    Kind kind = Kind::Trap;
    std::string ip, mac, name, text;
    double pollPeriodSeconds = 0;
    long count = 0;         // TrapsFolded: the traps folded; Dropped: the output lines
    bool overLimit = false; // TrapsFolded: over the switch's limit, not repeats of text
    std::string from;       // Moved: the address it left
    int added = 0, removed = 0;
    // When it happened: the reply, the trap, the verdict.
    std::chrono::system_clock::time_point time;
};

// "not_alive", "alive_again", "trap", "traps_folded", "poll_period", "dropped",
// "moved", "monitor_list_reloaded"
const char* watchEventName(WatchEvent::Kind kind);

// Local time in RFC 3339 with milliseconds and the offset written with a
// colon, as log shippers parse it: "2026-12-19T02:57:10.123+01:00".
std::string rfc3339Time(std::chrono::system_clock::time_point when);

// The Monitor List part of a snapshot from the device table, with the
// address conflicts it knows; last-reply ages from the receive counters as
// of now.
void sampleMonitorList(const DeviceTable& table, const ReceiveCounters& counters,
                       ReceiveCounters::Clock::time_point now, MonitorSnapshot& out);

class MonitorWatch {
public:
    // Compares with the previous snapshot and returns the events in order:
    // the poll period (also at the first call), state changes in row order,
    // then the traps that arrived, a stored trap as "trap", a fold as
    // "traps_folded". Fills the verdicts and the stored-trap counters of
    // now.switches.
    std::vector<WatchEvent> observe(MonitorSnapshot& now, const std::vector<TrapSample>& newTraps);

private:
    void observeStates(MonitorSnapshot& now, std::vector<WatchEvent>& events);
    void observeTraps(MonitorSnapshot& now, const std::vector<TrapSample>& newTraps,
                      std::vector<WatchEvent>& events);

    std::map<std::string, bool> up_; // by IP text
    std::map<std::string, long> traps_;
    std::set<std::string> verdicts_; // by MAC text (IP text while the MAC is unknown)
    double period_ = -1;
};

// One line of JSON for an event, stamped with its time.
std::string watchEventJson(const WatchEvent& event);

} // namespace corvane
