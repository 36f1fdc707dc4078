#include "platform/net_helper_protocol.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

TEST(NetHelperProtocol, RequestGoldenBytesAndBack) {
    HelperRequest r;
    r.kind = HelperRequestKind::AddNeighbour;
    r.interfaceIndex = 0x01020304;
    r.address = inet_addr("10.9.0.77");
    r.group = inet_addr("239.192.100.200");
    const uint8_t mac[6] = {0x02, 0x00, 0x0a, 0x09, 0x00, 0x4d};
    std::copy(mac, mac + 6, r.mac);
    r.bytes = 4194304;
    const HelperRequestBytes golden = {
            1,    2,    0,    0,    // version, kind, zero
            1,    2,    3,    4,    // interface index, big-endian
            10,   9,    0,    77,   // address, network order
            239,  192,  100,  200,  // group
            0x02, 0x00, 0x0a, 0x09, // MAC
            0x00, 0x4d, 0,    0,    //     and zero
            0x00, 0x40, 0x00, 0x00, // bytes, big-endian
            0,    0,    0,    0,
    };
    EXPECT_EQ(encodeHelperRequest(r), golden);
    std::optional<HelperRequest> back = decodeHelperRequest(golden);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, r.kind);
    EXPECT_EQ(back->interfaceIndex, r.interfaceIndex);
    EXPECT_EQ(back->address, r.address);
    EXPECT_EQ(back->group, r.group);
    EXPECT_EQ(std::vector<uint8_t>(back->mac, back->mac + 6), std::vector<uint8_t>(mac, mac + 6));
    EXPECT_EQ(back->bytes, r.bytes);
}

TEST(NetHelperProtocol, AnythingButAWellFormedRequestIsRefused) {
    HelperRequest r;
    r.kind = HelperRequestKind::GroupReport;
    const HelperRequestBytes good = encodeHelperRequest(r);
    ASSERT_TRUE(decodeHelperRequest(good));
    const struct {
        const char* name;
        size_t at;
        uint8_t value;
    } changes[] = {
            {"version", 0, 2},
            {"hello is no request", 1, 0},
            {"unknown kind", 1, 5},
            {"padding 2", 2, 1},
            {"padding 23", 23, 1},
            {"padding 31", 31, 1},
            {"index above INT_MAX", 4, 0x80},
    };
    for (const auto& c : changes) {
        HelperRequestBytes bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(decodeHelperRequest(bad)) << c.name;
    }
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
    std::vector<uint8_t> longer(good.begin(), good.end());
    longer.push_back(0);
    EXPECT_FALSE(decodeHelperRequest(shorter));
    EXPECT_FALSE(decodeHelperRequest(longer));
    EXPECT_FALSE(decodeHelperRequest({}));
}

TEST(NetHelperProtocol, AnswerGoldenBytesAndBack) {
    HelperAnswer a;
    a.kind = HelperRequestKind::Hello;
    a.verdict = HelperVerdict::Done;
    a.capabilities = kHelperNetRaw | kHelperNetAdmin;
    const HelperAnswerBytes hello = {1, 0, 0, 3, 0, 0, 0, 0};
    EXPECT_EQ(encodeHelperAnswer(a), hello);

    a.kind = HelperRequestKind::ReceiveBuffer;
    a.verdict = HelperVerdict::Failed;
    a.capabilities = 0;
    a.error = 105;
    const HelperAnswerBytes failed = {1, 4, 14, 0, 0, 0, 0, 105};
    EXPECT_EQ(encodeHelperAnswer(a), failed);
    std::optional<HelperAnswer> back = decodeHelperAnswer(failed);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, a.kind);
    EXPECT_EQ(back->verdict, a.verdict);
    EXPECT_EQ(back->error, 105);

    for (size_t at : {0u, 1u, 2u}) {
        HelperAnswerBytes bad = failed;
        bad[at] = 0x7F;
        EXPECT_FALSE(decodeHelperAnswer(bad)) << at;
    }
    EXPECT_FALSE(decodeHelperAnswer(std::span<const uint8_t>(failed.data(), 7)));
}

} // namespace
} // namespace corvane
