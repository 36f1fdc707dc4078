#include "protocol/group_report.h"

#include "fake_socket_api.h"
#include "protocol/interface_table.h"
#include "recording_operator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace corvane {
namespace {

using test::ip;

TEST(GroupReport, OnePerAdapterFromItsFirstAddressAndPortP7) {
    test::FakeSocketApi api;
    test::RecordingOperator op;
    InterfaceTable table(48710, 0xEF0A0A0A, api, op);
    const uint8_t mac[6] = {};
    {
        std::lock_guard<std::mutex> guard(table.mutex());
        int a = table.addAdapter("eth0", 2, mac);
        table.addAddress(a, ip("10.0.0.5"), ip("255.0.0.0"));
        table.addAddress(a, ip("10.0.0.6"), ip("255.0.0.0"));
        table.addAdapter("eth1", 3, mac); // no address, no report
        int c = table.addAdapter("eth2", 4, mac);
        table.addAddress(c, ip("192.168.1.10"), ip("255.255.255.0"));
    }
    GroupReport r = buildGroupReport(0xEF0A0A0A);
    EXPECT_EQ(sendGroupReport(table, r, "IGMP_Report"), 0);
    ASSERT_EQ(api.reports.size(), 2u);
    EXPECT_EQ(api.reports[0].bindAddress, ip("10.0.0.5"));
    EXPECT_EQ(api.reports[1].bindAddress, ip("192.168.1.10"));
    for (const auto& sent : api.reports) {
        // The table's base port 48710 plus 7.
        EXPECT_EQ(sent.port, 48717);
        EXPECT_EQ(sent.destination, ip("239.10.10.10"));
        EXPECT_EQ(sent.bytes, std::vector<uint8_t>(r.begin(), r.end()));
    }

    sendStartupGroupReport(api, 0xEF0A0A0A);
    ASSERT_EQ(api.reports.size(), 3u);
    EXPECT_EQ(api.reports[2].bindAddress, 0u); // no interface chosen
    EXPECT_EQ(api.reports[2].destination, ip("239.10.10.10"));
}

// A clock of its own: every sleep lasts what it asks for, unless a step
// ends it early, as a change of the settings does.
class GroupReportThreadTest : public ::testing::Test {
protected:
    GroupReportThreadTest()
            : thread([this] { sentAt.push_back(static_cast<int>(now.count() / 1000)); },
                     [this](std::chrono::milliseconds d)
                             -> std::optional<std::chrono::milliseconds> {
                         ++sleeps;
                         if (cutAt && now + d > *cutAt) {
                             d = *cutAt - now;
                             cutAt.reset();
                             now += d;
                             onCut();
                             return d;
                         }
                         now += d;
                         return d;
                     }) {}

    void runUntil(int second) {
        while (now < std::chrono::seconds(second)) {
            thread.cycle();
        }
    }

    std::vector<int> sentAt; // seconds of the test's clock
    std::chrono::milliseconds now{0};
    int sleeps = 0;
    std::optional<std::chrono::milliseconds> cutAt;
    std::function<void()> onCut = [] {};
    GroupReportThread thread;
};

TEST_F(GroupReportThreadTest, ReportsEveryIntervalWhileEnabledWithOneSleepPerReport) {
    thread.setInterval(3);
    thread.cycle(); // disabled: one long sleep, nothing sent
    EXPECT_TRUE(sentAt.empty());
    EXPECT_GE(now, std::chrono::seconds(60));
    now = {};
    sleeps = 0;
    thread.setEnabled(true);
    runUntil(7);
    EXPECT_EQ(sentAt, (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(sleeps, 3);
}

TEST_F(GroupReportThreadTest, ChangedIntervalRestartsTheCount) {
    thread.setEnabled(true);
    thread.setInterval(4);
    // Three seconds into the first sleep the interval becomes 5: those
    // seconds no longer count.
    cutAt = std::chrono::seconds(3);
    onCut = [this] { thread.setInterval(5); };
    runUntil(13);
    EXPECT_EQ(sentAt, (std::vector<int>{8, 13}));
}

TEST_F(GroupReportThreadTest, DisablingDuringASleepSendsNothingAndKeepsTheCount) {
    thread.setEnabled(true);
    thread.setInterval(10);
    cutAt = std::chrono::seconds(4);
    onCut = [this] { thread.setEnabled(false); };
    thread.cycle();
    EXPECT_TRUE(sentAt.empty());
    thread.setEnabled(true);
    thread.cycle(); // the six seconds left
    EXPECT_EQ(sentAt, (std::vector<int>{10}));
}

TEST(GroupReportThreadWake, AChangedSettingEndsALongSleepAtOnce) {
    std::atomic<int> sent{0};
    GroupReportThread thread([&] { ++sent; });
    thread.setInterval(1000);
    thread.start(); // disabled: sleeps until a setting changes
    thread.setInterval(1);
    thread.setEnabled(true);
    for (int i = 0; i < 500 && sent == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread.stop();
    EXPECT_GE(sent, 1);
}

TEST(GroupReportThreadStop, StopEndsTheThreadWithoutWaitingItsInterval) {
    // Atomic because the callback would run on the started thread while the test reads the value.
    std::atomic<int> sent{0};
    GroupReportThread thread([&] { ++sent; });
    thread.setEnabled(true);
    thread.setInterval(1000);
    thread.start();
    thread.stop(); // returns at once: the sleep is interrupted
    EXPECT_EQ(sent, 0);
}

} // namespace
} // namespace corvane
