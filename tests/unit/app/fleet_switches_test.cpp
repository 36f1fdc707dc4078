// The fleet by its MAC: each switch once, the Monitor List record before a
// Discovery List one of the same MAC, the switches without a MAC text last
// and named by their address.

#include "app/fleet_switches.h"

#include "app/device_table.h"
#include "base/settings.h"
#include "recording_operator.h"
#include "switch_records.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

DeviceRecord replyFrom(uint32_t ip, uint8_t macByte) {
    return test::switchRecord(ip, macByte);
}

} // namespace

TEST(FleetSwitches, EachMacOnceMonitorListFirstAndTheSilentByAddress) {
    Settings settings;
    test::RecordingOperator op;
    DeviceTable table(settings, op);
    DeviceRecord added = zeroRecord();
    added.ipAddress = 0x0A000063;
    dottedText(added.ipAddress, added.ipText);
    added.listState = Monitored;
    ASSERT_FALSE(table.addByAddress(added).has_value());
    table.applyReply(replyFrom(0x0A000005, 0x05));
    table.applyReply(replyFrom(0x0A000001, 0x01));
    table.access().slot(2).listState = Monitored;
    // The same MAC reported at .9 by a datagram from elsewhere: a Discovery
    // List row beside the Monitor List one.
    table.applyReply(replyFrom(0x0A000009, 0x01), ReplyOrigin{0x0A000077, false, false});
    ASSERT_EQ(table.rowCount(), 4);

    const std::vector<FleetSwitch> fleet = fleetSwitches(table);
    ASSERT_EQ(fleet.size(), 3u);
    EXPECT_EQ(fleet[0].mac, "020000000001");
    EXPECT_EQ(fleet[0].ip, "10.0.0.1");
    EXPECT_EQ(fleet[0].record.listState, Monitored);
    EXPECT_EQ(fleet[1].mac, "020000000005");
    EXPECT_EQ(fleet[2].mac, "");
    EXPECT_EQ(fleet[2].ip, "10.0.0.99");

    EXPECT_EQ(switchLabel(fleet[0].mac, fleet[0].ip), "020000000001 (10.0.0.1)");
    EXPECT_EQ(switchLabel(fleet[2].mac, fleet[2].ip), "10.0.0.99 (no MAC yet)");
}
