#include "firmware/campaign_plan.h"

#include <algorithm>

namespace corvane {

CampaignPlan::CampaignPlan(int rowCount, CampaignRules rules)
        : rules_(rules), rows_(static_cast<size_t>(std::max(rowCount, 0)), RowState::Waiting),
          canary_(rows_.size(), false) {}

void CampaignPlan::presetFailed(int row) {
    std::lock_guard hold(lock_);
    if (row >= 0 && static_cast<size_t>(row) < rows_.size()) {
        rows_[static_cast<size_t>(row)] = RowState::Failed;
        ++failures_;
    }
}

void CampaignPlan::presetSkipped(int row) {
    std::lock_guard hold(lock_);
    if (row >= 0 && static_cast<size_t>(row) < rows_.size()) {
        rows_[static_cast<size_t>(row)] = RowState::Skipped;
    }
}

void CampaignPlan::setAddresses(std::vector<uint32_t> addresses) {
    std::lock_guard hold(lock_);
    addresses_ = std::move(addresses);
    addresses_.resize(rows_.size(), 0);
}

bool CampaignPlan::addressBusy(size_t row) const {
    if (addresses_.empty()) {
        return false;
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (i != row && rows_[i] == RowState::Running && addresses_[i] == addresses_[row]) {
            return true;
        }
    }
    return false;
}

// The canaries are the first rows that are to be upgraded at all: a switch
// already at the expected version proves nothing, one that is not in the
// table is a failed canary.
void CampaignPlan::chooseCanaries() {
    canariesChosen_ = true;
    int left = rules_.canary;
    for (size_t i = 0; i < rows_.size() && left > 0; ++i) {
        if (rows_[i] == RowState::Skipped) {
            continue;
        }
        canary_[i] = true;
        canaryFailed_ = canaryFailed_ || rows_[i] == RowState::Failed;
        --left;
    }
}

bool CampaignPlan::brakeHeld() const {
    return canaryFailed_ || (rules_.maxFailures > 0 && failures_ >= rules_.maxFailures);
}

bool CampaignPlan::canariesUnfinished() const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (canary_[i] && (rows_[i] == RowState::Waiting || rows_[i] == RowState::Running)) {
            return true;
        }
    }
    return false;
}

NextRow CampaignPlan::next(int& row) {
    std::lock_guard hold(lock_);
    if (!canariesChosen_) {
        chooseCanaries();
    }
    if (brakeHeld()) {
        return NextRow::None;
    }
    bool waiting = false;
    for (size_t at = 0; at < rows_.size(); ++at) {
        if (rows_[at] != RowState::Waiting) {
            continue;
        }
        waiting = true;
        // The canaries come first, so every row after them waits for them.
        if (!canary_[at] && canariesUnfinished()) {
            return NextRow::Wait;
        }
        if (addressBusy(at)) {
            continue;
        }
        rows_[at] = RowState::Running;
        row = static_cast<int>(at);
        return NextRow::Start;
    }
    return waiting ? NextRow::Wait : NextRow::None;
}

void CampaignPlan::rowFinished(int row, bool ok) {
    std::lock_guard hold(lock_);
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) {
        return;
    }
    const auto at = static_cast<size_t>(row);
    rows_[at] = ok ? RowState::Ok : RowState::Failed;
    if (!ok) {
        ++failures_;
        canaryFailed_ = canaryFailed_ || canary_[at];
    }
}

std::vector<int> CampaignPlan::stoppedRows() const {
    std::lock_guard hold(lock_);
    std::vector<int> out;
    if (!brakeHeld()) {
        return out;
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i] == RowState::Waiting) {
            out.push_back(static_cast<int>(i));
        }
    }
    return out;
}

bool CampaignPlan::stopped() const {
    return !stoppedRows().empty();
}

int CampaignPlan::failures() const {
    std::lock_guard hold(lock_);
    return failures_;
}

} // namespace corvane
