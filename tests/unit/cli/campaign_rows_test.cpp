// The rows of a campaign: targets in the order given, each switch once, the
// ones missing from the table failed and the ones at the version skipped.

#include "app/device_table.h"
#include "base/settings.h"
#include "cli/campaign_rows.h"
#include "cli/cli_session.h"
#include "recording_operator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane;

namespace {

struct Fixture {
    Settings settings;
    test::RecordingOperator op;
    DeviceTable table{settings, op};

    explicit Fixture(const std::vector<const char*>& versions) {
        for (size_t i = 0; i < versions.size(); ++i) {
            const int n = static_cast<int>(i);
            DeviceRecord r = makeReplyRecord();
            r.ipAddress = 0xC0A80000u + static_cast<uint32_t>(n + 10);
            dottedText(r.ipAddress, r.ipText);
            const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<uint8_t>(n)};
            macTextFromBytes(mac, r.macText);
            r.listState = Discovered;
            setText(r.firmwareVersion, versions[i]);
            auto access = table.access();
            access.slot(n) = r;
            access.refreshRow(n);
        }
    }
};

TEST(CampaignRowsTest, EveryTargetOnceMissingOnesFailedDoneOnesSkipped) {
    Fixture f({"1.00.00", "9.99.99", "1.00.00"});
    CampaignRows rows;
    ASSERT_EQ(resolveCampaignRows(f.table,
                                  {"192.168.0.10", "00:11:22:33:44:00", "192.168.0.99",
                                   "192.168.0.99", "001122334401", "00-11-22-33-44-7f",
                                   "192.168.0.12"},
                                  "9.99.99", rows),
              kExitOk);
    std::vector<std::string> names;
    for (const UpgradeTarget& t : rows.rows) {
        names.push_back(std::string(fieldText(t.addressText)) + "/" +
                        std::string(fieldText(t.macText)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"192.168.0.10/001122334400", "192.168.0.99/",
                                               "192.168.0.11/001122334401", "/00112233447f",
                                               "192.168.0.12/001122334402"}));
    EXPECT_EQ(rows.upgradeRows, (std::vector<int>{0, 4}));
    ASSERT_EQ(rows.toUpgrade.size(), 2u);
    EXPECT_EQ(rows.toUpgrade[1].mac, "001122334402");
    ASSERT_EQ(rows.decided.size(), 3u);
    EXPECT_EQ((std::vector<int>{rows.decided[0].row, rows.decided[1].row, rows.decided[2].row}),
              (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(rows.decided[0].state, "FAIL--Device not found");
    EXPECT_EQ(rows.decided[0].reason, "not in the table after discovery");
    EXPECT_TRUE(rows.decided[0].failed);
    EXPECT_EQ(rows.decided[1].state, "Skipped--already 9.99.99");
    EXPECT_FALSE(rows.decided[1].failed);

    // Without an expected version nothing is skipped.
    CampaignRows all;
    ASSERT_EQ(resolveCampaignRows(f.table, {"192.168.0.11"}, "", all), kExitOk);
    EXPECT_EQ(all.upgradeRows, std::vector<int>{0});
}

TEST(CampaignRowsTest, ATextThatNamesNoAddressIsAUsageError) {
    Fixture f({"1.00.00"});
    CampaignRows rows;
    EXPECT_EQ(resolveCampaignRows(f.table, {"192.168.0.10", "switch-7"}, "", rows), kExitUsage);
}

} // namespace
