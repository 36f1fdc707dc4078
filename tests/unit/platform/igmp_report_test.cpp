#include "platform/igmp_report.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(GroupReport, GoldenBytes) {
    const struct {
        uint32_t group;
        GroupReport bytes;
    } cases[] = {
            // type, unused, checksum, group address
            {0xEF0A0A0A, {0x12, 0x00, 0xF4, 0xEA, 0xEF, 0x0A, 0x0A, 0x0A}},
            {0xE0000001, {0x12, 0x00, 0x0D, 0xFE, 0xE0, 0x00, 0x00, 0x01}},
            {0xEFFFFFFA, {0x12, 0x00, 0xFE, 0x04, 0xEF, 0xFF, 0xFF, 0xFA}},
    };
    for (const auto& c : cases) {
        GroupReport r = buildGroupReport(c.group);
        EXPECT_EQ(r, c.bytes) << std::hex << c.group;
        // A correct checksum sums the whole message to zero.
        EXPECT_EQ(internetChecksum(r.data(), r.size()), 0);
    }
}

TEST(GroupReport, ChecksumOfOddLengthPadsWithZero) {
    const uint8_t data[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(internetChecksum(data, 3), static_cast<uint16_t>(~(0x0102 + 0x0300)));
}

} // namespace
} // namespace corvane
