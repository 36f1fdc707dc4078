// The scrape body of watch --metrics: value series named by MAC alone (by
// address while the MAC is unknown), the changeable texts on one info
// series, no up sample before a verdict, and the watch's own counters.

#include "cli/watch_metrics_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace corvane;

namespace {

SwitchSample sample(const std::string& ip, const std::string& mac, const std::string& name) {
    SwitchSample s;
    s.ip = ip;
    s.mac = mac;
    s.name = name;
    s.product = "CSW-2408";
    s.firmware = "2.1.4";
    s.location = "rack \"3\"\nrow 2";
    s.verdict = true;
    return s;
}

bool has(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
}

} // namespace

TEST(WatchMetricsText, ValueSeriesCarryOnlyTheMacAndInfoCarriesTheTexts) {
    MonitorSnapshot s;
    SwitchSample a = sample("10.9.0.10", "02c0f2000010", "core \\ a");
    a.up = false;
    a.missedPolls = 4;
    a.trapsReceived = 10000;
    a.trapsFolded = 9992;
    SwitchSample b = sample("10.9.0.11", "", "edge");
    b.heard = true;
    b.secondsSinceReply = 1.5;
    s.switches = {a, b};
    const std::string text = metricsText(s);
    EXPECT_TRUE(has(text, R"(corvane_switch_info{mac="02c0f2000010",ip="10.9.0.10",)"
                          R"(name="core \\ a",product="CSW-2408",firmware="2.1.4",)"
                          R"(location="rack \"3\"\nrow 2"} 1)"))
            << text;
    for (const char* line : {R"(corvane_switch_up{mac="02c0f2000010"} 0)",
                             R"(corvane_switch_missed_polls{mac="02c0f2000010"} 4)",
                             R"(corvane_switch_traps_received_total{mac="02c0f2000010"} 10000)",
                             R"(corvane_switch_traps_folded_total{mac="02c0f2000010"} 9992)",
                             R"(corvane_switch_up{ip="10.9.0.11"} 1)",
                             R"(corvane_switch_last_reply_age_seconds{ip="10.9.0.11"} 1.5)"}) {
        EXPECT_TRUE(has(text, line)) << line << "\n" << text;
    }
    // Only the info series names the switch; an age only once it was heard.
    EXPECT_EQ(std::regex_search(text, std::regex(R"(\ncorvane_switch_(?!info)\w+\{[^}]*name=)")),
              false);
    EXPECT_EQ(text.find(R"(corvane_switch_last_reply_age_seconds{mac="02c0f2000010"})"),
              std::string::npos);
}

TEST(WatchMetricsText, NoUpSampleBeforeAVerdict) {
    MonitorSnapshot s;
    SwitchSample fresh = sample("10.9.0.10", "02c0f2000010", "a");
    fresh.verdict = false;
    s.switches = {fresh};
    const std::string text = metricsText(s);
    EXPECT_EQ(text.find("corvane_switch_up{"), std::string::npos) << text;
    EXPECT_TRUE(has(text, R"(corvane_switch_missed_polls{mac="02c0f2000010"} 0)"));
    EXPECT_TRUE(has(text, "# TYPE corvane_switch_up gauge"));
}

TEST(WatchMetricsText, OneMacAtTwoAddressesGivesOneValueSeries) {
    MonitorSnapshot s;
    SwitchSample second = sample("10.9.0.12", "02c0f2000010", "a");
    second.up = false;
    s.switches = {sample("10.9.0.10", "02c0f2000010", "a"), second};
    const std::string text = metricsText(s);
    EXPECT_TRUE(has(text, R"(corvane_switch_up{mac="02c0f2000010"} 1)")) << text;
    EXPECT_EQ(text.find(R"(corvane_switch_up{mac="02c0f2000010"} 0)"), std::string::npos);
    EXPECT_NE(text.find(R"(ip="10.9.0.12")"), std::string::npos) << "each row keeps its info";
}

TEST(WatchMetricsText, WatchCountersAndNamingRules) {
    MonitorSnapshot s;
    s.watchStartTimeSeconds = 1798761600.25;
    s.eventsDropped = 17;
    s.switches = {sample("10.9.0.10", "02c0f2000010", "a")};
    const std::string text = metricsText(s);
    EXPECT_TRUE(has(text, "corvane_watch_start_time_seconds 1798761600.25")) << text;
    EXPECT_TRUE(has(text, "corvane_events_dropped_total 17"));
    // Every family has HELP and TYPE; counters, and only they, end in _total.
    std::istringstream lines(text);
    std::string line, helped;
    const std::regex type(R"(# TYPE (\w+) (\w+))");
    for (std::smatch m; std::getline(lines, line);) {
        if (line.rfind("# HELP ", 0) == 0) {
            helped = line.substr(7, line.find(' ', 7) - 7);
        } else if (std::regex_match(line, m, type)) {
            EXPECT_EQ(m[1].str(), helped);
            const bool total = m[1].str().ends_with("_total");
            EXPECT_EQ(total, m[2].str() == "counter") << line;
        }
    }
}
