#include "app/monitor_watch.h"

#include "app/device_table.h"
#include "base/settings.h"
#include "protocol/device_record.h"
#include "recording_operator.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>

using namespace corvane;

namespace {

MonitorSnapshot snapshot(bool aUp, bool bUp, double period = 15) {
    MonitorSnapshot s;
    s.pollPeriodSeconds = period;
    SwitchSample a, b;
    a.ip = "10.9.0.10";
    a.name = "mon-a";
    a.up = aUp;
    b.ip = "10.9.0.11";
    b.up = bUp;
    s.switches = {a, b};
    return s;
}

std::vector<std::string> kinds(const std::vector<WatchEvent>& events) {
    std::vector<std::string> out;
    for (const WatchEvent& e : events) {
        out.push_back(std::string(watchEventName(e.kind)) + (e.ip.empty() ? "" : " " + e.ip));
    }
    return out;
}

TEST(MonitorWatch, EventsOnTransitionsOnly) {
    MonitorWatch w;
    MonitorSnapshot s = snapshot(true, false);
    // The period at the start, and a switch loaded not alive.
    EXPECT_EQ(kinds(w.observe(s, {})),
              (std::vector<std::string>{"poll_period", "not_alive 10.9.0.11"}));
    // observe() writes trap counts into the snapshot it is given, so each step starts from a new
    // one, as a new poll would.
    s = snapshot(true, false);
    EXPECT_TRUE(w.observe(s, {}).empty());
    s = snapshot(false, true, 30);
    EXPECT_EQ(kinds(w.observe(s, {})),
              (std::vector<std::string>{"poll_period", "not_alive 10.9.0.10",
                                        "alive_again 10.9.0.11"}));
}

TEST(MonitorWatch, TrapsAreCountedPerSwitchAndNamed) {
    MonitorWatch w;
    MonitorSnapshot s = snapshot(true, true);
    w.observe(s, {});
    s = snapshot(true, true);
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1500));
    std::vector<WatchEvent> events = w.observe(s, {{"10.9.0.10", "link down", 0, false, at},
                                                   {"10.9.0.10", "up", 0, false, at},
                                                   {"10.9.0.10", "up", 12, false, at},
                                                   {"10.9.0.10", "", 40, true, at}});
    EXPECT_EQ(kinds(events),
              (std::vector<std::string>{"trap 10.9.0.10", "trap 10.9.0.10",
                                        "traps_folded 10.9.0.10", "traps_folded 10.9.0.10"}));
    EXPECT_EQ(events[0].name, "mon-a");
    EXPECT_EQ(events[0].time, at); // the arrival, not the round that saw it
    // A fold line is no trap: the events say how many traps it stands for.
    nlohmann::json folded = nlohmann::json::parse(watchEventJson(events[2]));
    EXPECT_EQ(folded["count"], 12);
    EXPECT_EQ(folded["reason"], "identical");
    EXPECT_EQ(folded["text"], "up");
    nlohmann::json over = nlohmann::json::parse(watchEventJson(events[3]));
    EXPECT_EQ(over["count"], 40);
    EXPECT_EQ(over["reason"], "over_limit");
    EXPECT_FALSE(over.contains("text"));
    EXPECT_EQ(s.switches[0].traps, 2);
    EXPECT_EQ(s.switches[1].traps, 0);
    s = snapshot(true, true);
    w.observe(s, {});
    EXPECT_EQ(s.switches[0].traps, 2); // a counter keeps its count
}

TEST(MonitorWatch, JsonLineKeepsSwitchTextsAsData) {
    WatchEvent e;
    e.kind = WatchEvent::Kind::Trap;
    e.ip = "10.9.0.10";
    e.name = "a\"b\\\n";
    e.text = std::string("bad \xff byte");
    const std::string line = watchEventJson(e);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["event"], "trap");
    EXPECT_EQ(j["name"], "a\"b\\\n");
    EXPECT_EQ(j["text"], "bad \xef\xbf\xbd byte");
}

// A verdict is what this watch found out, never what the file said; alive
// again is stamped with the reply's arrival, not the snapshot's time.
TEST(MonitorWatch, VerdictsAndTheTimesOfStateChanges) {
    MonitorWatch w;
    const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
    MonitorSnapshot s = snapshot(true, false);
    s.takenAt = t0;
    w.observe(s, {});
    EXPECT_FALSE(s.switches[0].verdict); // up as the file said, nothing heard yet
    EXPECT_FALSE(s.switches[1].verdict); // loaded not alive
    s = snapshot(false, false);
    s.takenAt = t0 + std::chrono::seconds(3);
    s.switches[1].missedPolls = 3; // it stayed silent for this watch's polls
    std::vector<WatchEvent> events = w.observe(s, {});
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"not_alive 10.9.0.10"}));
    EXPECT_EQ(events[0].time, s.takenAt);
    EXPECT_TRUE(s.switches[0].verdict);
    EXPECT_TRUE(s.switches[1].verdict);
    s = snapshot(true, false);
    s.takenAt = t0 + std::chrono::seconds(10);
    s.switches[0].heard = true;
    s.switches[0].secondsSinceReply = 0.25;
    events = w.observe(s, {});
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"alive_again 10.9.0.10"}));
    EXPECT_EQ(events[0].time, s.takenAt - std::chrono::milliseconds(250));
    s = snapshot(true, false);
    w.observe(s, {});
    EXPECT_TRUE(s.switches[0].verdict); // kept for the rest of the watch
}

// What may change without a new identity comes with each switch; the
// Discovery List is only counted.
TEST(MonitorWatch, SampleCarriesTheSwitchsChangeableTexts) {
    Settings settings;
    test::RecordingOperator op;
    DeviceTable table(settings, op);
    {
        DeviceTable::Access a = table.access();
        for (int i = 0; i < 2; ++i) {
            DeviceRecord r = makeReplyRecord();
            r.ipAddress = 0x0A090000u + 10 + static_cast<uint32_t>(i);
            dottedText(r.ipAddress, r.ipText);
            setText(r.macText, i == 0 ? "02000a09000a" : "02000a09000b");
            setText(r.productName, "CS-2400");
            setText(r.firmwareVersion, "2.10.05");
            setText(r.location, "rack 4");
            r.listState = i == 0 ? NotAlive : Discovered;
            a.slot(i) = r;
            a.refreshRow(i);
        }
    }
    ReceiveCounters counters;
    MonitorSnapshot s;
    sampleMonitorList(table, counters, ReceiveCounters::Clock::now(), s);
    ASSERT_EQ(s.switches.size(), 1u);
    EXPECT_EQ(s.discoveryListSize, 1);
    const SwitchSample& sw = s.switches[0];
    EXPECT_EQ((std::vector<std::string>{sw.ip, sw.mac, sw.product, sw.firmware, sw.location}),
              (std::vector<std::string>{"10.9.0.10", "02000a09000a", "CS-2400", "2.10.05",
                                        "rack 4"}));
    EXPECT_FALSE(sw.up);
    EXPECT_FALSE(sw.heard);
}

// The offset is the local one at that time, written with a colon; POSIX
// zone strings need no zone data on the machine.
TEST(MonitorWatch, TimesAreRfc3339WithMillisecondsAndAColonOffset) {
    const char* saved = std::getenv("TZ");
    const std::string before = saved != nullptr ? saved : "";
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797645430123));
    const struct {
        const char* zone;
        const char* text;
    } cases[] = {
            {"UTC0", "2026-12-19T01:57:10.123+00:00"},
            {"CET-1", "2026-12-19T02:57:10.123+01:00"},
            {"NST+3:30", "2026-12-18T22:27:10.123-03:30"},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(rfc3339Time(at), c.text) << c.zone;
    }
    // Whole seconds keep their ".000"; before 1970 the milliseconds stay 0..999.
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(rfc3339Time(std::chrono::system_clock::time_point(std::chrono::seconds(60))),
              "1970-01-01T00:01:00.000+00:00");
    EXPECT_EQ(rfc3339Time(std::chrono::system_clock::time_point(std::chrono::milliseconds(-1))),
              "1969-12-31T23:59:59.999+00:00");
    if (saved != nullptr) {
        setenv("TZ", before.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

} // namespace
