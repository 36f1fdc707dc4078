// A settings request that changes the address: refused when another switch
// of either list or this computer has it, to be confirmed when it leaves the
// adapter's subnets; and the request that gives the old address back.

#include "app/address_change.h"

#include "dialogs/address_checks.h"
#include "protocol/codec.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;

namespace {

uint32_t ip(const char* dotted) {
    return parseDottedAddress(dotted);
}

DeviceRecord switchAt(const char* address, uint8_t macByte, ListState state) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = ip(address);
    dottedText(r.ipAddress, r.ipText);
    setText(r.maskText, "255.255.255.0");
    setText(r.gatewayText, "10.9.0.254");
    if (macByte != 0) {
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, macByte};
        macTextFromBytes(mac, r.macText);
    }
    r.dhcpState = kStateOff;
    r.listState = state;
    return r;
}

DeviceRecord requestFor(const char* address, const char* mask = "255.255.255.0") {
    DeviceRecord r = makeReplyRecord();
    r.dhcpState = kStateOff;
    r.ipAddress = ip(address);
    r.subnetMask = ip(mask);
    return r;
}

} // namespace

TEST(AddressChange, ChecksAfterTheDialogsOwn) {
    const std::vector<DeviceRecord> rows = {
            switchAt("10.9.0.20", 0x20, Discovered), switchAt("10.9.0.21", 0x21, NotAlive),
            switchAt("10.9.0.22", 0, NotAlive),      // added by address, never answered
            switchAt("10.9.0.23", 0x20, Discovered), // the same switch heard elsewhere
    };
    const std::vector<AdapterSubnet> eth0 = {{ip("10.9.0.1"), ip("255.255.255.0")}};
    const auto own = [](uint32_t a) { return a == ip("10.9.0.1") || a == ip("10.9.0.255"); };
    struct Case {
        const char* what;
        DeviceRecord request;
        bool changes;
        const char* refusal; // "" for none
        bool outside;
    };
    DeviceRecord dhcp = requestFor("0.0.0.0");
    dhcp.dhcpState = kStateOn;
    const Case cases[] = {
            {"the same address", requestFor("10.9.0.20"), false, "", false},
            {"DHCP on", dhcp, false, "", false},
            {"a free address in the subnet", requestFor("10.9.0.60"), true, "", false},
            {"a Not alive switch has it", requestFor("10.9.0.21"), true,
             "IP address already in use by MAC 020000000021", false},
            {"a switch without a MAC has it", requestFor("10.9.0.22"), true,
             "IP address already in use by a switch\nthat has not answered yet", false},
            {"its own other row does not count", requestFor("10.9.0.23"), true, "", false},
            {"this computer's address", requestFor("10.9.0.1"), true,
             "IP address already in use by this computer", false},
            {"the subnet's broadcast", requestFor("10.9.0.255", "255.255.0.0"), true,
             "IP address already in use by this computer", false},
            {"another subnet", requestFor("10.20.0.5"), true, "", true},
            {"a mask that leaves this computer out", requestFor("10.9.0.200", "255.255.255.128"),
             true, "", true},
            {"a wider mask: it would reach us, we not it", requestFor("10.9.1.5", "255.255.0.0"),
             true, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AddressChange change = checkAddressChange(rows, 0, c.request, eth0, own);
        EXPECT_EQ(change.changes, c.changes);
        EXPECT_EQ(change.refusal ? change.refusal->text : "", c.refusal);
        EXPECT_EQ(change.outsideSubnets, c.outside);
    }
}

TEST(AddressChange, SubnetsAreSharedBothWays) {
    const AdapterSubnet eth0{ip("10.9.0.1"), ip("255.255.255.0")};
    EXPECT_TRUE(sharesSubnet(ip("10.9.0.60"), ip("255.255.255.0"), eth0));
    EXPECT_TRUE(sharesSubnet(ip("10.9.0.60"), ip("255.255.0.0"), eth0));
    EXPECT_FALSE(sharesSubnet(ip("10.9.1.60"), ip("255.255.0.0"), eth0));      // we cannot reach it
    EXPECT_FALSE(sharesSubnet(ip("10.9.0.200"), ip("255.255.255.128"), eth0)); // it cannot reach us
}

TEST(AddressChange, TheRevertGivesTheOldAddressBackByBroadcast) {
    const DeviceRecord before = switchAt("10.9.0.20", 0x20, Monitored);
    const DeviceSettingForm opened = openDeviceSetting(before, 0, CurrentList::Monitor);
    DeviceSettingForm sent = opened;
    sent.ipAddress.value = ip("10.20.0.5");
    sent.gateway.value = ip("10.20.0.254");
    sent.password.text = u"admin";
    const SetOutcome revert = buildRevertRequest(sent, before, 0x4356414e);
    ASSERT_FALSE(revert.refusal.has_value()) << revert.refusal->text;
    EXPECT_EQ(revert.request.route, SendRoute::BroadcastThenMulticast);
    EXPECT_EQ(revert.request.command, cmd::SetDiscovered);
    EXPECT_EQ(revert.request.record.ipAddress, ip("10.9.0.20"));
    EXPECT_EQ(revert.request.record.gateway, ip("10.9.0.254"));
    EXPECT_EQ(revert.request.pendingMac, "020000000020");

    // Old values that would not pass (no gateway reported): the sent ones.
    DeviceRecord silentGateway = before;
    setText(silentGateway.gatewayText, "");
    sent.gateway.value = ip("10.9.0.254");
    const SetOutcome kept = buildRevertRequest(sent, silentGateway, 0x4356414e);
    ASSERT_FALSE(kept.refusal.has_value());
    EXPECT_EQ(kept.request.record.ipAddress, ip("10.9.0.20"));
    EXPECT_EQ(kept.request.record.gateway, ip("10.9.0.254"));

    SetOutcome resequenced = revert;
    setRequestSequence(resequenced.request, 0x1234);
    EXPECT_EQ(readReplyHeader(resequenced.request.datagram.data(), resequenced.request.length)
                      .sequence,
              0x1234);
}
