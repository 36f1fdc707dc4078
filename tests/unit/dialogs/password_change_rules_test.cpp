/*
 * Tests the password change, from the three typed texts to the bytes sent. The texts are checked
 * in a fixed order, and the first failure gives the message. An accepted change copies the
 * switch's record, puts both passwords in it and sends only those two as TLVs. The route and
 * command follow the current list, and a switch that has not answered is refused.
 */
#include "dialogs/password_change_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace corvane;

namespace {

DeviceRecord sampleSwitch() {
    DeviceRecord r = makeReplyRecord();
    setText(r.macText, "00a0b1c2d3e4");
    setText(r.ipText, "10.1.2.3");
    r.ipAddress = 0x0A010203u;
    setText(r.systemName, "sw-7");
    // An old value that the typed original password must replace in the request.
    setText(r.password, "stale");
    r.capabilities[0] = 0x000003FFu; // types 1 to 10, so 8 and 9 are sent
    r.interfaceVersion = 4;
    r.listState = Monitored;
    return r;
}

SetOutcome change(const std::vector<DeviceRecord>& rows, CurrentList list, const char16_t* original,
                  const char16_t* newPassword, const char16_t* confirm) {
    SetContext ctx{rows, 0, list, 0xCAFEF00D, 3};
    return acceptPasswordChange({original, newPassword, confirm}, ctx);
}

} // namespace

TEST(PasswordChange, ChecksInOrder) {
    std::vector<DeviceRecord> rows{sampleSwitch()};
    const std::u16string p21(21, u'x');
    struct Case {
        std::u16string original, newPassword, confirm;
        const char* expected;
    };
    // The order is the new password's length, the confirmation's length, their equality and last
    // the original's length, so three empty texts report the new password. "Secret" against
    // "secret" shows that case matters.
    const Case cases[] = {
            {u"", u"", u"", "New password must be 1-20 \n characters long."},
            {u"old", p21, p21, "New password must be 1-20 \n characters long."},
            {u"old", u"Secret", u"", "Confirm password must be 1-20 \n characters long."},
            {u"old", u"Secret", p21, "Confirm password must be 1-20 \n characters long."},
            {u"old", u"Secret", u"secret", "Confirm password fail"},
            {u"", u"Secret", u"Secret", "Original password must be 1-20 \n characters long."},
            {p21, u"Secret", u"Secret", "Original password must be 1-20 \n characters long."},
    };
    for (const Case& c : cases) {
        SetContext ctx{rows, 0, CurrentList::Monitor, 1, 0};
        SetOutcome out = acceptPasswordChange({c.original, c.newPassword, c.confirm}, ctx);
        // Stops the test here, since the next lines read the refusal and it must exist.
        ASSERT_TRUE(out.refusal) << c.expected;
        EXPECT_EQ(out.refusal->text, c.expected);
        EXPECT_EQ(out.refusal->caption, "Error");
        EXPECT_EQ(out.refusal->style, 80);
    }
}

TEST(PasswordChange, RequestIsTheRecordWithBothPasswords) {
    std::vector<DeviceRecord> rows{sampleSwitch()};
    SetOutcome out = change(rows, CurrentList::Monitor, u"old", u"N\u00E9w", u"N\u00E9w");
    ASSERT_FALSE(out.refusal);
    const SetRequest& req = out.request;

    DeviceRecord expected = rows[0];
    setText(expected.password, "old");
    setText(expected.newPassword, "N\xE9w"); // code-page bytes
    // A raw memory comparison finds a change in any field, so nothing but the two passwords may
    // differ from the stored record.
    EXPECT_EQ(std::memcmp(&req.record, &expected, sizeof expected), 0);

    // Header: version 2, family 0, switch MAC, interface version 0, command 7,
    // protocol identifier, sequence 3; then TLV 9 "old" and TLV 8 "Néw" only.
    const uint8_t golden[] = {
            0, 2, 0,    0,    0x00, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0, 0,   0,    7,
            0, 0, 0xCA, 0xFE, 0xF0, 0x0D, 0,    0,    0,    0,    0, 0,   0,    3,
            0, 0, 0,    0,    0,    0,    0,    0,    0,    0,    0, 0, // reserved
            0, 9, 0,    7,    'o',  'l',  'd',  0,    8,    0,    7, 'N', 0xE9, 'w'};
    // The length must match before the bytes are compared, as the comparison itself covers only
    // the expected 54 bytes and would miss extra ones.
    ASSERT_EQ(req.length, sizeof golden);
    EXPECT_TRUE(std::equal(golden, golden + sizeof golden, req.datagram.begin()));
    EXPECT_EQ(req.route, SendRoute::Unicast);
    EXPECT_EQ(req.label, "hange_Password");
    EXPECT_EQ(req.unicastAddress, 0x0A010203u);
    EXPECT_EQ(req.pendingMac, "00a0b1c2d3e4");
}

TEST(PasswordChange, NeverUsesTheRedCommand) {
    std::vector<DeviceRecord> rows{sampleSwitch()};
    // The mark is set to show that it has no effect here: the command still follows the list.
    rows[0].mark = kRedMark; // interface version 4: settings would use 14
    SetOutcome monitor = change(rows, CurrentList::Monitor, u"a", u"b", u"b");
    ASSERT_FALSE(monitor.refusal);
    EXPECT_EQ(monitor.request.command, cmd::SetMonitored);

    rows[0].listState = Discovered;
    SetOutcome discovery = change(rows, CurrentList::Discovery, u"a", u"b", u"b");
    ASSERT_FALSE(discovery.refusal);
    EXPECT_EQ(discovery.request.command, cmd::SetDiscovered);
    EXPECT_EQ(discovery.request.datagram[13], cmd::SetDiscovered);
    EXPECT_EQ(discovery.request.route, SendRoute::BroadcastThenMulticast);
    EXPECT_EQ(discovery.request.label, "");
}

TEST(PasswordChange, RefusedWithoutAnAnsweredSwitch) {
    std::vector<DeviceRecord> rows{sampleSwitch(), sampleSwitch()};
    rows[1].macText[0] = 0;                      // added by address, silent so far
    // Slot 2 is one past the last row, so the slot must be checked against the size before its
    // record is read. Slot 1 exists but has no MAC, and the passwords are valid so that no other
    // message can appear first.
    for (size_t slot : {size_t{1}, size_t{2}}) { // 2: the MAC lookup found nothing
        SetContext ctx{rows, slot, CurrentList::Monitor, 1, 0};
        SetOutcome out = acceptPasswordChange({u"a", u"b", u"b"}, ctx);
        ASSERT_TRUE(out.refusal) << slot;
        EXPECT_EQ(out.refusal->text, kNotAnsweredText);
    }
}
