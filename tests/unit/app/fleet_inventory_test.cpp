// The inventory from a switch's record, what a discovery saw, and the diff
// of two inventories: added, missing, and per switch each field from -> to.

#include "app/fleet_inventory.h"

#include "app/device_table.h"
#include "base/settings.h"
#include "protocol/switch_fields.h"
#include "recording_operator.h"
#include "switch_records.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

DeviceRecord switchAt(uint32_t ip, uint8_t macByte) {
    DeviceRecord r = test::switchRecord(ip, macByte);
    setText(r.maskText, "255.255.255.0");
    r.interfaceVersion = 2;
    return r;
}

} // namespace

TEST(FleetInventory, FieldsInTheFormSetTakesThem) {
    DeviceRecord r = switchAt(0x0A09002B, 0x43);
    r.dhcpState = kStateOff;
    r.lldpState = kStateOn;
    r.groupInterval = 120;
    setText(r.productName, "CS-2208G");
    const InventoryFields fields = inventoryFieldsOf(r);
    EXPECT_EQ(fields.at("ip"), "10.9.0.43");
    EXPECT_EQ(fields.at("mask"), "255.255.255.0");
    EXPECT_EQ(fields.at("dhcp"), "off");
    EXPECT_EQ(fields.at("lldp"), "on");
    EXPECT_EQ(fields.at("snmp"), ""); // not reported
    EXPECT_EQ(fields.at("group-interval"), "120");
    EXPECT_EQ(fields.at("name"), "sw-67");
    EXPECT_EQ(fields.at("product"), "CS-2208G");
    EXPECT_EQ(fields.at("interface-version"), "2");
    EXPECT_FALSE(fields.contains("system-key")); // a secret stays out of every file
    EXPECT_EQ(fields.size(), 13u);
}

TEST(FleetInventory, WhatTheRoundHeardAndTheSilentByAddress) {
    Settings settings;
    test::RecordingOperator op;
    DeviceTable table(settings, op);
    table.applyReply(switchAt(0x0A000005, 0x05)); // heard before the round
    DeviceRecord added = zeroRecord();
    added.ipAddress = 0x0A000063;
    dottedText(added.ipAddress, added.ipText);
    added.listState = Monitored;
    ASSERT_FALSE(table.addByAddress(added).has_value());
    table.beginDiscoveryRound();
    table.applyReply(switchAt(0x0A000001, 0x01));
    table.endDiscoveryRound();
    const Inventory inventory = inventoryOf(table);
    ASSERT_EQ(inventory.byMac.size(), 1u);
    EXPECT_EQ(inventory.byMac.begin()->first, "020000000001");
    EXPECT_EQ(inventory.withoutMac,
              (std::map<std::string, InventoryFields>{{"10.0.0.99", {{"ip", "10.0.0.99"}}}}));
}

TEST(FleetInventory, TheDiffNamesAddedMissingAndChangedFields) {
    using Fields = InventoryFields;
    const Fields a{{"ip", "10.0.0.1"}, {"name", "a"}};
    struct Case {
        const char* what;
        Inventory baseline, now;
        std::vector<InventorySwitch> added, missing;
        std::vector<InventoryDiff::Changed> changed;
    };
    const Case cases[] = {
            {"the same", {{{"m1", a}}, {}}, {{{"m1", a}}, {}}, {}, {}, {}},
            {"renamed and moved",
             {{{"m1", a}}, {}},
             {{{"m1", {{"ip", "10.0.0.9"}, {"name", "b"}}}}, {}},
             {},
             {},
             {{{"m1", "10.0.0.9"}, {{"ip", "10.0.0.1", "10.0.0.9"}, {"name", "a", "b"}}}}},
            {"one gone, one new",
             {{{"m1", a}}, {}},
             {{{"m2", {{"ip", "10.0.0.2"}}}}, {}},
             {{"m2", "10.0.0.2"}},
             {{"m1", "10.0.0.1"}},
             {}},
            {"a key one side lacks changes from or to nothing",
             {{{"m1", a}}, {}},
             {{{"m1", {{"ip", "10.0.0.1"}}}}, {}},
             {},
             {},
             {{{"m1", "10.0.0.1"}, {{"name", "a", ""}}}}},
            {"a switch added by address that answered since",
             {{}, {{"10.0.0.7", {{"ip", "10.0.0.7"}}}}},
             {{{"m7", {{"ip", "10.0.0.7"}}}}, {}},
             {{"m7", "10.0.0.7"}},
             {},
             {}},
            {"one added by address is gone",
             {{}, {{"10.0.0.7", {{"ip", "10.0.0.7"}}}}},
             {},
             {},
             {{"", "10.0.0.7"}},
             {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InventoryDiff diff = diffInventories(c.baseline, c.now);
        EXPECT_EQ(diff.added, c.added);
        EXPECT_EQ(diff.missing, c.missing);
        EXPECT_EQ(diff.changed, c.changed);
        EXPECT_EQ(diff.empty(), c.added.empty() && c.missing.empty() && c.changed.empty());
    }
}
