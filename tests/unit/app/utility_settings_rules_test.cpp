/*
 * Tests what accepting the utility settings does with a refresh choice and a group report
 * interval. Each fixture test gets a folder with a define.ecf, calls accept() and looks at the
 * values the two sinks received, the file and the messages. The refresh period is delivered before
 * the interval is checked, so a refused interval still changes the period but reaches neither the
 * report sink nor the file.
 */
#include "app/settings_file.h"
#include "app/utility_settings_rules.h"
#include "base/settings.h"
#include "recording_operator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

using namespace corvane;

namespace {

// Starts with the interval 300, which no accepted interval below repeats, so a file left unwritten
// cannot pass for an updated one.
const std::string kPlain = "protocol_id=4356414e\r\n"
                           "base_port=be46\r\n"
                           "multicast_ip=239.192.100.200\r\n"
                           "multicast_timer_flag=1\r\n"
                           "strlen_multi_timer=3\r\n"
                           "multicast_timer=300\r\n"
                           "display_mode=0\r\n"
                           "allowproducte=1\r\n"
                           "product_filter=1";

class UtilitySettingsRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name in the path keeps the tests of this fixture from sharing a define.ecf.
        folder_ = std::filesystem::temp_directory_path() /
                  ("corvane_usr_" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / kEcfFileName, std::ios::binary) << buildEcfFile(kPlain);
        original_ = fileBytes();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string fileBytes() const {
        std::ifstream in(folder_ / kEcfFileName, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    Settings reread() {
        Settings s;
        // ASSERT_EQ would not compile here: it returns without a value, and this function has to
        // return Settings.
        EXPECT_EQ(readSettings(folder_.string(), s, op_), 0);
        return s;
    }
    int accept(std::string_view refresh, std::string_view interval) {
        return acceptUtilitySettings(refresh, interval, folder_.string(), op_, sinks_);
    }

    std::filesystem::path folder_;
    std::string original_;
    test::RecordingOperator op_;
    // Empty means that the sink was not called, which differs from a call with 0.
    std::optional<int> period_;
    std::optional<std::pair<bool, int>> report_;
    UtilitySettingsSinks sinks_{[this](int s) { period_ = s; },
                                [this](bool on, int v) {
                                    report_ = {on, v};
                                }};
};

TEST(UtilitySettingsChoices, TextsAndPeriodsBothWays) {
    const std::pair<const char*, int> table[] = {
            {"15s", 15}, {"30s", 30}, {"1m", 60}, {"2m", 120}, {"5m", 300}};
    // Has to stop the test on a mismatch, because the loop indexes pollChoices() up to the size of
    // the table.
    ASSERT_EQ(pollChoices().size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        EXPECT_STREQ(pollChoices()[i].text, table[i].first);
        EXPECT_EQ(pollPeriodForText(table[i].first), table[i].second);
        EXPECT_EQ(pollChoiceIndex(table[i].second), static_cast<int>(i));
    }
    EXPECT_EQ(pollChoiceIndex(20), -1); // a period no entry shows: no selection
    EXPECT_EQ(pollPeriodForText(""), -1);
    EXPECT_EQ(pollPeriodForText("5M"), -1);
}

TEST_F(UtilitySettingsRulesTest, AcceptedIntervalsReachMemoryAndDefineEcf) {
    struct Case {
        const char* interval;
        bool enabled;
        int value;
    };
    // The file is not reset between cases, so each rewrite starts from the result of the one
    // before: the value shrinks from three digits to 0, then grows to three and four. An empty
    // interval counts as 0 and turns the report off.
    for (const Case& c : {Case{"0", false, 0}, Case{"", false, 0}, Case{"120", true, 120},
                          Case{"1225", true, 1225}}) {
        report_.reset();
        EXPECT_EQ(accept("30s", c.interval), 0) << c.interval;
        EXPECT_EQ(report_, std::make_pair(c.enabled, c.value)) << c.interval;
        const Settings s = reread();
        EXPECT_EQ(s.reportFlag, c.enabled ? 1 : 0) << c.interval;
        EXPECT_EQ(s.reportInterval, c.value) << c.interval;
        EXPECT_EQ(s.basePort, 0xBE46) << c.interval; // the rest of the file untouched
    }
    EXPECT_TRUE(op_.messages().empty());
    EXPECT_EQ(period_, 30);
}

TEST_F(UtilitySettingsRulesTest, RefusalsKeepTheFileButNotThePollPeriod) {
    struct Case {
        const char* interval;
        const char* message;
    };
    // 119 and 1226 lie just outside the range 120 to 1225. A blank or a minus sign counts as a
    // non-digit, so nothing is trimmed. The twenty nines do not fit into 64 bits and must still
    // give the range message, not wrap round to some accepted number.
    for (const Case& c :
         {Case{"119", kGroupIntervalRangeText}, Case{"1226", kGroupIntervalRangeText},
          Case{"1", kGroupIntervalRangeText}, Case{"12a", kGroupIntervalDigitsText},
          Case{" 120", kGroupIntervalDigitsText}, Case{"-1", kGroupIntervalDigitsText},
          Case{"99999999999999999999", kGroupIntervalRangeText}}) {
        op_.clear();
        period_.reset();
        EXPECT_EQ(accept("5m", c.interval), -1) << c.interval;
        // The poll period is taken before the checks and holds although OK refused.
        EXPECT_EQ(period_, 300) << c.interval;
        EXPECT_FALSE(report_.has_value()) << c.interval;
        EXPECT_EQ(op_.messages(), (std::vector<test::ShownMessage>{{c.message, "Error", 80}}))
                << c.interval;
        EXPECT_EQ(fileBytes(), original_) << c.interval;
    }
}

TEST_F(UtilitySettingsRulesTest, UnknownRefreshTextLeavesThePollPeriodAlone) {
    // pollPeriodForText gives -1 for the empty text. That value must not reach the sink, and the
    // interval is accepted all the same.
    EXPECT_EQ(accept("", "120"), 0);
    EXPECT_FALSE(period_.has_value());
}

TEST_F(UtilitySettingsRulesTest, UnwritableDefineEcfStillSetsMemory) {
    std::filesystem::remove(folder_ / kEcfFileName);
    // A file that cannot be written does not refuse the input: the result is 0 and the report sink
    // gets its values, while the failure shows only as a message.
    EXPECT_EQ(accept("1m", "600"), 0);
    EXPECT_EQ(report_, std::make_pair(true, 600));
    EXPECT_FALSE(op_.messages().empty()); // the settings file's own message
}

} // namespace
