/*
 * Checks the switch protocol's wire format in both directions against bytes written out by hand. A
 * DeviceRecord goes through the request encoder to TLV bytes, and TLV bytes behind a 40-byte
 * header go through decodeTlvs back into a record. Capability word 0 selects what the encoder may
 * send, while the record's interface version sets the size of the DHCP value. The round-trip test
 * near the end joins both halves, so a change to either needs the golden bytes checked too.
 */
#include "protocol/codec.h"
#include "protocol/tlv_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the encoder on the space behind the header, as in a real datagram, and returns only the TLV
// bytes. The three change arguments are passed on as they are.
Bytes encode(const DeviceRecord& r, int dhcpChange, int lldpChange = 0, int snmpChange = 0) {
    uint8_t buf[kDatagramMax] = {};
    int n = encodeRequest(buf + kHeaderSize, sizeof buf - kHeaderSize, r, dhcpChange, lldpChange,
                          snmpChange);
    EXPECT_GE(n, 0);
    // EXPECT_GE does not stop the helper, so an error result of -1 is turned into an empty vector
    // here and not into a range that ends before it starts.
    return Bytes(buf + kHeaderSize, buf + kHeaderSize + (n > 0 ? n : 0));
}

// A set request record as the settings dialog leaves it for a switch that
// reported capability word 0x04000339 (types 1, 4, 5, 6, 9, 10, 27).
DeviceRecord settingsRequest() {
    // makeReplyRecord gives the starting state, in which the switch has reported nothing; the
    // fields below are then filled over it.
    DeviceRecord r = makeReplyRecord();
    setText(r.password, "pw12");
    setText(r.productName, "GS-108");
    r.ipAddress = 0xC0A80114;   // 192.168.1.20
    r.gateway = 0xC0A80101;     // 192.168.1.1
    r.subnetMask = 0xFFFFFF00;  // 255.255.255.0
    // The capability word below has no bit for type 7, so this address must stay out of the
    // request unless a case adds the bit.
    r.trapAddress = 0xC0A80109; // 192.168.1.9
    r.dhcpState = kStateOn;
    r.initialWait = 30;
    // Type n has bit n - 1: 0x339 sets bits 0, 3, 4, 5, 8 and 9 for types 1, 4, 5, 6, 9 and 10,
    // and 0x04000000 is bit 26 for type 27.
    r.capabilities[0] = 0x04000339;
    return r;
}

// A record with no capabilities except those a case adds.
DeviceRecord bareRequest(uint32_t caps) {
    DeviceRecord r = makeReplyRecord();
    r.capabilities[0] = caps;
    return r;
}

// A reply datagram: a zero header in front of the given TLV bytes.
Bytes datagram(const Bytes& tlvs) {
    // Zeros are enough for the header, since decodeTlvs takes what it needs to know from the
    // record.
    Bytes d(kHeaderSize, 0);
    d.insert(d.end(), tlvs.begin(), tlvs.end());
    return d;
}

// The interface version is put in the record before decoding because it decides whether the DHCP
// value is read as one byte or two. It is not taken from the datagram, whose header is all zeros.
DeviceRecord decode(const Bytes& tlvs, uint16_t interfaceVersion = 2) {
    DeviceRecord r = makeReplyRecord();
    r.interfaceVersion = interfaceVersion;
    Bytes d = datagram(tlvs);
    decodeTlvs(d.data(), d.size(), r);
    return r;
}

} // namespace

// ---- headers ----

TEST(Header, PlainHeaderCarriesVersionCommandAndProtocolIdOnly) {
    // The four extra bytes stay 0xEE if the header ends after its 40 bytes.
    uint8_t out[kHeaderSize + 4];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(buildPlainHeader(out, cmd::Poll, 0x12345678), 40);
    const Bytes expected = {
            0x00, 0x02,                                     // protocol version 2
            0x00, 0x00,                                     // product family 0
            0,    0,    0,    0,    0, 0,                   // switch MAC zero
            0x00, 0x00,                                     // interface version 0
            0x00, 0x05,                                     // command 5: poll
            0x00, 0x00,                                     // result 0
            0x12, 0x34, 0x56, 0x78,                         // protocol identifier
            0,    0,    0,    0,    0, 0,                   // sender MAC: filled by the senders
            0x00, 0x00,                                     // set sequence number 0
            0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, // reserved
    };
    EXPECT_EQ(Bytes(out, out + kHeaderSize), expected);
    EXPECT_EQ(out[kHeaderSize], 0xEE); // nothing written past the header
}

// Checks that each field of RequestHeader lands at its own offset. The values differ from one
// another, so two swapped fields would show.
TEST(Header, SetRequestHeaderCarriesMacFamilyVersionAndSequence) {
    RequestHeader h;
    h.productFamily = 1;
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    std::memcpy(h.switchMac, mac, 6);
    h.interfaceVersion = 4;
    h.command = cmd::SetMonitored;
    h.protocolId = 0x01945AE0;
    h.sequence = 0xBEEF;
    uint8_t out[kHeaderSize];
    ASSERT_EQ(writeRequestHeader(out, h), 40);
    const Bytes expected = {
            0x00, 0x02,                                           // protocol version 2
            0x00, 0x01,                                           // product family 1 (DHCP refresh)
            0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e,                   // switch MAC
            0x00, 0x04,                                           // interface version 4
            0x00, 0x07,                                           // command 7: set (unicast)
            0x00, 0x00,                                           // result 0
            0x01, 0x94, 0x5A, 0xE0,                               // protocol identifier
            0,    0,    0,    0,    0,    0,                      // sender MAC
            0xBE, 0xEF,                                           // set sequence number
            0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, // reserved
    };
    EXPECT_EQ(Bytes(out, out + kHeaderSize), expected);
}

TEST(Header, ReplyHeaderReadsFieldsAndLowFourResultBits) {
    const Bytes d = {
            0x00, 0x02,                         // protocol version
            0x00, 0x01,                         // product family
            0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, // switch MAC
            0x00, 0x04,                         // interface version
            0x00, 0x0F,                         // command 15
            0xFF, 0xF2,                         // result word: code 2 in the low bits
            0xCA, 0xFE, 0xBA, 0xBE,             // protocol identifier
            1,    2,    3,    4,    5,    6,    // sender MAC, not read
            0x12, 0x34,                         // sequence
            0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, // reserved
    };
    // The result word is 0xFFF2, and only its low four bits count: 0xFFF2 & 0xF = 2. The twelve
    // high bits are set so that a missing mask would fail the check.
    ReplyHeader h = readReplyHeader(d.data(), d.size());
    EXPECT_EQ(h.protocolVersion, 2);
    EXPECT_EQ(h.productFamily, 1);
    EXPECT_EQ(Bytes(h.switchMac, h.switchMac + 6), Bytes(d.begin() + 4, d.begin() + 10));
    EXPECT_EQ(h.interfaceVersion, 4);
    EXPECT_EQ(h.command, 15);
    EXPECT_EQ(h.resultCode, 2);
    EXPECT_EQ(h.protocolId, 0xCAFEBABEu);
    EXPECT_EQ(h.sequence, 0x1234);

    // Written back by the reply writer, the same fields come out.
    uint8_t again[kHeaderSize];
    // The two readings are compared, not the bytes: the high result bits and the sender MAC were
    // dropped by the first reading, so they cannot come back.
    writeReplyHeader(again, h);
    ReplyHeader h2 = readReplyHeader(again, sizeof again);
    EXPECT_EQ(std::memcmp(&h, &h2, sizeof h), 0);
}

TEST(Header, ShortDatagramReadsAsZeroPadded) {
    // The 13 bytes end after the first half of the command. The interface version at offset 10 is
    // whole and is read; everything from the cut on counts as zero.
    const Bytes d = {0x00, 0x02, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 0x00, 0x02, 0x00}; // cut in command
    ReplyHeader h = readReplyHeader(d.data(), d.size());
    EXPECT_EQ(h.interfaceVersion, 2);
    EXPECT_EQ(h.command, 0);
    EXPECT_EQ(h.protocolId, 0u);
    // A null pointer with size 0 is allowed and reads as a header of zeros.
    ReplyHeader empty = readReplyHeader(nullptr, 0);
    EXPECT_EQ(empty.protocolVersion, 0);
}

// ---- set request encoder ----

struct EncodeCase {
    // Also becomes the end of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Changes the record from settingsRequest() before it is encoded. The cases assign
    // capabilities[0] outright, so the types of that record are replaced and not added to.
    std::function<void(DeviceRecord&)> setup;
    int dhcpChange, lldpChange, snmpChange;
    Bytes expected;
};

class EncodeRequest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeRequest, WritesGoldenBytes) {
    const EncodeCase& c = GetParam();
    // Each case starts from a new record, so nothing a setup changes reaches another case.
    DeviceRecord r = settingsRequest();
    c.setup(r);
    EXPECT_EQ(encode(r, c.dhcpChange, c.lldpChange, c.snmpChange), c.expected);
}

// The expected bytes also fix the order of the types, which is not numeric: the password (9)
// leads, and the mask (5) comes after gateway (6) and trap address (7). Entries that come out
// empty are as important as the others, since they show which values hold a type back although its
// capability bit is set.
INSTANTIATE_TEST_SUITE_P(
        Cases, EncodeRequest,
        ::testing::Values(
                EncodeCase{"CapabilityWordSelectsTypesInOrder",
                           [](DeviceRecord&) {},
                           0,
                           0,
                           0,
                           {
                                   0x00, 0x09, 0x00, 0x08, 'p',  'w',  '1',  '2', // 9 password
                                   0x00, 0x01, 0x00, 0x0A, 'G',  'S',  '-',  '1',  '0',
                                   '8',                                            // 1 product name
                                   0x00, 0x04, 0x00, 0x08, 0xC0, 0xA8, 0x01, 0x14, // 4 IP
                                   0x00, 0x06, 0x00, 0x08, 0xC0, 0xA8, 0x01, 0x01, // 6 gateway
                                   0x00, 0x05, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0x00, // 5 mask
                                   0x00, 0x0A, 0x00, 0x06, 0x00, 0x01, // 10 DHCP u16 = state
                                   0x00, 0x1B, 0x00, 0x08, 0x00, 0x00, 0x00, 0x1E, // 27 wait 30
                           }},
                EncodeCase{"DhcpOnZeroesAddressesButKeepsTrap",
                           [](DeviceRecord& r) {
                               r.capabilities[0] = cap::IpAddress | cap::Gateway |
                                                   cap::TrapAddress | cap::SubnetMask | cap::Dhcp;
                           },
                           kChangeOn,
                           0,
                           0,
                           {
                                   0x00, 0x04, 0x00, 0x08, 0,    0,    0,    0, // 4 IP zero
                                   0x00, 0x06, 0x00, 0x08, 0,    0,    0,    0, // 6 gateway zero
                                   0x00, 0x07, 0x00, 0x08, 0xC0, 0xA8, 0x01,
                                   0x09, // 7 trap address kept
                                   0x00, 0x05, 0x00, 0x08, 0,    0,    0,    0, // 5 mask zero
                                   0x00, 0x0A, 0x00, 0x06, 0x00, 0x01,          // 10 DHCP = state 1
                           }},
                EncodeCase{"DhcpOffSendsOneByteForInterfaceVersionOne",
                           [](DeviceRecord& r) {
                               // The record still says DHCP is on, from settingsRequest(), but the
                               // change to off decides and 0 is sent. With interface version 1 the
                               // value is a single byte, so the length is 4 + 1 = 5; the next case
                               // has version 0 and gets two bytes and length 6.
                               r.capabilities[0] = cap::Dhcp;
                               r.interfaceVersion = 1;
                           },
                           kChangeOff,
                           0,
                           0,
                           {0x00, 0x0A, 0x00, 0x05, 0x00}}, // 10 DHCP, length 5, byte 0
                EncodeCase{"DhcpOffIsU16ForInterfaceVersionZero",
                           [](DeviceRecord& r) { r.capabilities[0] = cap::Dhcp; },
                           kChangeOff,
                           0,
                           0,
                           {0x00, 0x0A, 0x00, 0x06, 0x00, 0x00}}, // 10 DHCP u16 0
                EncodeCase{"DhcpNotReportedOrUnknownChangeSendsNothing",
                           [](DeviceRecord& r) {
                               // The capability bit is set and a change is asked for, so the
                               // unreported state alone keeps the type out.
                               r.capabilities[0] = cap::Dhcp;
                               r.dhcpState = kStateNotReported;
                           },
                           kChangeOn,
                           0,
                           0,
                           {}},
                EncodeCase{"SystemKeyFollowsLldpOnEvenWhenEmpty",
                           [](DeviceRecord& r) {
                               // Setting LLDP to on brings the system key with it. An empty key is
                               // still sent, as a bare header of length 4.
                               r.capabilities[0] = cap::Lldp | cap::SystemKey;
                               r.lldpState = kStateOn;
                           },
                           0,
                           kChangeOn,
                           0,
                           {
                                   0x00, 0x18, 0x00, 0x06, 0x00, 0x01, // 24 LLDP on
                                   0x00, 0x19, 0x00, 0x04,             // 25 empty system key
                           }},
                EncodeCase{"LldpOffSendsZeroAndNoKey",
                           [](DeviceRecord& r) {
                               // The key is filled and its bit is set, yet it stays out: it goes
                               // along only when LLDP is switched on.
                               r.capabilities[0] = cap::Lldp | cap::SystemKey;
                               r.lldpState = kStateOff;
                               setText(r.systemKey, "key");
                           },
                           0,
                           kChangeOff,
                           0,
                           {0x00, 0x18, 0x00, 0x06, 0x00, 0x00}}, // 24 LLDP 0
                EncodeCase{"LldpAndSnmpUnchangedSendNothing",
                           [](DeviceRecord& r) {
                               // Without a change nothing is sent, whatever the states are. DHCP
                               // differs: the first case also passes no change, and its state is
                               // sent all the same.
                               r.capabilities[0] = cap::Lldp | cap::Snmp;
                               r.lldpState = kStateOn;
                               r.snmpState = kStateOff;
                           },
                           0,
                           0,
                           0,
                           {}},
                EncodeCase{"SnmpOnSendsState",
                           [](DeviceRecord& r) {
                               r.capabilities[0] = cap::Snmp;
                               r.snmpState = kStateOn;
                           },
                           0,
                           0,
                           kChangeOn,
                           {0x00, 0x1A, 0x00, 0x06, 0x00, 0x01}}, // 26 SNMP on
                EncodeCase{"GroupIntervalMinusOneIsNeverSent",
                           [](DeviceRecord& r) {
                               // The value -1 is what a record holds when the switch gave no
                               // interval, so it must not reach the wire as 0xFFFFFFFF.
                               r.capabilities[0] = cap::GroupInterval;
                               r.groupInterval = -1;
                           },
                           0,
                           0,
                           0,
                           {}},
                EncodeCase{"GroupIntervalZeroIsSentAsU32",
                           [](DeviceRecord& r) {
                               // Zero is a real interval. The encoder has to compare with -1 and
                               // not just test for a nonzero value.
                               r.capabilities[0] = cap::GroupInterval;
                               r.groupInterval = 0;
                           },
                           0,
                           0,
                           0,
                           {0x00, 0x16, 0x00, 0x08, 0, 0, 0, 0}}, // 22 group interval 0
                EncodeCase{"StringsNameAndLocationAndWaits",
                           [](DeviceRecord& r) {
                               // Empty strings are not treated alike: the location goes out as a
                               // bare header, which clears nothing by being left out, while an
                               // empty new password is not sent at all.
                               r.capabilities[0] = cap::SystemName | cap::Location |
                                                   cap::TotalWait | cap::NewPassword;
                               setText(r.systemName, "core");
                               // 0xFFFF has its top bit set as a 16-bit value; it must go out as
                               // 00 00 FF FF, without that bit spreading into the upper half.
                               r.totalWait = 0xFFFF;
                           },
                           0,
                           0,
                           0,
                           {
                                   0x00, 0x02, 0x00, 0x08, 'c', 'o', 'r', 'e', // 2 system name
                                   0x00, 0x03, 0x00, 0x04,                     // 3 empty location
                                   // 8 absent: the new password is empty
                                   0x00, 0x1C, 0x00, 0x08, 0x00, 0x00, 0xFF, 0xFF, // 28 wait
                           }}),
        [](const ::testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

TEST(EncodeRequestLimits, TooSmallBufferFailsAndFullFieldsAreSentWhole) {
    DeviceRecord r = settingsRequest();
    uint8_t buf[16];
    // The password takes 8 of the 16 bytes and the product name needs 10 more, so the second type
    // no longer fits. The result is -1 and not the count of what was written before.
    EXPECT_EQ(encodeRequest(buf, sizeof buf, r, 0, 0, 0), -1);

    r = bareRequest(cap::ProductName);
    setText(r.productName, std::string(40, 'n')); // a field filled completely
    Bytes out = encode(r, 0);
    ASSERT_EQ(out.size(), 44u);
    // 40 characters and the header make 44, which fits in the low byte of the length, at offset 3.
    EXPECT_EQ(out[3], 44);
}

TEST(EncodePasswordChange, SendsOnlyPasswordThenNewPassword) {
    DeviceRecord r = settingsRequest();
    // The bit is added to the others, so the record still allows the product name and addresses.
    // The password request must leave them out even so.
    r.capabilities[0] |= cap::NewPassword;
    setText(r.password, "old");
    setText(r.newPassword, "new1");
    uint8_t buf[64];
    int n = encodePasswordChange(buf, sizeof buf, r);
    const Bytes expected = {
            0x00, 0x09, 0x00, 0x07, 'o', 'l', 'd',      // 9 password
            0x00, 0x08, 0x00, 0x08, 'n', 'e', 'w', '1', // 8 new password
    };
    ASSERT_EQ(n, static_cast<int>(expected.size()));
    EXPECT_EQ(Bytes(buf, buf + n), expected);

    setText(r.newPassword, "");
    // 4 bytes of header and the three letters of "old" make 7.
    EXPECT_EQ(encodePasswordChange(buf, sizeof buf, r), 7); // TLV 9 alone
    r.capabilities[0] = 0;
    // With neither bit set the body is empty. That is 0, a success, and not the -1 of a failure.
    EXPECT_EQ(encodePasswordChange(buf, sizeof buf, r), 0);
}

TEST(TriggerTlv, CarriesPasswordWithoutTerminator) {
    uint8_t buf[16];
    // Four header bytes and five letters make 9, so a buffer of 8 fails by a single byte.
    ASSERT_EQ(writeTriggerTlv(buf, sizeof buf, "admin"), 9);
    EXPECT_EQ(Bytes(buf, buf + 9), (Bytes{0x00, 0x09, 0x00, 0x09, 'a', 'd', 'm', 'i', 'n'}));
    EXPECT_EQ(writeTriggerTlv(buf, 8, "admin"), -1);
}

// ---- decoder ----

TEST(DecodeTlvs, FullReplyFillsEveryField) {
    // Here the types come in rising order, not in the order the encoder uses; decoding must not
    // depend on either. The types without a place in the record, such as 8, are stepped over by
    // their length.
    const Bytes tlvs = {
            0x00, 0x01, 0x00, 0x0A, 'G',  'S',  '-',  '1',  '0', '8', // 1 product name
            0x00, 0x02, 0x00, 0x08, 'c',  'o',  'r',  'e',            // 2 system name
            0x00, 0x03, 0x00, 0x07, 'l',  'a',  'b',                  // 3 location
            0x00, 0x04, 0x00, 0x08, 0x0A, 0x00, 0x00, 0x05,           // 4 IP 10.0.0.5
            0x00, 0x05, 0x00, 0x08, 0xFF, 0xFF, 0x00, 0x00,           // 5 mask 255.255.0.0
            0x00, 0x06, 0x00, 0x08, 0x0A, 0x00, 0x00, 0x01,           // 6 gateway 10.0.0.1
            0x00, 0x07, 0x00, 0x08, 0x0A, 0x00, 0x00, 0x09,           // 7 trap 10.0.0.9
            0x00, 0x08, 0x00, 0x06, 'x',  'y',                        // 8 skipped
            0x00, 0x09, 0x00, 0x06, 'p',  'w',                        // 9 password
            0x00, 0x0A, 0x00, 0x06, 0x00, 0x01,                       // 10 DHCP on (u16)
            0x00, 0x0B, 0x00, 0x09, '1',  '.',  '0',  '.',  '3',      // 11 firmware version
            0x00, 0x15, 0x00, 0x06, 0x12, 0x34,                       // 21 raw value
            0x00, 0x16, 0x00, 0x08, 0x00, 0x00, 0x01, 0x2C,           // 22 interval 300
            0x00, 0x18, 0x00, 0x06, 0x00, 0x00,                       // 24 LLDP off
            0x00, 0x19, 0x00, 0x07, 'k',  'e',  'y',                  // 25 system key
            0x00, 0x1A, 0x00, 0x06, 0x00, 0x01,                       // 26 SNMP on
            0x00, 0x1B, 0x00, 0x08, 0x00, 0x01, 0x00, 0x3C,           // 27 low 16 bits: 60
            0x00, 0x1C, 0x00, 0x08, 0x00, 0x00, 0x00, 0xB4,           // 28 total wait 180
            0x00, 0x81, 0x00, 0x14,                                   // 129 capability words
            0x04, 0x00, 0x03, 0x39, 0,    0,    0,    1,    0,   0,   0, 2, 0xFF, 0xFF, 0xFF, 0xFF,
    };
    DeviceRecord r = decode(tlvs);
    EXPECT_EQ(fieldText(r.productName), "GS-108");
    EXPECT_EQ(fieldText(r.systemName), "core");
    EXPECT_EQ(fieldText(r.location), "lab");
    EXPECT_EQ(r.ipAddress, 0x0A000005u);
    // The decoder fills the dotted text together with the number, so the two must agree.
    EXPECT_EQ(fieldText(r.ipText), "10.0.0.5");
    EXPECT_EQ(r.subnetMask, 0xFFFF0000u);
    EXPECT_EQ(fieldText(r.maskText), "255.255.0.0");
    EXPECT_EQ(fieldText(r.gatewayText), "10.0.0.1");
    EXPECT_EQ(r.trapAddress, 0x0A000009u);
    EXPECT_EQ(fieldText(r.trapText), "10.0.0.9");
    EXPECT_EQ(fieldText(r.newPassword), ""); // replies never fill it
    EXPECT_EQ(fieldText(r.password), "pw");
    EXPECT_EQ(r.dhcpState, 1);
    EXPECT_EQ(fieldText(r.firmwareVersion), "1.0.3");
    const uint8_t raw[2] = {0x12, 0x34};
    // The two bytes are compared in memory, as they came. A comparison as a number would depend on
    // the byte order of the host.
    EXPECT_EQ(std::memcmp(&r.type21Value, raw, 2), 0); // in wire order
    EXPECT_EQ(r.groupInterval, 300);
    EXPECT_EQ(r.lldpState, 0);
    EXPECT_EQ(fieldText(r.systemKey), "key");
    EXPECT_EQ(r.snmpState, 1);
    EXPECT_EQ(r.initialWait, 60);
    EXPECT_EQ(r.totalWait, 180);
    EXPECT_EQ(r.capabilities[0], 0x04000339u);
    EXPECT_EQ(r.capabilities[1], 1u);
    EXPECT_EQ(r.capabilities[2], 2u);
    // The last of the four words, all ones, shows that the top bit survives and that the words are
    // stored in wire order.
    EXPECT_EQ(r.capabilities[3], 0xFFFFFFFFu);
}

TEST(DecodeTlvs, NoTlvsLeavesStartingState) {
    DeviceRecord before = makeReplyRecord();
    DeviceRecord r = before;
    // The header is filled with 0xAB to show that none of its bytes is taken for a TLV.
    Bytes d(kHeaderSize, 0xAB);
    decodeTlvs(d.data(), d.size(), r);
    // A size below the header has to end the call at once: 12 - 40 in an unsigned type would be a
    // huge count of bytes left.
    decodeTlvs(d.data(), 12, r);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

TEST(DecodeTlvs, DhcpSizeFollowsTargetInterfaceVersion) {
    const Bytes v1 = {
            0x00, 0x0A, 0x00, 0x05, 0x01,       // 10 DHCP, one byte: on
            0x00, 0x18, 0x00, 0x06, 0x00, 0x01, // 24 LLDP on, right behind it
    };
    // With version 1 the DHCP entry takes five bytes. Reading two bytes of value would take the
    // first byte of the LLDP entry and put every later type one byte off.
    DeviceRecord r = decode(v1, 1);
    EXPECT_EQ(r.dhcpState, 1);
    EXPECT_EQ(r.lldpState, 1);

    const Bytes v2 = {
            0x00, 0x0A, 0x00, 0x05, 0x00, 0x01, // 10 DHCP u16, length field ignored
            0x00, 0x1A, 0x00, 0x06, 0x00, 0x00, // 26 SNMP off
    };
    // With version 2 the value is 00 01 and the step is six bytes, although the length field says
    // 5. A step of 5 would start the next type at 01 00, and SNMP would be missed.
    r = decode(v2, 2);
    EXPECT_EQ(r.dhcpState, 1);
    EXPECT_EQ(r.snmpState, 0);
}

TEST(DecodeTlvs, ProductNameLosesTrailingBlanksButKeepsFirstCharacter) {
    // Stripping stops at the first character, so three blanks leave one blank and not an empty
    // name. Blanks in front or inside stay.
    const struct {
        std::string wire;
        std::string expected;
    } cases[] = {
            {"abc   ", "abc"}, {"   ", " "}, {"a b ", "a b"}, {"", ""}, {" x", " x"},
    };
    for (const auto& c : cases) {
        Bytes tlvs = {0x00, 0x01, 0x00, static_cast<uint8_t>(c.wire.size() + 4)};
        tlvs.insert(tlvs.end(), c.wire.begin(), c.wire.end());
        DeviceRecord r = decode(tlvs);
        EXPECT_EQ(fieldText(r.productName), c.expected) << '"' << c.wire << '"';
        // the stripped blanks are zeroed, not just hidden behind a terminator
        for (size_t i = c.expected.size(); i < sizeof r.productName; ++i) {
            EXPECT_EQ(r.productName[i], 0);
        }
    }
}

TEST(DecodeTlvs, GroupIntervalTakesTwoOrFourByteValuesOnly) {
    // Only values of two or four bytes are stored: 0x0078 is 120 and 0x000004B0 is 1200. Other
    // sizes leave the starting value of -1.
    const struct {
        Bytes value;
        int32_t expected;
    } cases[] = {
            {{0x00, 0x78}, 120},
            {{0x00, 0x00, 0x04, 0xB0}, 1200},
            {{0x00, 0x01, 0x00}, -1}, // stepped over by its length
            {{}, -1},
    };
    for (const auto& c : cases) {
        Bytes tlvs = {0x00, 0x16, 0x00, static_cast<uint8_t>(c.value.size() + 4)};
        tlvs.insert(tlvs.end(), c.value.begin(), c.value.end());
        // This entry is found only if the decoder stepped by the interval's own length, for
        // example 3 + 4 = 7 bytes for the three-byte value.
        const Bytes next = {0x00, 0x18, 0x00, 0x06, 0x00, 0x01}; // 24 LLDP on
        tlvs.insert(tlvs.end(), next.begin(), next.end());
        DeviceRecord r = decode(tlvs);
        EXPECT_EQ(r.groupInterval, c.expected) << c.value.size() << "-byte value";
        EXPECT_EQ(r.lldpState, 1) << c.value.size() << "-byte value";
    }
}

TEST(DecodeTlvs, AddressAdvancesByEightWhateverItsLengthSays) {
    // Going by the length fields would lose data: 32 is more than the 22 bytes there are, and 2 is
    // below the four-byte header. Addresses have a fixed size, so the decoder steps 4 + 4 bytes
    // and reaches the firmware version.
    const Bytes tlvs = {
            0x00, 0x04, 0x00, 0x20, 0xC0, 0xA8, 0x00, 0x02, // 4 IP, length field says 32
            0x00, 0x05, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x00, // 5 mask, length field says 2
            0x00, 0x0B, 0x00, 0x06, '2',  '1',              // 11 firmware version
    };
    DeviceRecord r = decode(tlvs);
    EXPECT_EQ(fieldText(r.ipText), "192.168.0.2");
    EXPECT_EQ(fieldText(r.maskText), "255.255.255.0");
    EXPECT_EQ(fieldText(r.firmwareVersion), "21");
}

TEST(DecodeTlvs, OverlongStringsAreCutToTheirField) {
    const struct {
        uint16_t type;
        std::function<std::string_view(const DeviceRecord&)> field;
        // The size of the field in the record with its final zero, so at most width - 1 characters
        // are kept.
        size_t width;
    } cases[] = {
            {1, [](const DeviceRecord& r) { return fieldText(r.productName); }, 41},
            {2, [](const DeviceRecord& r) { return fieldText(r.systemName); }, 21},
            {3, [](const DeviceRecord& r) { return fieldText(r.location); }, 21},
            {9, [](const DeviceRecord& r) { return fieldText(r.password); }, 21},
            {11, [](const DeviceRecord& r) { return fieldText(r.firmwareVersion); }, 12},
            {25, [](const DeviceRecord& r) { return fieldText(r.systemKey); }, 21},
    };
    for (const auto& c : cases) {
        const std::string text(200, 'z');
        // The length of 204 is 200 characters and the header. The text is cut for the record, but
        // the step must still be the full 204, or the SNMP entry behind it would not be found.
        Bytes tlvs = {0x00, static_cast<uint8_t>(c.type), 0x00, 204};
        tlvs.insert(tlvs.end(), text.begin(), text.end());
        tlvs.insert(tlvs.end(), {0x00, 0x1A, 0x00, 0x06, 0x00, 0x00}); // 26 SNMP off
        DeviceRecord r = decode(tlvs);
        EXPECT_EQ(c.field(r), std::string(c.width - 1, 'z')) << "type " << c.type;
        EXPECT_EQ(r.snmpState, 0) << "type " << c.type;
        // exactly the field: the neighbours keep their zeros / starting state
        DeviceRecord expected = makeReplyRecord();
        // These two are the differences that belong there: decode() sets the version, and the
        // entry behind the text sets the SNMP state. Any other difference must come from the text.
        expected.interfaceVersion = 2;
        expected.snmpState = 0;
        const char* rb = reinterpret_cast<const char*>(&r);
        const char* eb = reinterpret_cast<const char*>(&expected);
        size_t changed = 0;
        for (size_t i = 0; i < sizeof r; ++i) {
            // Counting bytes over the whole record also catches a write into a neighbouring field.
            // The text bytes start as zero and become 'z', so a field of width 12 must give
            // exactly 11.
            changed += rb[i] != eb[i];
        }
        EXPECT_EQ(changed, c.width - 1) << "type " << c.type;
    }
}

TEST(DecodeTlvs, MalformedTlvEndsDecoding) {
    const Bytes lldpOn = {0x00, 0x18, 0x00, 0x06, 0x00, 0x01}; // decoded before the fault
    const Bytes snmpOn = {0x00, 0x1A, 0x00, 0x06, 0x00, 0x01}; // must not be reached
    const struct {
        const char* name;
        Bytes fault;
        // True adds a good SNMP entry behind the fault, to show that decoding does not pick up
        // again. It is false where the fault is a cut at the end, because added bytes would fill
        // the gap: the address 0A 00 would be completed with 00 1A and be valid. A length of 0
        // needs the check most, as stepping by it would not move at all.
        bool followed;
    } cases[] = {
            // stepping by length 2 would find a system name TLV at the next byte pair
            {"length below 4", {0x00, 0x63, 0x00, 0x02, 0x00, 0x06, 'a', 'b'}, true},
            {"length 0", {0x00, 0x01, 0x00, 0x00}, true},
            {"string past the end", {0x00, 0x02, 0x00, 0x40, 'a', 'b'}, false},
            {"unknown type past the end", {0x00, 0x63, 0x01, 0x00, 0x00}, false},
            {"address cut short", {0x00, 0x04, 0x00, 0x08, 0x0A, 0x00}, false},
            {"capabilities cut short", {0x00, 0x81, 0x00, 0x14, 0, 0, 0, 1, 0, 0, 0, 2}, false},
            {"three bytes left", {0x00, 0x18, 0x00}, false},
    };
    for (const auto& c : cases) {
        Bytes tlvs = lldpOn;
        tlvs.insert(tlvs.end(), c.fault.begin(), c.fault.end());
        if (c.followed) {
            tlvs.insert(tlvs.end(), snmpOn.begin(), snmpOn.end());
        }
        DeviceRecord r = decode(tlvs);
        // The entry before the fault must keep its effect; a malformed TLV ends decoding but does
        // not undo it.
        EXPECT_EQ(r.lldpState, 1) << c.name;
        EXPECT_EQ(r.snmpState, kStateNotReported) << c.name;
        EXPECT_EQ(r.ipAddress, 0u) << c.name;
        // The cut entry carries a first word of 1, so a 0 here shows that the words are stored all
        // together or not at all.
        EXPECT_EQ(r.capabilities[0], 0u) << c.name;
        EXPECT_EQ(r.systemName[0], 0) << c.name;
    }
}

TEST(DecodeTlvs, EncodedRequestDecodesBackToTheSameFields) {
    DeviceRecord sent = makeReplyRecord();
    // 0x03E003FF covers bits 0 to 9 and 21 to 25, which are types 1 to 10 and 22 to 26. The new
    // password is taken out because the decoder skips it in replies, so it could not come back.
    sent.capabilities[0] = 0x03E003FF & ~cap::NewPassword; // every sent type but 8
    sent.capabilities[0] |= cap::InitialWait | cap::TotalWait;
    setText(sent.password, "secret");
    setText(sent.productName, "Switch 24");
    setText(sent.systemName, "rack-3");
    setText(sent.location, "Hall B");
    setText(sent.systemKey, "k3y");
    sent.ipAddress = 0xAC100A02;
    sent.gateway = 0xAC100A01;
    sent.trapAddress = 0xAC100A63;
    sent.subnetMask = 0xFFFFF000;
    sent.dhcpState = kStateOff;
    sent.lldpState = kStateOn;
    sent.snmpState = kStateOn;
    sent.groupInterval = 600;
    sent.initialWait = 45;
    sent.totalWait = 400;

    // DHCP is passed without a change, since switching it on would send zero addresses and leave
    // nothing to compare. LLDP must be switched on, or the system key would not be sent.
    Bytes d = datagram(encode(sent, kChangeNone, kChangeOn, kChangeOn));
    // Both records keep the same starting interface version, so encoder and decoder agree on the
    // size of the DHCP value.
    DeviceRecord got = makeReplyRecord();
    decodeTlvs(d.data(), d.size(), got);

    EXPECT_EQ(fieldText(got.password), "secret");
    EXPECT_EQ(fieldText(got.productName), "Switch 24");
    EXPECT_EQ(fieldText(got.systemName), "rack-3");
    EXPECT_EQ(fieldText(got.location), "Hall B");
    EXPECT_EQ(fieldText(got.systemKey), "k3y");
    EXPECT_EQ(got.ipAddress, sent.ipAddress);
    // The text was not set in the sent record; the decoder makes it from 0xAC100A02.
    EXPECT_EQ(fieldText(got.ipText), "172.16.10.2");
    EXPECT_EQ(got.gateway, sent.gateway);
    EXPECT_EQ(got.trapAddress, sent.trapAddress);
    EXPECT_EQ(got.subnetMask, sent.subnetMask);
    EXPECT_EQ(got.dhcpState, sent.dhcpState);
    EXPECT_EQ(got.lldpState, sent.lldpState);
    EXPECT_EQ(got.snmpState, sent.snmpState);
    EXPECT_EQ(got.groupInterval, sent.groupInterval);
    EXPECT_EQ(got.initialWait, sent.initialWait);
    EXPECT_EQ(got.totalWait, sent.totalWait);
}

// ---- hexadecimal text ----

TEST(HexTextToBytes, DecodesPairsOrWritesNothing) {
    // The text is checked as a whole before the first write: "00:1a" and the rest begin with a
    // good pair, yet no byte may change. Fourteen digits make seven bytes, one more than the
    // buffer holds, and fail in the same way.
    const struct {
        const char* text;
        int result;
        Bytes written; // the rest of the 6-byte buffer keeps 0xEE
    } cases[] = {
            {"001a2bff045c", 0, {0x00, 0x1a, 0x2b, 0xff, 0x04, 0x5c}},
            {"001A2BFF045C", 0, {0x00, 0x1a, 0x2b, 0xff, 0x04, 0x5c}},
            {"abc", 0, {0xab}}, // the odd last digit is ignored
            {"", 0, {}},
            {"00:1a:2b:ff:04:5c", -1, {}},
            {"0g", -1, {}},
            {"001a2bff045c0d", -1, {}}, // more bytes than the buffer holds
    };
    for (const auto& c : cases) {
        uint8_t out[6];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(hexTextToBytes(c.text, out, sizeof out), c.result) << c.text;
        Bytes expected = c.written;
        // The part beyond the decoded bytes is filled with the same 0xEE as the buffer, so one
        // comparison checks both what was written and what was left alone.
        expected.resize(6, 0xEE);
        EXPECT_EQ(Bytes(out, out + 6), expected) << c.text;
    }
}
