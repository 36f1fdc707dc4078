#include "cli/campaign_output.h"

#include "cli/table_output.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

std::string shown(const std::string& ansi) {
    return printable(utf16ToUtf8(ansiToUtf16(ansi)));
}

std::string nameOf(const SwitchRecord& s) {
    return shown(s.ip.empty() ? s.mac : s.ip);
}

bool failedState(const std::string& state) {
    return state.rfind("FAIL--", 0) == 0;
}

} // namespace

void CampaignNotes::tell(const CampaignRecord& record) {
    attemptsTold_.resize(record.switches.size(), 0);
    rowTold_.resize(record.switches.size(), false);
    for (size_t i = 0; i < record.switches.size(); ++i) {
        const SwitchRecord& s = record.switches[i];
        // Every failed attempt's reason, as soon as it is known: the State
        // cell shows "In Progress" again for the next one.
        for (size_t a = attemptsTold_[i]; a < s.attempts.size(); ++a) {
            const AttemptRecord& attempt = s.attempts[a];
            if (attempt.end.empty()) {
                break;
            }
            attemptsTold_[i] = a + 1;
            if (!attempt.result.ok) {
                std::fprintf(out_, "corvane-cli: %s: attempt %zu failed: %s\n", nameOf(s).c_str(),
                             a + 1, shown(attempt.result.reason).c_str());
            }
        }
        if (s.state.empty() || rowTold_[i]) {
            continue;
        }
        rowTold_[i] = true;
        const bool delivered = !s.attempts.empty() && s.attempts.back().result.delivered;
        if (failedState(s.state) && delivered) {
            std::fprintf(out_,
                         "corvane-cli: %s: %s; the file was delivered, so it was not sent "
                         "again\n",
                         nameOf(s).c_str(), shown(s.reason).c_str());
        }
    }
    std::fflush(out_);
}

bool ReportFile::write(const CampaignJournal& journal, bool force) {
    const uint64_t revision = journal.revision();
    if (!wanted() || (!force && revision == written_)) {
        return true;
    }
    const std::string json = campaignReportJson(journal.snapshot());
    if (replaceFileAtomically(path_, json, {0644, false}) != 0) {
        if (!failureTold_) {
            std::fprintf(stderr, "corvane-cli: %s: the report cannot be written: %s\n",
                         path_.c_str(), std::strerror(errno));
            failureTold_ = true;
        }
        return false;
    }
    written_ = revision;
    return true;
}

} // namespace corvane
