#pragma once

// What corvane-cli upgrade says while a campaign runs, besides its progress
// lines and table: on standard error why an attempt failed and that another
// follows, and for a switch that took its file but did not come back that
// the file was delivered (so it is not sent again); and the --report file,
// rewritten atomically whenever the run's record has changed, so that a run
// killed outright still leaves the report of what it had done.

#include "firmware/campaign_journal.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

class CampaignNotes {
public:
    explicit CampaignNotes(std::FILE* out) : out_(out) {}
    // Says what is new in record since the last call.
    void tell(const CampaignRecord& record);

private:
    std::FILE* out_;
    std::vector<size_t> attemptsTold_;
    std::vector<bool> rowTold_;
};

class ReportFile {
public:
    explicit ReportFile(std::string path) : path_(std::move(path)) {}
    bool wanted() const { return !path_.empty(); }
    // Writes the journal's record when it changed since the last write (or
    // always, with force). False after a message when it cannot be written.
    bool write(const CampaignJournal& journal, bool force = false);

private:
    std::string path_;
    uint64_t written_ = UINT64_MAX;
    bool failureTold_ = false;
};

} // namespace corvane
