#include "app/monitor_watch.h"

#include "app/device_rows.h"
#include "app/device_table.h"
#include "app/liveness.h"
#include "platform/code_page.h"
#include "protocol/device_record.h"

#include <arpa/inet.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>

namespace corvane {

const char* watchEventName(WatchEvent::Kind kind) {
    switch (kind) {
    case WatchEvent::Kind::NotAlive:
        return "not_alive";
    case WatchEvent::Kind::AliveAgain:
        return "alive_again";
    case WatchEvent::Kind::Trap:
        return "trap";
    case WatchEvent::Kind::TrapsFolded:
        return "traps_folded";
    case WatchEvent::Kind::PollPeriod:
        return "poll_period";
    case WatchEvent::Kind::Dropped:
        return "dropped";
    case WatchEvent::Kind::Moved:
        return "moved";
    case WatchEvent::Kind::Reloaded:
        return "monitor_list_reloaded";
    }
    return "";
}

std::string rfc3339Time(std::chrono::system_clock::time_point when) {
    const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Floor division, so that a time before 1970 keeps a millisecond part of 0..999.
    const long long seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const int millis = static_cast<int>(ms - seconds * 1000);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    // A zone is less than a day away from UTC.
    const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%c%02d:%02d", date, millis % 1000,
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

void sampleMonitorList(const DeviceTable& table, const ReceiveCounters& counters,
                       ReceiveCounters::Clock::time_point now, MonitorSnapshot& out) {
    out.switches.clear();
    out.monitorListSize = out.discoveryListSize = 0;
    const int rows = table.rowCount();
    for (int r = 0; r < rows; ++r) {
        const DeviceRecord rec = table.record(r);
        if (rec.listState == Discovered) {
            ++out.discoveryListSize;
            continue;
        }
        ++out.monitorListSize;
        SwitchSample s;
        s.ip = std::string(fieldText(rec.ipText));
        s.mac = std::string(fieldText(rec.macText));
        s.name = utf16ToUtf8(cellTextOf(rec, Field::SystemName));
        s.product = utf16ToUtf8(cellTextOf(rec, Field::ProductName));
        s.firmware = utf16ToUtf8(cellTextOf(rec, Field::FirmwareVersion));
        s.location = utf16ToUtf8(cellTextOf(rec, Field::Location));
        s.up = rec.listState == Monitored;
        s.missedPolls = rec.missedPolls;
        ReceiveCounters::Clock::time_point when;
        // The record holds the address in host order; the counters in network order.
        if (counters.lastHeard(htonl(rec.ipAddress), when)) {
            s.heard = true;
            s.secondsSinceReply = std::chrono::duration<double>(now - when).count();
        }
        out.switches.push_back(std::move(s));
    }
    std::fill(std::begin(out.conflicts), std::end(out.conflicts), 0);
    for (const AddressConflict& c : table.conflicts()) {
        ++out.conflicts[static_cast<int>(c.kind)];
    }
}

std::vector<WatchEvent> MonitorWatch::observe(MonitorSnapshot& now,
                                              const std::vector<TrapSample>& newTraps) {
    std::vector<WatchEvent> events;
    if (now.pollPeriodSeconds != period_) {
        WatchEvent e;
        e.kind = WatchEvent::Kind::PollPeriod;
        e.time = now.takenAt;
        e.pollPeriodSeconds = now.pollPeriodSeconds;
        events.push_back(e);
        period_ = now.pollPeriodSeconds;
    }
    observeStates(now, events);
    observeTraps(now, newTraps, events);
    return events;
}

// Not alive is decided on the engine's timer, and the watch takes a snapshot
// right after each tick: the snapshot's time is the verdict's. Alive again
// comes with a reply (or a trap), whose arrival the receive counters know.
void MonitorWatch::observeStates(MonitorSnapshot& now, std::vector<WatchEvent>& events) {
    std::map<std::string, bool> up;
    for (SwitchSample& s : now.switches) {
        up[s.ip] = s.up;
        auto before = up_.find(s.ip);
        // A switch first seen not alive (loaded so from a file) is news too,
        // but only what the file said: no verdict of this watch.
        const bool seen = before != up_.end();
        const bool wasUp = seen ? before->second : true;
        const std::string& key = s.mac.empty() ? s.ip : s.mac;
        if (s.heard || (!s.up && (seen || s.missedPolls >= kNotAliveThreshold))) {
            verdicts_.insert(key);
        }
        s.verdict = verdicts_.count(key) != 0;
        if (wasUp == s.up) {
            continue;
        }
        WatchEvent e;
        e.kind = s.up ? WatchEvent::Kind::AliveAgain : WatchEvent::Kind::NotAlive;
        e.time = now.takenAt;
        if (s.up && s.heard) {
            e.time -= std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::duration<double>(s.secondsSinceReply));
        }
        e.ip = s.ip;
        e.mac = s.mac;
        e.name = s.name;
        events.push_back(e);
    }
    up_ = std::move(up);
}

void MonitorWatch::observeTraps(MonitorSnapshot& now, const std::vector<TrapSample>& newTraps,
                                std::vector<WatchEvent>& events) {
    for (const TrapSample& t : newTraps) {
        WatchEvent e;
        if (t.folded == 0) {
            ++traps_[t.ip];
            e.kind = WatchEvent::Kind::Trap;
        } else {
            e.kind = WatchEvent::Kind::TrapsFolded;
            e.count = t.folded;
            e.overLimit = t.overLimit;
        }
        e.time = t.time;
        e.ip = t.ip;
        e.text = t.text;
        for (const SwitchSample& s : now.switches) {
            if (s.ip == t.ip) {
                e.mac = s.mac;
                e.name = s.name;
            }
        }
        events.push_back(e);
    }
    for (SwitchSample& s : now.switches) {
        auto it = traps_.find(s.ip);
        s.traps = it == traps_.end() ? 0 : it->second;
    }
}

std::string watchEventJson(const WatchEvent& e) {
    nlohmann::json j = {{"event", watchEventName(e.kind)}, {"time", rfc3339Time(e.time)}};
    if (e.kind == WatchEvent::Kind::PollPeriod) {
        j["poll_period_seconds"] = e.pollPeriodSeconds;
    } else if (e.kind == WatchEvent::Kind::Dropped) {
        j["count"] = e.count;
    } else if (e.kind == WatchEvent::Kind::Reloaded) {
        j["added"] = e.added;
        j["removed"] = e.removed;
    } else if (e.kind == WatchEvent::Kind::Moved) {
        j["ip"] = e.ip;
        j["mac"] = e.mac;
        j["from"] = e.from;
    } else {
        j["ip"] = e.ip;
        j["mac"] = e.mac;
        j["name"] = e.name;
    }
    if (e.kind == WatchEvent::Kind::Trap) {
        j["text"] = e.text;
    } else if (e.kind == WatchEvent::Kind::TrapsFolded) {
        j["count"] = e.count;
        j["reason"] = e.overLimit ? "over_limit" : "identical";
        if (!e.overLimit) {
            j["text"] = e.text;
        }
    }
    // Texts from switches may hold bytes that are no UTF-8; they are replaced.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace corvane
