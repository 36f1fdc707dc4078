#pragma once

// The record of one upgrade run, kept as it happens and written as the
// report (JSON): the image (path, size, SHA-256), per switch its identity,
// versions before and after, every attempt with its start, end, reason, the
// server's own error text and the bytes acknowledged; the run's start, end
// and outcome. The command line writes it with --report, the dialog with
// "Save report...". Nothing of it goes to the event log, whose line kinds
// are fixed.
//
// The worker writes from its thread, front ends read snapshots from theirs:
// every call takes the journal's lock.

#include "firmware/firmware_image.h"
#include "firmware/firmware_interfaces.h"
#include "firmware/upgrade_target.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct AttemptRecord {
    std::string start; // UTC, ISO 8601 with milliseconds
    std::string end;   // empty while it runs
    AttemptResult result;
};

// Texts as the switch and the utility hold them (ANSI code page); the JSON
// writer converts them.
struct SwitchRecord {
    std::string mac, ip, product, versionBefore, versionAfter;
    std::string state;  // the row's State text; empty while it has none
    std::string reason; // why a row ended without an attempt, or its last attempt's reason
    std::vector<AttemptRecord> attempts;
};

struct CampaignSettings {
    std::string expectVersion{};
    int canary = 0;
    int maxFailures = 0;
    int parallel = 1;
};

struct CampaignRecord {
    std::string imagePath;
    uint64_t imageSize = 0;
    std::string imageSha256;
    bool imageChanged = false; // the file on disk changed during the run
    CampaignSettings settings;
    std::string start, end;
    std::string outcome = "not started"; // "running", then how the run ended
    int exitCode = -1;                   // -1: none yet
    std::vector<SwitchRecord> switches;
};

class CampaignJournal : public UpgradeJournal {
public:
    using Clock = std::function<std::string()>; // the time as the record writes it

    explicit CampaignJournal(const std::vector<UpgradeTarget>& rows, Clock clock = utcNow);

    void setSettings(const CampaignSettings& settings);
    void setImage(const FirmwareImage& image);
    void noteImageChanged();
    // A row decided before the run: its State text and reason.
    void decideRow(int row, std::string_view state, std::string_view reason);
    void begin();
    void end(std::string_view outcome, int exitCode);

    void attemptBegan(int row) override;
    void attemptEnded(int row, const AttemptResult& result) override;
    void rowEnded(int row, std::string_view stateText, std::string_view versionAfter) override;

    CampaignRecord snapshot() const;
    // Counts every change, so a writer can tell whether a new report is due.
    uint64_t revision() const;

    static std::string utcNow();

private:
    SwitchRecord* rowAt(int row);

    mutable std::mutex lock_;
    Clock clock_;
    CampaignRecord record_;
    uint64_t revision_ = 0;
};

// The report: one JSON object, texts in UTF-8.
std::string campaignReportJson(const CampaignRecord& record);

// Why a row ended as it did, for its State tooltip: every failed attempt's
// reason with the server's own text, and whether the file was delivered;
// the reason of a row decided without an attempt. ANSI, lines apart; empty
// for a row that ended OK at its first attempt.
std::string rowDetails(const SwitchRecord& row);

// How a run ended that no exit code names (the window's): "ok" when every
// row is OK or already at the version, else "some failed".
std::string plainOutcome(const CampaignRecord& record);

} // namespace corvane
