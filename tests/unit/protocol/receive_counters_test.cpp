#include "protocol/receive_counters.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

// Senders are kept first seen first up to the cap, on every address; the
// last-heard time is the batch time the receive path set, not a clock read.
TEST(ReceiveCounters, ManySendersKeepTheirOrderUpToTheCapAndTheirBatchTime) {
    ReceiveCounters c;
    using Clock = ReceiveCounters::Clock;
    const Clock::time_point first = Clock::time_point(std::chrono::seconds(1000));
    const Clock::time_point later = first + std::chrono::seconds(5);
    const uint32_t local = inet_addr("10.9.0.1");
    c.setBatchTime(first);
    const uint32_t offered = ReceiveCounters::kMaxSenders + 40;
    for (uint32_t n = 0; n < offered; ++n) {
        c.countReply(local, ReplyRoute::Broadcast, htonl(0x0A090100u + n));
    }
    c.setBatchTime(later);
    c.countReply(local, ReplyRoute::Unicast, htonl(0x0A090100u)); // heard again
    const std::vector<AddressCounts> all = c.byAddress();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].senders.size(), ReceiveCounters::kMaxSenders);
    for (uint32_t n = 0; n < ReceiveCounters::kMaxSenders; ++n) {
        ASSERT_EQ(all[0].senders[n], htonl(0x0A090100u + n));
    }
    EXPECT_EQ(c.totalReplies(), static_cast<long>(offered) + 1);
    Clock::time_point when;
    ASSERT_TRUE(c.lastHeard(htonl(0x0A090100u), when));
    EXPECT_EQ(when, later);
    ASSERT_TRUE(c.lastHeard(htonl(0x0A090101u), when));
    EXPECT_EQ(when, first);
    EXPECT_FALSE(c.lastHeard(htonl(0x0A090100u + offered - 1), when)); // past the cap
}

// Readers on other threads while the receive path counts: what they see only
// grows, and at the end they see everything (ThreadSanitizer checks the rest).
TEST(ReceiveCounters, ReadersOnOtherThreadsSeeTheCountsGrow) {
    ReceiveCounters c;
    const uint32_t locals[] = {inet_addr("10.9.0.1"), inet_addr("10.8.0.1")};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        long seen = 0;
        size_t senders = 0;
        while (!done.load()) {
            const long now = c.totalReplies();
            EXPECT_GE(now, seen);
            seen = now;
            size_t s = 0;
            for (const AddressCounts& a : c.byAddress()) {
                s += a.senders.size();
            }
            EXPECT_GE(s, senders);
            senders = s;
            ReceiveCounters::Clock::time_point when;
            c.lastHeard(htonl(0x0A090107u), when);
        }
    });
    for (uint32_t n = 0; n < 20000; ++n) {
        c.setBatchTime(ReceiveCounters::Clock::now());
        c.countReply(locals[n % 2], ReplyRoute::Unicast, htonl(0x0A090100u + n % 300));
        c.countDrop(locals[n % 2], DropReason::OtherProtocol);
    }
    done = true;
    reader.join();
    EXPECT_EQ(c.totalReplies(), 20000);
    EXPECT_EQ(c.totalDropped(DropReason::OtherProtocol), 20000);
    EXPECT_EQ(c.byAddress()[0].senders.size() + c.byAddress()[1].senders.size(), 300u);
}

} // namespace
