#include "doctor/doctor_facts.h"

#include "fake_socket_api.h"

#include <gtest/gtest.h>

using namespace corvane;
using test::ip;

namespace {

TEST(DoctorFacts, RepliesAreCountedByAdapterWithTheForeignSendersOnce) {
    HostFacts f;
    f.adapters.resize(1);
    f.adapters[0].name = "eth0";
    f.adapters[0].ipv4 = {{ip("10.9.0.1"), ip("255.255.255.0")},
                          {ip("10.9.1.1"), ip("255.255.255.0")}};
    AddressCounts first, second, unknown;
    first.localAddress = ip("10.9.0.1");
    first.replies[0] = 3;
    first.dropped[1] = 1;
    first.senders = {ip("10.9.0.10"), ip("172.31.0.9")};
    second.localAddress = ip("10.9.1.1");
    second.replies[1] = 2;
    second.senders = {ip("172.31.0.9"), ip("10.9.1.20")};
    unknown.localAddress = ip("10.7.0.1");
    unknown.replies[2] = 1;
    unknown.senders = {ip("172.31.0.9")};

    const std::vector<AdapterReplies> out = repliesByAdapter(f, {first, second, unknown});
    ASSERT_EQ(out.size(), 2u);
    // Both addresses of eth0 add up; each adapter's subnets are its own.
    EXPECT_EQ(out[0].adapter, "eth0");
    EXPECT_EQ((std::vector<long>(out[0].replies, out[0].replies + 3)),
              (std::vector<long>{3, 2, 0}));
    EXPECT_EQ(out[0].dropped[1], 1);
    EXPECT_EQ(out[0].foreign, std::vector<uint32_t>{ip("172.31.0.9")});
    // An address of no adapter stands for itself, and knows no subnets.
    EXPECT_EQ(out[1].adapter, "10.7.0.1");
    EXPECT_EQ(out[1].replies[2], 1);
    EXPECT_TRUE(out[1].foreign.empty());
}

} // namespace
