/*
 * Checks the fixed-size device record and the helpers that fill its text fields, comparing raw
 * bytes where leftover data behind a terminator would otherwise go unseen.
 */
#include "protocol/device_record.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace corvane;

TEST(DeviceRecord, ReplyRecordStartsWithNotReportedStatesAndNoInterval) {
    DeviceRecord r = makeReplyRecord();
    EXPECT_EQ(r.dhcpState, kStateNotReported);
    EXPECT_EQ(r.lldpState, kStateNotReported);
    EXPECT_EQ(r.snmpState, kStateNotReported);
    EXPECT_EQ(r.groupInterval, -1);
    DeviceRecord expected = zeroRecord();
    expected.dhcpState = expected.lldpState = expected.snmpState = 2;
    expected.groupInterval = -1;
    // Comparing every byte against a zeroed record with just these four fields set also catches a
    // stray value in a field not named here.
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
}

TEST(DeviceRecord, MacTextIsTwelveLowercaseDigits) {
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0xFF, 0x04, 0x5c};
    char text[16];
    macTextFromBytes(mac, text);
    EXPECT_STREQ(text, "001a2bff045c");
}

TEST(DeviceRecord, TextsNeverRunPastTheirField) {
    DeviceRecord r = zeroRecord();
    // Of the 60 characters 40 are kept and index 40 holds the terminator, so the field needs at
    // least 41 bytes.
    setText(r.productName, std::string(60, 'x'));
    EXPECT_EQ(fieldText(r.productName).size(), 40u);
    EXPECT_EQ(r.productName[40], 0);
    EXPECT_EQ(r.systemName[0], 0); // the neighbour field stays untouched
    setText(r.systemName, std::string(20, 'y'));
    EXPECT_EQ(fieldText(r.systemName), std::string(20, 'y'));
}

TEST(DeviceRecord, DottedTextOfHostOrderAddress) {
    const struct {
        uint32_t address;
        const char* text;
    } cases[] = {
            {0xC0A80114u, "192.168.1.20"},
            {0x00000000u, "0.0.0.0"},
            {0xFFFFFFFFu, "255.255.255.255"},
            {0x0A00FF09u, "10.0.255.9"},
    };
    for (const auto& c : cases) {
        char t[20];
        // The filler makes the zero check below meaningful: the tail is zero only if dottedText
        // writes it. The highest byte comes first, so 0xC0A80114 gives 192, 168, 1, 20.
        std::memset(t, 'x', sizeof t);
        dottedText(c.address, t);
        EXPECT_STREQ(t, c.text);
        for (size_t i = std::strlen(c.text); i < sizeof t; ++i) {
            EXPECT_EQ(t[i], 0) << c.text; // the rest of the field is zero
        }
    }
}
