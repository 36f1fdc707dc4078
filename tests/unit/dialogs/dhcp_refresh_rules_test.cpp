/*
 * Tests the request that asks a switch to renew its DHCP address. Unlike the settings dialog, the
 * only input is a password, and the rest comes from the stored record. The header, route and label
 * are checked for each list, then the datagram is decoded again to compare what is sent with what
 * the request's record keeps.
 */
#include "dialogs/dhcp_refresh_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace corvane;

namespace {

DeviceRecord dhcpSwitch() {
    DeviceRecord r = makeReplyRecord();
    setText(r.macText, "0c0d0e0f1011");
    setText(r.productName, "GS-10");
    setText(r.systemName, "lobby");
    setText(r.ipText, "192.168.5.9");
    r.ipAddress = 0xC0A80509u;
    r.gateway = 0xC0A80501u;
    r.subnetMask = 0xFFFFFF00u;
    r.trapAddress = 0xC0A80502u;
    r.dhcpState = kStateOn;
    r.lldpState = kStateOff;
    r.interfaceVersion = 4;
    // The LLDP capability is set on purpose: a missing LLDP TLV then follows from the unchanged
    // state, not from an unsupported type.
    r.capabilities[0] = 0x000003FFu | cap::Lldp;
    r.listState = Monitored;
    return r;
}

uint16_t be16(const SetRequest& req, size_t at) {
    return static_cast<uint16_t>(req.datagram[at] << 8 | req.datagram[at + 1]);
}

} // namespace

TEST(DhcpRefresh, HeaderCommandAndRoute) {
    struct Case {
        CurrentList list;
        uint16_t mark, command;
        SendRoute route;
        const char* label;
    };
    const Case cases[] = {
            {CurrentList::Monitor, 0, cmd::SetMonitored, SendRoute::Unicast, "DHCP_Refresh"},
            {CurrentList::Discovery, 0, cmd::SetDiscovered, SendRoute::BroadcastThenMulticast, ""},
            {CurrentList::Monitor, kRedMark, cmd::SetRed, SendRoute::Unicast, "DHCP_Refresh"},
    };
    for (const Case& c : cases) {
        std::vector<DeviceRecord> rows{dhcpSwitch()};
        rows[0].mark = c.mark;
        SetOutcome out = acceptDhcpRefresh(u"pw", SetContext{rows, 0, c.list, 0x11223344, 0x0102});
        ASSERT_FALSE(out.refusal);
        const SetRequest& req = out.request;
        // The family in bytes 2 and 3 is 1 for this switch, and bytes 10 and 11 carry the record's
        // own interface version, 4.
        const uint8_t header[28] = {
                0,    2,    0,    1,    0x0C, 0x0D, 0x0E,
                0x0F, 0x10, 0x11, 0,    4,    0,    static_cast<uint8_t>(c.command),
                0,    0,    0x11, 0x22, 0x33, 0x44, 0,
                0,    0,    0,    0,    0,    0x01, 0x02};
        EXPECT_TRUE(std::equal(header, header + 28, req.datagram.begin()));
        EXPECT_EQ(req.command, c.command);
        EXPECT_EQ(req.route, c.route);
        EXPECT_EQ(req.label, c.label);
        EXPECT_EQ(req.pendingMac, "0c0d0e0f1011");
    }
}

TEST(DhcpRefresh, TlvsSwitchDhcpOnAndKeepTheOtherSettings) {
    std::vector<DeviceRecord> rows{dhcpSwitch()};
    SetOutcome out = acceptDhcpRefresh(u"", SetContext{rows, 0, CurrentList::Monitor, 1, 0});
    ASSERT_FALSE(out.refusal);
    const SetRequest& req = out.request;

    // TLV 9 first, empty: the typed password is sent whatever it is.
    EXPECT_EQ(be16(req, 40), 9);
    EXPECT_EQ(be16(req, 42), 4);
    std::vector<uint16_t> types;
    // Each TLV's length includes its four-byte header, so adding it leads to the next one.
    for (size_t at = kHeaderSize; at + 4 <= req.length; at += be16(req, at + 2)) {
        // A length of 0 would keep the loop on the same TLV forever, so the test stops here.
        ASSERT_GE(be16(req, at + 2), 4);
        types.push_back(be16(req, at));
    }
    // No LLDP or SNMP TLV: their change codes are 0.
    EXPECT_EQ(types, (std::vector<uint16_t>{9, 1, 2, 3, 4, 6, 7, 5, 10}));

    DeviceRecord decoded = makeReplyRecord();
    decoded.interfaceVersion = 4;
    decodeTlvs(req.datagram.data(), req.length, decoded);
    EXPECT_EQ(decoded.ipAddress, 0u);
    EXPECT_EQ(decoded.gateway, 0u);
    EXPECT_EQ(decoded.subnetMask, 0u);
    EXPECT_EQ(decoded.trapAddress, 0xC0A80502u);
    EXPECT_EQ(decoded.dhcpState, kStateOn);
    EXPECT_EQ(fieldText(decoded.systemName), "lobby");
    EXPECT_EQ(fieldText(decoded.productName), "GS-10");

    // The record in the request keeps the old addresses although their TLVs carry 0. Comparing raw
    // memory covers each field, including bytes after a text's end.
    DeviceRecord expected = rows[0]; // a full copy; only the password is typed
    setText(expected.password, "");
    EXPECT_EQ(std::memcmp(&req.record, &expected, sizeof expected), 0);
}

TEST(DhcpRefresh, PasswordCutToTheField) {
    std::vector<DeviceRecord> rows{dhcpSwitch()};
    // The typed text is 26 characters long. It is not refused but cut to the first 20, which drops
    // five k's and the accented letter.
    SetOutcome out = acceptDhcpRefresh(std::u16string(25, u'k') + u"\u00E4",
                                       SetContext{rows, 0, CurrentList::Monitor, 1, 0});
    ASSERT_FALSE(out.refusal);
    EXPECT_EQ(fieldText(out.request.record.password), std::string(20, 'k'));
}
