/*
 * Feeds MonitorWatch a series of snapshots and checks the events it derives by comparing each with
 * what it remembers from earlier calls. The same watch object must see the snapshots in order,
 * since both transitions and trap counts depend on that memory. A last test checks the JSON line
 * made from one event.
 */
#include "app/monitor_watch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
    // Uses up the poll_period event of the first call, so the next call returns just the two
    // traps.
    w.observe(s, {});
    s = snapshot(true, true);
    std::vector<WatchEvent> events =
            w.observe(s, {{"10.9.0.10", "link down"}, {"10.9.0.10", "up"}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "mon-a");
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
    // 0xFF cannot occur in UTF-8; the JSON line must carry U+FFFD, bytes EF BF BD, in its place
    // and still parse.
    e.text = std::string("bad \xff byte");
    const std::string line = watchEventJson(e, "2026-01-01T00:00:00+0000");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["event"], "trap");
    EXPECT_EQ(j["name"], "a\"b\\\n");
    EXPECT_EQ(j["text"], "bad \xef\xbf\xbd byte");
}

} // namespace
