/*
 * Tests the bookkeeping of received datagrams: how a destination address maps to a reply route,
 * and how replies and drops are added up per local address and in total. Addresses are passed as
 * inet_addr() returns them, in network byte order.
 */
#include "protocol/receive_counters.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(ReceiveCounters, RouteOfTheDestination) {
    EXPECT_EQ(routeOfDestination(inet_addr("239.192.100.200"), false), ReplyRoute::Multicast);
    EXPECT_EQ(routeOfDestination(inet_addr("255.255.255.255"), false), ReplyRoute::Broadcast);
    EXPECT_EQ(routeOfDestination(inet_addr("10.9.0.255"), false), ReplyRoute::Broadcast);
    EXPECT_EQ(routeOfDestination(inet_addr("10.9.0.1"), true), ReplyRoute::Unicast);
}

TEST(ReceiveCounters, CountsPerAddressWithDistinctSenders) {
    ReceiveCounters c;
    const uint32_t local = inet_addr("10.9.0.1"), other = inet_addr("10.8.0.1");
    const uint32_t sw = inet_addr("10.9.0.10");
    // Two replies from one switch over different routes count separately by route but leave a
    // single entry in senders.
    c.countReply(local, ReplyRoute::Unicast, sw);
    c.countReply(local, ReplyRoute::Broadcast, sw);
    c.countReply(other, ReplyRoute::Multicast, inet_addr("10.8.0.10"));
    // The optional last argument adds several drops at once; without it one is counted.
    c.countDrop(local, DropReason::OwnAddress, 3);
    c.countDrop(other, DropReason::OtherProtocol);
    std::vector<AddressCounts> all = c.byAddress();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].localAddress, local);
    EXPECT_EQ(all[0].replies[static_cast<int>(ReplyRoute::Unicast)], 1);
    EXPECT_EQ(all[0].replies[static_cast<int>(ReplyRoute::Broadcast)], 1);
    EXPECT_EQ(all[0].senders, std::vector<uint32_t>{sw});
    EXPECT_EQ(all[0].dropped[static_cast<int>(DropReason::OwnAddress)], 3);
    EXPECT_EQ(c.totalReplies(), 3);
    EXPECT_EQ(c.totalDropped(DropReason::OtherProtocol), 1);
    ReceiveCounters::Clock::time_point when;
    EXPECT_TRUE(c.lastHeard(sw, when));
    EXPECT_FALSE(c.lastHeard(inet_addr("10.9.0.99"), when));
}

} // namespace
