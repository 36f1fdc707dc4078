#include "protocol/group_report.h"

#include "fake_socket_api.h"
#include "protocol/interface_table.h"
#include "recording_operator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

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
        EXPECT_EQ(sent.port, 48717);
        EXPECT_EQ(sent.destination, ip("239.10.10.10"));
        EXPECT_EQ(sent.bytes, std::vector<uint8_t>(r.begin(), r.end()));
    }

    sendStartupGroupReport(api, 0xEF0A0A0A);
    ASSERT_EQ(api.reports.size(), 3u);
    EXPECT_EQ(api.reports[2].bindAddress, 0u); // no interface chosen
    EXPECT_EQ(api.reports[2].destination, ip("239.10.10.10"));
}

class GroupReportThreadTest : public ::testing::Test {
protected:
    GroupReportThreadTest()
            : thread([this] { ++sent; },
                     [this](std::chrono::milliseconds d) {
                         slept += d;
                         return true;
                     }) {}

    // Runs cycles and returns the seconds (1-based) at which a report left.
    std::vector<int> run(int cycles) {
        std::vector<int> at;
        for (int i = 1; i <= cycles; ++i) {
            int before = sent;
            thread.cycle();
            if (sent != before) {
                at.push_back(i);
            }
        }
        return at;
    }

    int sent = 0;
    std::chrono::milliseconds slept{0};
    GroupReportThread thread;
};

TEST_F(GroupReportThreadTest, ReportsEveryIntervalWhileEnabled) {
    thread.setInterval(3);
    EXPECT_TRUE(run(5).empty()); // disabled: only sleeps
    EXPECT_EQ(slept, std::chrono::seconds(5));
    thread.setEnabled(true);
    EXPECT_EQ(run(7), (std::vector<int>{3, 6}));
}

TEST_F(GroupReportThreadTest, ChangedIntervalRestartsTheCount) {
    thread.setEnabled(true);
    thread.setInterval(4);
    EXPECT_TRUE(run(3).empty());
    thread.setInterval(5); // three seconds counted; they no longer count
    EXPECT_EQ(run(10), (std::vector<int>{5, 10}));
}

TEST(GroupReportThreadStop, StopEndsTheThreadWithoutWaitingItsInterval) {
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
