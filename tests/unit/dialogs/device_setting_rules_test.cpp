#include "dialogs/device_setting_rules.h"

#include "dialogs/address_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

uint32_t A(const char* dotted) {
    return parseDottedAddress(dotted);
}

// Sets bits 0 to 9, 21 and 23 to 27. Bit 29 stays clear, so names are code page text until a test
// adds cap::Utf8Names.
constexpr uint32_t kAllCaps = 0x0FA003FFu; // every TLV the encoder knows, trap editable

// A Monitor List switch with a static address, LLDP on and every capability.
DeviceRecord sampleSwitch() {
    // Addresses are held both as text and as numbers, and the two must agree. The form shows the
    // text: a test that clears only gatewayText gets a gateway control of 0 although r.gateway is
    // still set.
    DeviceRecord r = makeReplyRecord();
    setText(r.macText, "001122aabbcc");
    setText(r.productName, "GS-2210");
    setText(r.systemName, "core-sw");
    setText(r.location, "rack 4");
    setText(r.ipText, "192.168.1.20");
    r.ipAddress = A("192.168.1.20");
    setText(r.maskText, "255.255.255.0");
    r.subnetMask = A("255.255.255.0");
    setText(r.gatewayText, "192.168.1.1");
    r.gateway = A("192.168.1.1");
    setText(r.trapText, "192.168.1.5");
    r.trapAddress = A("192.168.1.5");
    setText(r.systemKey, "key1");
    r.groupInterval = 300;
    r.dhcpState = kStateOff;
    r.lldpState = kStateOn;
    r.snmpState = kStateOff;
    r.interfaceVersion = 2;
    // The two waits and capabilities[3] get distinctive values so that a later test can recognise
    // them in the request's record.
    r.initialWait = 7;
    r.totalWait = 90;
    r.capabilities[0] = kAllCaps;
    r.capabilities[3] = 0xDEADBEEF;
    r.listState = Monitored;
    return r;
}

// The value excludes the four bytes of type and length that precede it in the datagram.
struct Tlv {
    uint16_t type;
    std::vector<uint8_t> value;
};

// Splits the part of the datagram after the header into TLVs, reading up to req.length and not to
// the end of the buffer.
std::vector<Tlv> tlvsOf(const SetRequest& req) {
    std::vector<Tlv> out;
    size_t at = kHeaderSize;
    while (at + 4 <= req.length) {
        uint16_t type = static_cast<uint16_t>(req.datagram[at] << 8 | req.datagram[at + 1]);
        // The length counts its own four-byte header: "rack 4" is sent with length 10, and the
        // next TLV starts 10 bytes further on.
        uint16_t len = static_cast<uint16_t>(req.datagram[at + 2] << 8 | req.datagram[at + 3]);
        // A length below 4 could leave the position unchanged and loop forever, and one past
        // req.length would take in bytes that are not part of the request.
        if (len < 4 || at + len > req.length) {
            ADD_FAILURE() << "malformed TLV at " << at;
            break;
        }
        out.push_back({type, {req.datagram.begin() + at + 4, req.datagram.begin() + at + len}});
        at += len;
    }
    // One to three stray bytes at the end stop the loop without an error there, so they are caught
    // here.
    EXPECT_EQ(at, req.length);
    return out;
}

// Returns the first TLV of the type, or nullptr if it was not sent. The pointer leads into the
// given vector, so that vector must be a named one that outlives the result.
const Tlv* find(const std::vector<Tlv>& tlvs, uint16_t type) {
    for (const Tlv& t : tlvs) {
        if (t.type == type) {
            return &t;
        }
    }
    return nullptr;
}

// Reads a big-endian number. A value shorter than four bytes makes at() throw, which fails the
// test instead of reading past the end.
uint32_t u32(const Tlv& t) {
    return uint32_t{t.value.at(0)} << 24 | uint32_t{t.value.at(1)} << 16 |
           uint32_t{t.value.at(2)} << 8 | t.value.at(3);
}

// GoogleTest builds a new fixture for each test, so changes to rows do not reach the next one. A
// test changes rows[0] first and then opens the form, unless it means to show what is read only on
// OK.
class DeviceSetting : public ::testing::Test {
protected:
    std::vector<DeviceRecord> rows{sampleSwitch()};
    SetContext context() const {
        // Slot 0 is the edited switch. The last two numbers come back in the request header at
        // bytes 16 to 19 and 26 to 27.
        return SetContext{rows, 0, CurrentList::Monitor, 0x01020304, 0x0506};
    }
    DeviceSettingForm open(int displayMode = 0) const {
        // The form is opened for the Monitor List whatever listState says; tests for the Discovery
        // List call openDeviceSetting themselves.
        DeviceSettingForm f = openDeviceSetting(rows[0], displayMode, context().currentList);
        // The dialog opens with an empty password, which OK refuses, so a valid one is filled in
        // here.
        f.password.text = u"admin";
        return f;
    }
    // The message of OK, "" when the request was built.
    std::string okMessage(const DeviceSettingForm& f) const {
        // Caption and style are checked on each refusal, so the tables need to list only the text.
        SetOutcome out = acceptDeviceSetting(f, context());
        if (!out.refusal) {
            return "";
        }
        EXPECT_EQ(out.refusal->caption, "Error");
        EXPECT_EQ(out.refusal->style, 80);
        return out.refusal->text;
    }
    SetRequest accepted(const DeviceSettingForm& f) const {
        SetOutcome out = acceptDeviceSetting(f, context());
        // The streamed text is evaluated only when the expectation fails, which is when a refusal
        // exists. An ASSERT cannot be used here because it returns void.
        EXPECT_FALSE(out.refusal) << out.refusal->text;
        return out.request;
    }
};

} // namespace

TEST_F(DeviceSetting, OpeningShowsTheRecord) {
    rows[0].gatewayText[0] = 0; // not reported: the control stays empty
    DeviceSettingForm f = open();
    EXPECT_EQ(f.productName.text, u"GS-2210");
    EXPECT_EQ(f.macAddress.text, u"001122aabbcc");
    EXPECT_EQ(f.ipAddress.value, A("192.168.1.20"));
    EXPECT_EQ(f.subnetMask.value, A("255.255.255.0"));
    EXPECT_EQ(f.gateway.value, 0u);
    EXPECT_EQ(f.trapIp.value, A("192.168.1.5"));
    EXPECT_EQ(f.systemName.text, u"core-sw");
    EXPECT_EQ(f.groupInterval.text, u"300");
    EXPECT_TRUE(f.groupInterval.enabled);
    EXPECT_EQ(f.systemKey.text, u"key1");
    // Opened without the helper, since open() would already have typed a password.
    EXPECT_EQ(openDeviceSetting(rows[0], 0, CurrentList::Monitor).password.text, u"");
    EXPECT_TRUE(f.dhcp.offChecked && !f.dhcp.onChecked && f.dhcp.enabled);
    EXPECT_TRUE(f.lldp.onChecked && f.lldp.enabled);
    EXPECT_TRUE(f.ipAddress.enabled && f.gateway.enabled && f.subnetMask.enabled);
    EXPECT_TRUE(f.systemKey.enabled && f.trapIp.enabled && f.trapEditable);
    EXPECT_EQ(f.systemName.maxLength, 20u);
    EXPECT_EQ(f.groupInterval.maxLength, 4u);
}

// Sets several causes at once and looks at the enabling of each control. The same record is then
// opened for the other list, where the product name and MAC are no longer greyed although DHCP is
// still on.
TEST_F(DeviceSetting, OpeningEnablesFromStatesCapabilitiesAndMark) {
    DeviceRecord& r = rows[0];
    r.dhcpState = kStateOn;
    r.lldpState = kStateOff;
    r.snmpState = kStateNotReported;
    // -1 stands for an interval the switch did not report: the text stays empty and the control is
    // disabled, unlike 0, which is a valid entry.
    r.groupInterval = -1;
    r.mark = kRedMark;
    r.capabilities[0] &= ~(cap::TrapAddress | cap::Lldp);
    DeviceSettingForm f = openDeviceSetting(r, 0, CurrentList::Discovery);
    EXPECT_FALSE(f.ipAddress.enabled || f.subnetMask.enabled || f.gateway.enabled);
    EXPECT_TRUE(f.productName.greyed && f.macAddress.greyed); // DHCP on, Discovery List
    EXPECT_FALSE(f.lldp.enabled);                             // no capability bit 23
    EXPECT_TRUE(f.lldp.offChecked);
    EXPECT_FALSE(f.systemKey.enabled); // LLDP off
    EXPECT_FALSE(f.snmp.enabled || f.snmp.onChecked || f.snmp.offChecked);
    EXPECT_TRUE(f.groupInterval.text.empty());
    EXPECT_FALSE(f.groupInterval.enabled);
    EXPECT_FALSE(f.systemName.enabled || f.location.enabled);
    EXPECT_FALSE(f.trapIp.enabled || f.trapEditable);

    DeviceSettingForm monitored = openDeviceSetting(r, 0, CurrentList::Monitor);
    EXPECT_FALSE(monitored.productName.greyed || monitored.macAddress.greyed);
}

TEST_F(DeviceSetting, NamesDecodedFromUtf8UnderBit29) {
    // The bytes C3 A9 are two characters in the code page but the single U+00E9 in UTF-8, so the
    // same record shows which decoding was used.
    setText(rows[0].systemName, "caf\xC3\xA9");
    EXPECT_EQ(open().systemName.text, u"caf\u00C3\u00A9"); // code page: two characters
    rows[0].capabilities[0] |= cap::Utf8Names;
    EXPECT_EQ(open().systemName.text, u"caf\u00E9");
}

TEST_F(DeviceSetting, LayoutsHideFields) {
    struct Case {
        int displayMode;
        uint32_t caps;
        DeviceSettingLayout layout;
        // The last flag stands for LLDP, SNMP and the system key, which are shown or hidden
        // together.
        bool location, trap, lldpGroup;
    };
    // Display mode 1 has two layouts, and clearing the SystemKey bit is what selects the basic
    // one. That layout hides the trap address as well.
    const uint32_t noLldp = kAllCaps & ~cap::SystemKey;
    const Case cases[] = {
            {0, kAllCaps, DeviceSettingLayout::DisplayMode0, true, true, false},
            {1, kAllCaps, DeviceSettingLayout::DisplayMode1Full, false, true, true},
            {1, noLldp, DeviceSettingLayout::DisplayMode1Basic, false, false, false},
    };
    for (const Case& c : cases) {
        rows[0].capabilities[0] = c.caps;
        DeviceSettingForm f = open(c.displayMode);
        EXPECT_EQ(f.layout, c.layout);
        EXPECT_EQ(f.location.visible, c.location);
        EXPECT_EQ(f.trapIp.visible, c.trap);
        EXPECT_EQ(f.lldp.visible, c.lldpGroup);
        EXPECT_EQ(f.snmp.visible, c.lldpGroup);
        EXPECT_EQ(f.systemKey.visible, c.lldpGroup);
        EXPECT_TRUE(f.systemName.visible && f.ipAddress.visible && f.groupInterval.visible);
    }
}

TEST_F(DeviceSetting, RadioButtonsMoveTheEnabling) {
    DeviceSettingForm f = open();
    chooseDhcp(f, true);
    EXPECT_TRUE(f.dhcp.onChecked && !f.dhcp.offChecked);
    // DHCP and the three address controls move in opposite directions, and choosing off again must
    // bring them back.
    EXPECT_FALSE(f.ipAddress.enabled || f.subnetMask.enabled || f.gateway.enabled);
    chooseDhcp(f, false);
    EXPECT_TRUE(f.ipAddress.enabled && f.subnetMask.enabled && f.gateway.enabled);
    chooseLldp(f, false);
    EXPECT_FALSE(f.systemKey.enabled);
    chooseLldp(f, true);
    EXPECT_TRUE(f.systemKey.enabled);
    chooseSnmp(f, true);
    EXPECT_TRUE(f.snmp.onChecked && !f.snmp.offChecked);

    // Without bit 24 the key cannot be edited, whatever LLDP says.
    rows[0].capabilities[0] &= ~cap::SystemKey;
    // LLDP starts off so that choosing it on is a real change, which would enable the key if the
    // capability were there.
    rows[0].lldpState = kStateOff;
    DeviceSettingForm noKey = open();
    chooseLldp(noKey, true);
    EXPECT_TRUE(noKey.lldp.onChecked);
    EXPECT_FALSE(noKey.systemKey.enabled);

    // A pair the switch does not report cannot be chosen.
    rows[0].dhcpState = kStateNotReported;
    // With the state not reported, neither button is checked and the choice is ignored, so the
    // address fields stay enabled.
    DeviceSettingForm fixed = open();
    chooseDhcp(fixed, true);
    EXPECT_FALSE(fixed.dhcp.onChecked || fixed.dhcp.offChecked);
    EXPECT_TRUE(fixed.ipAddress.enabled);
}

TEST_F(DeviceSetting, ChecksStopAtTheFirstFailure) {
    using Edit = std::function<void(DeviceSettingForm&)>;
    const std::pair<Edit, const char*> cases[] = {
            {[](auto&) {}, ""},
            {[](auto& f) { f.systemName.text = u"it's"; },
             "System Name can't have\n character ''' ."},
            {[](auto& f) { f.location.text = u"o'clock"; },
             "Location Name can't have\n character ''' ."},
            {[](auto& f) {
                 f.systemName.text = u"a'";
                 f.password.text = u"";
             },
             "System Name can't have\n character ''' ."},
            // Control characters: a line feed, C1, DEL, the line separator.
            {[](auto& f) { f.systemName.text = u"core\nfake line"; },
             "System Name can't have\ncontrol characters."},
            {[](auto& f) { f.systemName.text = u"a\u0085b"; },
             "System Name can't have\ncontrol characters."},
            {[](auto& f) { f.location.text = u"rack\x7f"; },
             "Location Name can't have\ncontrol characters."},
            {[](auto& f) { f.location.text = u"a\u2028b"; },
             "Location Name can't have\ncontrol characters."},
            {[](auto& f) { f.location.text = u"caf\u00e9 \u20ac"; }, ""},
            // In their order: the apostrophe first, the location after the name.
            {[](auto& f) { f.systemName.text = u"it's\t"; },
             "System Name can't have\n character ''' ."},
            {[](auto& f) {
                 f.systemName.text = u"\t";
                 f.location.text = u"o'clock";
             },
             "System Name can't have\ncontrol characters."},
            {[](auto& f) { f.password.text = u""; }, "Password must be 1-20 \n characters long."},
            {[](auto& f) { f.password.text = std::u16string(21, u'p'); },
             "Password must be 1-20 \n characters long."},
            {[](auto& f) { f.password.text = std::u16string(20, u'p'); }, ""},
            {[](auto& f) { f.systemKey.text = u""; },
             "System Key must be 1-20 \n characters long."},
            {[](auto& f) {
                 f.systemKey.text = u"";
                 chooseLldp(f, false);
             },
             ""},
            {[](auto& f) { f.ipAddress.value = A("10.0.0.0"); }, "Invalid IP address."},
            {[](auto& f) { f.subnetMask.value = A("255.255.255.255"); }, "Invalid subnet mask."},
            {[](auto& f) {
                 f.ipAddress.value = A("0.0.0.0");
                 chooseDhcp(f, true); // the addresses are not checked
             },
             ""},
            {[](auto& f) { f.trapIp.value = A("0.0.0.0"); }, ""},
            {[](auto& f) { f.trapIp.value = A("127.0.0.1"); }, "Error Trap IP"},
            {[](auto& f) { f.trapIp.value = A("10.255.255.255"); }, "Error Trap IP"},
            {[](auto& f) { f.trapIp.value = A("224.0.0.1"); }, "Invalid trap IP address."},
            {[](auto& f) {
                 f.trapIp.value = A("224.0.0.1");
                 f.trapEditable = false; // the switch has no editable trap receiver
             },
             ""},
            {[](auto& f) { f.groupInterval.text = u""; }, ""},
            {[](auto& f) { f.groupInterval.text = u"0"; }, ""},
            {[](auto& f) { f.groupInterval.text = u"120"; }, ""},
            {[](auto& f) { f.groupInterval.text = u"1225"; }, ""},
            {[](auto& f) { f.groupInterval.text = u"119"; },
             "Group interval value must \nbe in range 120~1225 \nand 0 is disable."},
            {[](auto& f) { f.groupInterval.text = u"1226"; },
             "Group interval value must \nbe in range 120~1225 \nand 0 is disable."},
            {[](auto& f) { f.groupInterval.text = u"99999999999999"; },
             "Group interval value must \nbe in range 120~1225 \nand 0 is disable."},
            {[](auto& f) { f.groupInterval.text = u"12a"; }, "Group Interval only includes 0-9"},
            {[](auto& f) { f.groupInterval.text = u"-1"; }, "Group Interval only includes 0-9"},
            {[](auto& f) {
                 f.groupInterval.text = u"12a";
                 f.groupInterval.enabled = false; // not reported by the switch
             },
             ""},
    };
    int row = 0;
    for (const auto& [edit, expected] : cases) {
        DeviceSettingForm f = open();
        edit(f);
        EXPECT_EQ(okMessage(f), expected) << "case " << row;
        ++row;
    }
}

TEST_F(DeviceSetting, Utf8LengthCountsOnlyUnderBit29) {
    // Twenty characters fill the field exactly in the code page, at one byte each, but need 40
    // bytes in UTF-8.
    std::u16string twentyAccents(20, u'\u00E9');
    DeviceSettingForm f = open();
    f.systemName.text = twentyAccents;
    EXPECT_EQ(okMessage(f), "");
    EXPECT_EQ(fieldText(accepted(f).record.systemName), std::string(20, '\xE9'));

    // The form was opened before this bit was set and is not opened again, so the bit is read from
    // the record when OK is pressed.
    rows[0].capabilities[0] |= cap::Utf8Names;
    EXPECT_EQ(okMessage(f), "System Name is too long.");
    // Ten characters of two bytes each make 20 bytes, the largest name that still fits.
    f.systemName.text = std::u16string(10, u'\u00E9');
    std::string utf8;
    for (int i = 0; i < 10; ++i) {
        utf8 += "\xC3\xA9";
    }
    EXPECT_EQ(fieldText(accepted(f).record.systemName), utf8); // 20 bytes fit
    // The system name is checked first, so it must be valid again before the location can be
    // reported.
    f.systemName.text = u"core";
    f.location.text = twentyAccents;
    EXPECT_EQ(okMessage(f), "Location Name is too long.");
}

TEST_F(DeviceSetting, DuplicateAddressDependsOnTheLists) {
    struct Case {
        CurrentList list;
        int otherState; // -1: no other record
        const char* expected;
    };
    // In the Monitor List, another record with the address blocks it when it is Discovered or
    // Monitored; in the Discovery List only a Monitored one does. A NotAlive record blocks in
    // neither.
    const Case cases[] = {
            {CurrentList::Monitor, -1, ""}, // keeping its own address
            {CurrentList::Monitor, Discovered, "Duplicate IP address."},
            {CurrentList::Monitor, Monitored, "Duplicate IP address."},
            {CurrentList::Monitor, NotAlive, ""},
            {CurrentList::Discovery, Monitored, "Duplicate IP address."},
            {CurrentList::Discovery, Discovered, ""},
            {CurrentList::Discovery, NotAlive, ""},
    };
    for (const Case& c : cases) {
        // Drops the other record left by the previous case; without this, the cases would add up.
        rows.resize(1);
        rows[0].listState = c.list == CurrentList::Monitor ? Monitored : Discovered;
        if (c.otherState >= 0) {
            DeviceRecord other = sampleSwitch();
            // The copy keeps the sample's IP address and differs by MAC, so it counts as a second
            // switch with the same address.
            setText(other.macText, "0011223344ff");
            other.listState = c.otherState;
            rows.push_back(other);
        }
        SetContext ctx{rows, 0, c.list, 1, 0};
        DeviceSettingForm f = openDeviceSetting(rows[0], 0, c.list);
        f.password.text = u"admin";
        SetOutcome out = acceptDeviceSetting(f, ctx);
        EXPECT_EQ(out.refusal ? out.refusal->text : "", c.expected)
                << "list " << static_cast<int>(c.list) << " other " << c.otherState;
    }
}

TEST_F(DeviceSetting, RequestCarriesTheFormAndTheSwitchsWords) {
    DeviceSettingForm f = open();
    f.systemName.text = u"edge";
    f.ipAddress.value = A("192.168.1.30");
    // An empty interval is accepted and becomes 0 in the number, in the text and in TLV 22.
    f.groupInterval.text = u"";
    SetRequest req = accepted(f);
    const DeviceRecord& r = req.record;
    EXPECT_EQ(fieldText(r.systemName), "edge");
    EXPECT_EQ(fieldText(r.location), "rack 4");
    EXPECT_EQ(fieldText(r.password), "admin");
    EXPECT_EQ(fieldText(r.systemKey), "key1");
    EXPECT_EQ(fieldText(r.macText), "001122aabbcc");
    EXPECT_EQ(r.ipAddress, A("192.168.1.30"));
    EXPECT_EQ(r.trapAddress, A("192.168.1.5"));
    EXPECT_EQ(r.groupInterval, 0);
    EXPECT_EQ(fieldText(r.groupIntervalText), "0");
    EXPECT_EQ(r.initialWait, 7);
    EXPECT_EQ(r.totalWait, 90);
    EXPECT_EQ(r.capabilities[3], 0xDEADBEEFu);
    EXPECT_EQ(r.interfaceVersion, 0); // starts from the reply-record state
    EXPECT_EQ(r.ipText[0], 0);

    // Sent to the address the switch has now, not the one it is given.
    EXPECT_EQ(req.route, SendRoute::Unicast);
    EXPECT_EQ(req.unicastAddress, A("192.168.1.20"));
    EXPECT_EQ(req.label, "Configuration");
    EXPECT_EQ(req.pollSlot, 0u);
    EXPECT_EQ(req.pendingMac, "001122aabbcc");
    EXPECT_EQ(req.command, cmd::SetMonitored);
    // Bytes 4 to 9 are the MAC from its hex text, 10 and 11 the interface version, which is 0
    // here, and 12 and 13 the command. The array is kHeaderSize long, so the bytes not listed are
    // zero and are compared as well.
    const uint8_t header[kHeaderSize] = {0, 2, 0, 0, 0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC,
                                         0, 0, 0, 7, 0,    0,    1,    2,    3,    4,
                                         0, 0, 0, 0, 0,    0,    0x05, 0x06};
    EXPECT_TRUE(std::equal(header, header + kHeaderSize, req.datagram.begin()));

    std::vector<Tlv> tlvs = tlvsOf(req);
    ASSERT_NE(find(tlvs, 22), nullptr);
    EXPECT_EQ(u32(*find(tlvs, 22)), 0u); // empty interval goes out as 0
    ASSERT_NE(find(tlvs, 4), nullptr);
    EXPECT_EQ(u32(*find(tlvs, 4)), A("192.168.1.30"));
    // The form still has LLDP as the switch reported it, and an unchanged state is left out
    // instead of being repeated.
    EXPECT_EQ(find(tlvs, 24), nullptr); // LLDP unchanged
    // The buffer is larger than the request, and the bytes after req.length must be zero.
    EXPECT_TRUE(std::all_of(req.datagram.begin() + static_cast<long>(req.length),
                            req.datagram.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(DeviceSetting, HiddenLocationStillSentInDisplayMode1) {
    DeviceSettingForm f = open(1);
    // The test proves something only if the field is hidden. Its text was still filled on opening,
    // and leaving it out of the request would lose the location from what is sent.
    ASSERT_FALSE(f.location.visible);
    std::vector<Tlv> tlvs = tlvsOf(accepted(f));
    const Tlv* location = find(tlvs, 3);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(std::string(location->value.begin(), location->value.end()), "rack 4");
}

TEST_F(DeviceSetting, DhcpOnSendsZeroAddresses) {
    DeviceSettingForm f = open();
    f.ipAddress.value = A("0.0.0.0");
    // A multicast gateway is refused with DHCP off; here it must be neither checked nor sent.
    f.gateway.value = A("224.1.1.1");
    chooseDhcp(f, true);
    SetRequest req = accepted(f);
    EXPECT_EQ(req.record.ipAddress, 0u);
    EXPECT_EQ(req.record.gateway, 0u);
    EXPECT_EQ(req.record.subnetMask, 0u);
    std::vector<Tlv> tlvs = tlvsOf(req);
    // The three address TLVs must be present with the value 0, not left out. The trap address in
    // TLV 7 does not depend on DHCP and keeps its value.
    for (uint16_t type : {4, 5, 6}) {
        ASSERT_NE(find(tlvs, type), nullptr) << type;
        EXPECT_EQ(u32(*find(tlvs, type)), 0u) << type;
    }
    EXPECT_EQ(u32(*find(tlvs, 7)), A("192.168.1.5"));
    // Switching on: DHCP TLV with state 1, as a u16 although the switch
    // speaks interface version 1 (the request record starts from zeros).
    rows[0].interfaceVersion = 1;
    // The same form is accepted again, now against a record with another interface version.
    tlvs = tlvsOf(accepted(f));
    ASSERT_NE(find(tlvs, 10), nullptr);
    EXPECT_EQ(find(tlvs, 10)->value, (std::vector<uint8_t>{0, 1}));
}

TEST_F(DeviceSetting, ChangeCodesCompareWithTheSwitchsState) {
    struct Case {
        uint16_t current;
        int choose; // -1 leave, 0 off, 1 on
        bool sent;
        uint16_t value;
    };
    // A TLV is sent only if the choice differs from the reported state: on to off sends 0 and off
    // to on sends 1. Where sent is false, the value column is not looked at.
    const Case cases[] = {
            {kStateOn, -1, false, 0}, {kStateOn, 0, true, 0},  {kStateOff, 1, true, 1},
            {kStateOff, 0, false, 0}, {kStateOn, 1, false, 0},
    };
    for (const Case& c : cases) {
        rows[0].snmpState = c.current;
        DeviceSettingForm f = open();
        if (c.choose >= 0) {
            chooseSnmp(f, c.choose == 1);
        }
        std::vector<Tlv> tlvs = tlvsOf(accepted(f));
        const Tlv* snmp = find(tlvs, 26);
        // The comparison covers both directions, a missing TLV and an unwanted one; the value is
        // read only if a TLV was found.
        ASSERT_EQ(snmp != nullptr, c.sent) << c.current << " " << c.choose;
        if (snmp) {
            EXPECT_EQ(snmp->value, (std::vector<uint8_t>{0, static_cast<uint8_t>(c.value)}));
        }
    }
}

TEST_F(DeviceSetting, CommandAndRouteFollowListAndMark) {
    struct Case {
        CurrentList list;
        uint16_t interfaceVersion, mark, command;
        SendRoute route;
        const char* label;
    };
    // The red mark replaces the command of either list but leaves the route alone, which follows
    // the list. Interface version 4 without the mark still uses the normal command, as the last
    // row shows.
    const Case cases[] = {
            {CurrentList::Monitor, 2, 0, cmd::SetMonitored, SendRoute::Unicast, "Configuration"},
            {CurrentList::Discovery, 2, 0, cmd::SetDiscovered, SendRoute::BroadcastThenMulticast,
             ""},
            {CurrentList::Discovery, 4, kRedMark, cmd::SetRed, SendRoute::BroadcastThenMulticast,
             ""},
            {CurrentList::Monitor, 4, kRedMark, cmd::SetRed, SendRoute::Unicast, "Configuration"},
            {CurrentList::Monitor, 4, 0, cmd::SetMonitored, SendRoute::Unicast, "Configuration"},
    };
    for (const Case& c : cases) {
        rows[0].interfaceVersion = c.interfaceVersion;
        rows[0].mark = c.mark;
        // The record's state is kept in step with the list, so the duplicate address check sees a
        // consistent row.
        rows[0].listState = c.list == CurrentList::Monitor ? Monitored : Discovered;
        SetContext ctx{rows, 0, c.list, 1, 0};
        DeviceSettingForm f = openDeviceSetting(rows[0], 0, c.list);
        f.password.text = u"admin";
        SetOutcome out = acceptDeviceSetting(f, ctx);
        ASSERT_FALSE(out.refusal);
        EXPECT_EQ(out.request.command, c.command);
        // The command is a big-endian u16 at bytes 12 and 13, so byte 13 holds its low part.
        EXPECT_EQ(out.request.datagram[13], c.command);
        EXPECT_EQ(out.request.route, c.route);
        EXPECT_EQ(out.request.label, c.label);
        EXPECT_EQ(out.request.record.mark, c.mark);
    }
}
