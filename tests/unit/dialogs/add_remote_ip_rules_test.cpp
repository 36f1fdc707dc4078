/*
 * Tests the rules for adding a device by its address: which addresses are refused, what the new
 * record holds and when it may be configured. acceptRemoteIp gives a refusal or a record, and
 * checkSwitchAnswered later judges that record by its MAC text.
 */
#include "dialogs/add_remote_ip_rules.h"

#include "dialogs/address_checks.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace corvane;

namespace {

uint32_t A(const char* dotted) {
    return parseDottedAddress(dotted);
}

} // namespace

TEST(AddRemoteIp, ClassfulCheckDecides) {
    const char* refused[] = {"0.0.0.0",        "127.0.0.1",   "10.0.0.0",      "10.255.255.255",
                             "172.16.255.255", "192.168.1.0", "192.168.1.255", "224.0.0.1",
                             "192.0.0.1",      "128.0.0.1",   "172.16.0.0",    "255.255.255.255"};
    for (const char* ip : refused) {
        AddRemoteIpOutcome out = acceptRemoteIp(A(ip));
        ASSERT_TRUE(out.refusal) << ip;
        EXPECT_EQ(out.refusal->text, "Invalid IP address.");
        EXPECT_EQ(out.refusal->caption, "Error");
        EXPECT_EQ(out.refusal->style, 80);
    }
    for (const char* ip : {"10.0.0.1", "172.16.0.1", "192.168.1.1", "10.0.0.255", "223.1.1.1"}) {
        EXPECT_FALSE(acceptRemoteIp(A(ip)).refusal) << ip;
    }
}

TEST(AddRemoteIp, NewRecordIsZeroExceptItsAddressAndMarkers) {
    AddRemoteIpOutcome out = acceptRemoteIp(A("172.16.0.1"));
    ASSERT_FALSE(out.refusal);
    DeviceRecord expected = zeroRecord();
    setText(expected.ipText, "172.16.0.1");
    expected.ipAddress = 0xAC100001u;
    expected.protocolId = 0x01945AE0;
    expected.knownMarker = 0;
    expected.listState = Monitored;
    // Compares the whole record, including padding and the bytes behind the texts, so both sides
    // have to start out zeroed.
    EXPECT_EQ(std::memcmp(&out.record, &expected, sizeof expected), 0);
}

TEST(AddRemoteIp, ConfigurationRefusedUntilTheSwitchAnswers) {
    DeviceRecord added = acceptRemoteIp(A("10.0.0.1")).record;
    std::optional<Refusal> refusal = checkSwitchAnswered(added);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "The device has not answered yet.\nPlease wait for its first reply.");
    EXPECT_EQ(refusal->caption, "Error");
    EXPECT_EQ(refusal->style, 80);

    setText(added.macText, "001122334455"); // its first reply filled the MAC text
    EXPECT_FALSE(checkSwitchAnswered(added));
}
