#pragma once

// The state one upgrade dialog shares between its own thread, the
// UpgradeWorker and the main window's receive path. The status and the
// failure reason live under the status lock; the flags the receive path sets
// are atomics; the texts it compares and writes (target MAC, reported
// version) have a small lock of their own. No method holds a lock while it
// calls out, so the status lock is always free between calls.

#include "firmware/firmware_image.h"
#include "firmware/firmware_interfaces.h"
#include "firmware/upgrade_target.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class UpgradeStatus : int {
    Failed = 0,
    Succeeded = 1,
    Running = 2,
};

// What a finished switch left behind, read once under the status lock.
struct UpgradeOutcome {
    UpgradeStatus status = UpgradeStatus::Running;
    std::string reason;
    bool delivered = false; // the switch took the whole file
};

class UpgradeSession {
public:
    // At most kMaxUpgradeTargets targets are kept.
    explicit UpgradeSession(std::vector<UpgradeTarget> targets);

    const std::vector<UpgradeTarget>& targets() const { return targets_; }
    // The target at the current index, or nullptr past the last row.
    const UpgradeTarget* currentTarget() const;

    UpgradeStatus status() const;
    void setStatus(UpgradeStatus status);
    std::string failureReason() const;
    void setFailureReason(std::string_view reason);
    // Reason and Failed together.
    void fail(std::string_view reason);
    // Failed with the reason unless the attempt has already failed: an
    // earlier reason of this attempt ("Password error") stays.
    void failUnlessFailed(std::string_view reason);
    // Failed back to Running for another attempt; false if not Failed.
    bool retryIfFailed();
    // Another attempt can do no harm and may help: only silence and failed
    // sends are worth one. A switch that took the whole file is never sent it
    // again (it may be flashing it), and an explicit refusal (a TFTP error, a
    // wrong password) would only repeat.
    bool mayRetry() const { return !delivered.load() && !refused.load(); }
    // The start of an attempt: nothing delivered, refused or acknowledged yet.
    void beginAttempt();
    // The server's error datagram: its text is the reason, and it ends the
    // switch's attempts.
    void failByServer(std::string_view text);
    std::string serverError() const;
    // The attempt as it ended, read together under the status lock.
    AttemptResult attemptResult() const;
    // Reads the outcome, advances the current index, counts the row done and
    // sets the status back to Running, in one hold of the status lock.
    UpgradeOutcome finishSwitch();

    // Receive-path hooks; each only acts for the current switch's MAC text.
    void noteTriggerReply(std::string_view macText);
    void noteSearchReply(std::string_view macText, std::string_view version);
    // Result code 2 or 4 while the firmware upgrade is the current command.
    void noteRejected(int resultCode);
    // The switch refused the trigger ("Password error", "Parameters error"):
    // the attempt fails and, since the answer would repeat, the switch's
    // attempts end.
    void rejectAttempt(std::string_view reason);

    std::string targetMac() const;
    void setTargetMac(std::string_view macText);
    std::string reportedVersion() const;

    std::atomic<bool> triggerAcknowledged{false};
    std::atomic<bool> found{false};
    std::atomic<bool> delivered{false}; // the final block was acknowledged (or left unanswered)
    std::atomic<bool> refused{false};   // the switch said no in a way that would repeat
    std::atomic<uint32_t> bytesAcknowledged{0};
    std::atomic<uint32_t> targetAddress{0};
    std::atomic<int> initialWait{kDefaultInitialWait};
    std::atomic<int> totalWait{kDefaultTotalWait};
    std::atomic<int> currentIndex{0};
    std::atomic<int> rowCount{0};
    std::atomic<int> rowsRemaining{0};

    // Set before the worker starts and only read while it runs.
    std::string password;     // 1 to 20 bytes, ANSI code page
    std::string firmwarePath; // the file system's bytes (UTF-8); ANSI only on the wire
    // The file as read at Upgrade: what every switch of the run is sent.
    std::shared_ptr<const FirmwareImage> image;
    std::string stateText; // last text of the current row's State cell
    // Not empty: a switch is OK only when its search answer reports this
    // version (ANSI code page), as a campaign asks.
    std::string expectVersion;

private:
    std::vector<UpgradeTarget> targets_;
    mutable std::mutex statusLock_;
    UpgradeStatus status_ = UpgradeStatus::Running;
    std::string failureReason_;
    std::string serverError_;
    mutable std::mutex matchLock_;
    std::string targetMac_;
    std::string reportedVersion_;
};

} // namespace corvane
