#pragma once

// Which rows of an upgrade start, and when: the rows in their order, less the
// ones decided before the run (a switch not in the table has failed, one
// already at the expected version is skipped), with a campaign's two brakes:
// a canary group that must end OK before the rest start, and a number of
// failures after which nothing new starts. The dialog's run is a plan
// without brakes: every row, one after the other.
//
// Workers on several threads may ask at once; every call takes the plan's
// lock.

#include <cstdint>
#include <mutex>
#include <vector>

namespace corvane {

struct CampaignRules {
    int canary = 0;      // 0: no canary group
    int maxFailures = 0; // 0: no limit
};

enum class NextRow {
    Start, // row is the next one to upgrade
    Wait,  // rows are left, but they start only when the canaries have ended
    None,  // nothing more starts: all started, or the campaign stopped
};

class CampaignPlan {
public:
    CampaignPlan(int rowCount, CampaignRules rules);

    // Before the run: rows that never start, counted as failed or as done.
    void presetFailed(int row);
    void presetSkipped(int row);
    // Before the run: each row's address. Two rows with the same address
    // never run at once (their TFTP traffic could not be told apart); the
    // later one waits.
    void setAddresses(std::vector<uint32_t> addresses);

    NextRow next(int& row);
    void rowFinished(int row, bool ok);

    // Rows never started because a brake stopped the campaign.
    std::vector<int> stoppedRows() const;
    bool stopped() const;
    int failures() const;

private:
    enum class RowState { Waiting, Running, Ok, Failed, Skipped };
    bool brakeHeld() const;
    bool addressBusy(size_t row) const;
    bool canariesUnfinished() const;
    void chooseCanaries();

    mutable std::mutex lock_;
    CampaignRules rules_;
    std::vector<RowState> rows_;
    std::vector<bool> canary_;
    std::vector<uint32_t> addresses_; // empty: none known
    int failures_ = 0;
    bool canaryFailed_ = false;
    bool canariesChosen_ = false;
};

} // namespace corvane
