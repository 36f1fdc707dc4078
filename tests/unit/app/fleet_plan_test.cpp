// The plan of apply for one switch: the fields the file gives that differ
// from what the switch reports, compared as values of their kind.

#include "app/fleet_plan.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(FleetPlan, OnlyWhatDiffersAsAValueOfItsKind) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = 0x0A09002B;
    dottedText(r.ipAddress, r.ipText);
    setText(r.maskText, "255.255.255.0");
    setText(r.systemName, "sw-43");
    r.groupInterval = 120;
    r.dhcpState = kStateOff;
    struct Case {
        const char* what;
        InventoryFields wanted;
        std::vector<FieldChange> changes;
    };
    const Case cases[] = {
            {"all as reported",
             {{"ip", "10.9.0.43"}, {"name", "sw-43"}, {"dhcp", "off"}, {"group-interval", "120"}},
             {}},
            {"a number with leading zeros is the same", {{"group-interval", "0120"}}, {}},
            {"reported-only fields are no part of a plan",
             {{"product", "other"}, {"firmware", "9"}, {"interface-version", "4"}},
             {}},
            {"in the table's order",
             {{"mask", "255.255.0.0"}, {"name", "core-1"}, {"lldp", "on"}},
             {{"name", "sw-43", "core-1"},
              {"mask", "255.255.255.0", "255.255.0.0"},
              {"lldp", "", "on"}}},
            {"a system key the switch does not report always differs",
             {{"system-key", "k"}},
             {{"system-key", "", "k"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fleetChanges(c.wanted, r), c.changes);
    }
}
