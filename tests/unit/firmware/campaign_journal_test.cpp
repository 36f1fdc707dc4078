#include "firmware/campaign_journal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

namespace corvane {
namespace {

using nlohmann::json;

UpgradeTarget row(const char* ip, const char* mac, const char* product, const char* version) {
    UpgradeTarget t;
    setText(t.addressText, ip);
    setText(t.macText, mac);
    setText(t.productName, product);
    setText(t.firmwareVersion, version);
    return t;
}

class CampaignJournalTest : public ::testing::Test {
protected:
    // The clock says "t1", "t2", ... so that every stamp can be told apart.
    CampaignJournal journal_{{row("10.0.0.2", "00c0f2000001", "CS-2208G", "1.00.00"),
                              row("10.0.0.3", "00c0f2000002", "CS-\xe9", "1.00.00"),
                              row("10.0.0.4", "", "", "")},
                             [this] { return "t" + std::to_string(++tick_); }};
    int tick_ = 0;
};

TEST_F(CampaignJournalTest, TheReportHoldsTheImageEveryAttemptAndTheOutcome) {
    FirmwareImage image;
    image.path = "/fw/image.hex";
    image.bytes = "abc";
    image.sha256 = sha256Hex(image.data());
    journal_.setImage(image);
    journal_.setSettings({.expectVersion = "9.99.99", .canary = 1, .maxFailures = 2});
    journal_.decideRow(2, "FAIL--Device not found", "not in the table after discovery");
    journal_.begin();                                                                  // t1
    journal_.attemptBegan(0);                                                          // t2
    journal_.attemptEnded(0, {.ok = false, .reason = "Trigger failed"});               // t3
    journal_.attemptBegan(0);                                                          // t4
    journal_.attemptEnded(0, {.ok = true, .bytesAcknowledged = 3, .delivered = true}); // t5
    journal_.rowEnded(0, "OK", "9.99.99");
    journal_.attemptBegan(1); // t6
    journal_.attemptEnded(1, {.reason = "Disk full or allocation exceeded",
                              .serverError = "Disk full or allocation exceeded",
                              .bytesAcknowledged = 1024}); // t7
    journal_.rowEnded(1, "FAIL--Disk full or allocation exceeded", "");
    journal_.noteImageChanged();
    const uint64_t before = journal_.revision();
    journal_.end("some failed", 1); // t8
    EXPECT_GT(journal_.revision(), before);

    const json j = json::parse(campaignReportJson(journal_.snapshot()));
    EXPECT_EQ(j["image"], json::parse(R"({"path": "/fw/image.hex", "size": 3,
        "sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "changedOnDiskDuringRun": true})"));
    EXPECT_EQ(j["campaign"], json::parse(R"({"start": "t1", "end": "t8", "outcome": "some failed",
        "exitCode": 1, "expectVersion": "9.99.99", "canary": 1, "maxFailures": 2,
        "parallel": 1})"));
    ASSERT_EQ(j["switches"].size(), 3u);
    EXPECT_EQ(j["switches"][0], json::parse(R"({"row": 1, "mac": "00c0f2000001",
        "ip": "10.0.0.2", "product": "CS-2208G", "versionBefore": "1.00.00",
        "versionAfter": "9.99.99", "state": "OK", "reason": "", "fileDelivered": true,
        "attempts": [
          {"start": "t2", "end": "t3", "outcome": "failed", "reason": "Trigger failed",
           "serverError": null, "bytesAcknowledged": 0, "fileDelivered": false},
          {"start": "t4", "end": "t5", "outcome": "ok", "reason": "", "serverError": null,
           "bytesAcknowledged": 3, "fileDelivered": true}]})"));
    // Texts of switches are in the ANSI code page; the report is UTF-8.
    EXPECT_EQ(j["switches"][1]["product"], "CS-é");
    EXPECT_EQ(j["switches"][1]["attempts"][0]["serverError"], "Disk full or allocation exceeded");
    EXPECT_EQ(j["switches"][1]["versionAfter"], nullptr);
    EXPECT_EQ(j["switches"][2]["state"], "FAIL--Device not found");
    EXPECT_EQ(j["switches"][2]["reason"], "not in the table after discovery");
    EXPECT_TRUE(j["switches"][2]["attempts"].empty());
}

// A stop signal ends the run in the middle of an attempt: the attempt keeps
// the moment and the way it was cut.
TEST_F(CampaignJournalTest, AnAttemptCutShortByTheEndIsClosed) {
    journal_.begin();
    journal_.attemptBegan(1);
    journal_.end("interrupted", 130);
    const json j = json::parse(campaignReportJson(journal_.snapshot()));
    EXPECT_EQ(j["switches"][1]["attempts"][0]["end"], j["campaign"]["end"]);
    EXPECT_EQ(j["switches"][1]["attempts"][0]["reason"], "interrupted");
    EXPECT_EQ(j["campaign"]["exitCode"], 130);
}

// The State tooltip of a row: each failed attempt with the server's own
// words where they differ from the reason, and a delivered file.
TEST(RowDetailsTest, SayWhyARowEndedAsItDid) {
    SwitchRecord s;
    s.state = "FAIL--Time out";
    s.attempts = {{"t1", "t2", {.reason = "Trigger failed"}},
                  {"t3", "t4", {.reason = "illegal firmware", .serverError = "No space"}},
                  {"t5", "t6", {.reason = "Time out", .delivered = true}}};
    EXPECT_EQ(rowDetails(s), "Attempt 1 failed: Trigger failed\n"
                             "Attempt 2 failed: illegal firmware (the server: No space)\n"
                             "Attempt 3 failed: Time out\n"
                             "The file was delivered, so it was not sent again.");
    SwitchRecord decided;
    decided.state = "FAIL--Device not found";
    decided.reason = "not in the table after discovery";
    EXPECT_EQ(rowDetails(decided), "not in the table after discovery");
    SwitchRecord ok;
    ok.state = "OK";
    ok.attempts = {{"t1", "t2", {.ok = true, .delivered = true}}};
    EXPECT_EQ(rowDetails(ok), "");
    CampaignRecord record;
    record.switches = {ok, decided};
    EXPECT_EQ(plainOutcome(record), "some failed");
    record.switches[1].state = "Skipped--already 9.99.99";
    EXPECT_EQ(plainOutcome(record), "ok");
}

TEST(CampaignJournalClockTest, UtcStampsCarryMilliseconds) {
    EXPECT_TRUE(std::regex_match(CampaignJournal::utcNow(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
}

} // namespace
} // namespace corvane
