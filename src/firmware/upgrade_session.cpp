#include "firmware/upgrade_session.h"

#include <utility>

namespace corvane {

UpgradeSession::UpgradeSession(std::vector<UpgradeTarget> targets) : targets_(std::move(targets)) {
    if (targets_.size() > static_cast<size_t>(kMaxUpgradeTargets)) {
        targets_.resize(kMaxUpgradeTargets);
    }
}

const UpgradeTarget* UpgradeSession::currentTarget() const {
    int i = currentIndex.load();
    if (i < 0 || static_cast<size_t>(i) >= targets_.size()) {
        return nullptr;
    }
    // The pointer stays valid as long as the session, since the list is not changed after
    // construction.
    return &targets_[static_cast<size_t>(i)];
}

UpgradeStatus UpgradeSession::status() const {
    std::lock_guard hold(statusLock_);
    return status_;
}

void UpgradeSession::setStatus(UpgradeStatus status) {
    std::lock_guard hold(statusLock_);
    status_ = status;
}

std::string UpgradeSession::failureReason() const {
    std::lock_guard hold(statusLock_);
    return failureReason_;
}

void UpgradeSession::setFailureReason(std::string_view reason) {
    std::lock_guard hold(statusLock_);
    failureReason_ = reason;
}

void UpgradeSession::fail(std::string_view reason) {
    std::lock_guard hold(statusLock_);
    failureReason_ = reason;
    status_ = UpgradeStatus::Failed;
}

void UpgradeSession::failUnlessFailed(std::string_view reason) {
    std::lock_guard hold(statusLock_);
    // A rejection can arrive while the worker still waits for the trigger reply; its text is more
    // exact than the worker's "Trigger failed" and must survive it.
    if (status_ != UpgradeStatus::Failed) {
        failureReason_ = reason;
        status_ = UpgradeStatus::Failed;
    }
}

bool UpgradeSession::retryIfFailed() {
    std::lock_guard hold(statusLock_);
    if (status_ != UpgradeStatus::Failed) {
        return false;
    }
    // The reason is left in place, so a later success can still carry the text of an earlier
    // failed attempt; read it only when the status is Failed.
    status_ = UpgradeStatus::Running;
    return true;
}

void UpgradeSession::beginAttempt() {
    {
        std::lock_guard hold(statusLock_);
        status_ = UpgradeStatus::Running;
        serverError_.clear();
        delivered.store(false);
        refused.store(false);
        bytesAcknowledged.store(0);
    }
    std::lock_guard hold(matchLock_);
    reportedVersion_.clear(); // what an earlier switch reported
}

void UpgradeSession::failByServer(std::string_view text) {
    std::lock_guard hold(statusLock_);
    serverError_ = text;
    // A server that gives no text still refused: the old reason then.
    failureReason_ = text.empty() ? std::string_view("illegal firmware") : text;
    status_ = UpgradeStatus::Failed;
    refused.store(true);
}

std::string UpgradeSession::serverError() const {
    std::lock_guard hold(statusLock_);
    return serverError_;
}

AttemptResult UpgradeSession::attemptResult() const {
    std::lock_guard hold(statusLock_);
    AttemptResult r;
    r.ok = status_ == UpgradeStatus::Succeeded;
    r.reason = r.ok ? std::string() : failureReason_;
    r.serverError = serverError_;
    r.bytesAcknowledged = bytesAcknowledged.load();
    r.delivered = delivered.load();
    return r;
}

UpgradeOutcome UpgradeSession::finishSwitch() {
    std::lock_guard hold(statusLock_);
    UpgradeOutcome outcome{status_, failureReason_, delivered.load()};
    currentIndex.fetch_add(1);
    rowsRemaining.fetch_sub(1);
    status_ = UpgradeStatus::Running;
    return outcome;
}

void UpgradeSession::noteTriggerReply(std::string_view macText) {
    std::lock_guard hold(matchLock_);
    // The target MAC is blank while the worker prepares an attempt; without the empty check a
    // reply with an empty MAC text would match it. The comparison is exact, so case and separators
    // must agree.
    if (!targetMac_.empty() && macText == targetMac_) {
        triggerAcknowledged.store(true);
    }
}

void UpgradeSession::noteSearchReply(std::string_view macText, std::string_view version) {
    std::lock_guard hold(matchLock_);
    if (!targetMac_.empty() && macText == targetMac_) {
        found.store(true);
        reportedVersion_ = version;
    }
}

void UpgradeSession::noteRejected(int resultCode) {
    if (resultCode == 2) {
        rejectAttempt("Password error");
    } else if (resultCode == 4) {
        rejectAttempt("Parameters error");
    }
}

void UpgradeSession::rejectAttempt(std::string_view reason) {
    refused.store(true);
    fail(reason);
}

std::string UpgradeSession::targetMac() const {
    std::lock_guard hold(matchLock_);
    return targetMac_;
}

void UpgradeSession::setTargetMac(std::string_view macText) {
    std::lock_guard hold(matchLock_);
    targetMac_ = macText;
}

std::string UpgradeSession::reportedVersion() const {
    std::lock_guard hold(matchLock_);
    return reportedVersion_;
}

} // namespace corvane
