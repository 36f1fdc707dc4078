#include "doctor/proc_texts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(ProcTexts, ParsesProcNetUdp) {
    const char* text =
            "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
            "timeout inode ref pointer drops\n"
            "  120: 00000000:BE46 00000000:0000 07 00000000:00000000 00:00000000 00000000     0  "
            "      0 31337 2 0000000000000000 0\n"
            "  121: 0100090A:BE47 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000  "
            "      0 42 2 0000000000000000 0\n"
            "  bad line\n"
            "  122: 0100090A:XYZ 00000000:0000 07 00000000:00000000 00:00000000 00000000 0 0 7 2\n";
    std::vector<UdpBinding> rows = parseProcNetUdp(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].address, 0u);
    EXPECT_EQ(rows[0].port, 48710);
    EXPECT_EQ(rows[0].inode, 31337u);
    EXPECT_EQ(rows[1].address, inet_addr("10.9.0.1"));
    EXPECT_EQ(rows[1].port, 48711);
    EXPECT_EQ(rows[1].addressText, "10.9.0.1");
}

TEST(ProcTexts, ParsesProcNetUdp6) {
    const char* text =
            "  sl  local_address                         remote_address                        st "
            "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
            "  300: 00000000000000000000000000000000:BE46 00000000000000000000000000000000:0000 "
            "07 00000000:00000000 00:00000000 00000000     0        0 555 2 0000000000000000 0\n"
            "  301: 0000000000000000FFFF00000100090A:BE47 00000000000000000000000000000000:0000 "
            "07 00000000:00000000 00:00000000 00000000     0        0 556 2 0000000000000000 0\n"
            "  302: 00000000000000000000000001000000:BE4C 00000000000000000000000000000000:0000 "
            "07 00000000:00000000 00:00000000 00000000     0        0 557 2 0000000000000000 0\n";
    std::vector<UdpBinding> rows = parseProcNetUdp(text);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].ipv6);
    EXPECT_EQ(rows[0].addressText, "::");
    EXPECT_EQ(rows[0].port, 48710);
    EXPECT_EQ(rows[0].inode, 555u);
    EXPECT_EQ(rows[1].addressText, "::ffff:10.9.0.1");
    EXPECT_EQ(rows[1].address, inet_addr("10.9.0.1"));
    EXPECT_EQ(rows[2].addressText, "::1");
    EXPECT_EQ(rows[2].address, 0u);
}

TEST(ProcTexts, DefaultRoutesAndCapabilities) {
    const char* route =
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
            "eth1\t00000000\t0100460A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
            "eth0\t0032A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    EXPECT_EQ(parseDefaultRouteDevices(route), std::vector<std::string>{"eth1"});
    EXPECT_TRUE(parseDefaultRouteDevices("").empty());
    EXPECT_EQ(parseEffectiveCapabilities(
                      "Name:\tx\nCapPrm:\t0000000000003000\nCapEff:\t0000000000002000\n"),
              1ULL << kCapNetRaw);
    EXPECT_EQ(parseEffectiveCapabilities("Name:\tx\n"), 0u);
}

} // namespace
