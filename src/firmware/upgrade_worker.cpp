#include "firmware/upgrade_worker.h"

#include "firmware/campaign_plan.h"
#include "firmware/tftp_transfer.h"
#include "firmware/trigger_gate.h"
#include "firmware/upgrade_rules.h"
#include "protocol/codec.h"

#include <string>

namespace corvane {

namespace {

constexpr int kPollMs = 200;
constexpr int kRearmPauseMs = 200;
constexpr int kTriggerWaitMs = 2000;
constexpr int kTriggerLookMs = 20;
// Counts the first try, so a failing switch gets two retries.
constexpr int kAttemptsPerSwitch = 3;

} // namespace

UpgradeWorker::UpgradeWorker(UpgradeSession& session, TftpTransfer& transfer,
                             UpgradeWorkerPorts ports)
        : session_(session), transfer_(transfer), ports_(ports) {}

UpgradeWorker::~UpgradeWorker() {
    // Destroying a std::thread that is still joinable would terminate the program.
    stop();
}

int UpgradeWorker::start() {
    if (thread_.joinable()) {
        if (!finished_.load()) {
            return -1;
        }
        // A finished thread stays joinable until it is joined, and assigning a new one over it
        // would terminate the program.
        thread_.join();
    }
    // An earlier stop request would otherwise still be set and end the new run at its first pause.
    ports_.sleeper.clearStop();
    // Set before the thread exists; set afterwards, it could overwrite the true of a run that
    // ended quickly.
    finished_.store(false);
    thread_ = std::thread([this] {
        run();
        finished_.store(true);
    });
    return 0;
}

void UpgradeWorker::stop() {
    // The request comes before the join, so a pause in progress ends instead of being waited out.
    // Call this from another thread, since a thread cannot join itself.
    ports_.sleeper.requestStop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void UpgradeWorker::run() {
    CampaignPlan everyRow(static_cast<int>(session_.targets().size()), {});
    if (runPlan(ports_.plan != nullptr ? *ports_.plan : everyRow)) {
        ports_.view.setUpgradeControlsEnabled(true);
    }
}

bool UpgradeWorker::runPlan(CampaignPlan& plan) {
    for (;;) {
        int row = 0;
        const NextRow next = plan.next(row);
        if (next == NextRow::None) {
            return true;
        }
        if (next == NextRow::Wait) {
            if (!ports_.sleeper.sleepFor(kPollMs)) {
                return false;
            }
            continue;
        }
        session_.currentIndex.store(row);
        bool ok = false;
        Attempt result = Attempt::Retry;
        for (int attempt = 1; result == Attempt::Retry; ++attempt) {
            result = runAttempt(row, attempt, ok);
        }
        if (result == Attempt::Stopped) {
            return false;
        }
        plan.rowFinished(row, ok);
    }
}

UpgradeWorker::Attempt UpgradeWorker::runAttempt(int row, int attempt, bool& ok) {
    const UpgradeTarget& target = session_.targets()[static_cast<size_t>(row)];
    if (!prepareSwitch(target) || !trigger(row, target) || !waitForOutcome()) {
        return Attempt::Stopped;
    }
    // A failure from outside the transfer ("Password error") may leave its
    // server waiting for blocks.
    transfer_.abandon();
    if (ports_.journal != nullptr) {
        ports_.journal->attemptEnded(row, session_.attemptResult());
    }
    if (attempt < kAttemptsPerSwitch && session_.mayRetry() && session_.retryIfFailed()) {
        return Attempt::Retry;
    }
    // Read under the status lock, written to the cells after it is let go:
    // the view marshals to the dialog's thread, which may want the lock.
    UpgradeOutcome outcome = session_.finishSwitch();
    ok = outcome.status == UpgradeStatus::Succeeded;
    updateRow(row, outcome);
    ports_.link.deleteNeighbourEntries(target.address);
    return Attempt::Finished;
}

bool UpgradeWorker::prepareSwitch(const UpgradeTarget& target) {
    uint8_t mac[6];
    macCellToBytes(fieldText(target.macText), mac);
    // A static entry lets the switch be reached before it answers address
    // resolution itself.
    ports_.link.deleteNeighbourEntries(target.address);
    ports_.link.createNeighbourEntries(target.address, mac);
    ports_.view.postRearm();
    return ports_.sleeper.sleepFor(kRearmPauseMs);
}

bool UpgradeWorker::trigger(int row, const UpgradeTarget& target) {
    // A failure that did not come through the transfer (the receive path's
    // "Password error") leaves the last attempt's timers as they were.
    stopAttemptTimers(ports_.thread);
    session_.triggerAcknowledged.store(false);
    session_.setTargetMac({});
    session_.initialWait.store(initialWaitOf(target));
    session_.totalWait.store(totalWaitOf(target));
    session_.beginAttempt();
    if (ports_.journal != nullptr) {
        ports_.journal->attemptBegan(row);
    }
    session_.stateText = "In Progress";
    transfer_.clearBytesSent();
    ports_.view.setProgressText({});
    ports_.view.setStateCell(row, session_.stateText);
    ports_.view.selectRow(row);
    session_.setTargetMac(fieldText(target.macText));
    session_.targetAddress.store(target.address);
    if (ports_.gate != nullptr && !ports_.gate->take(ports_.sleeper)) {
        return false;
    }
    const TriggerAnswer answer = sendAndAwaitTrigger(target);
    if (ports_.gate != nullptr) {
        ports_.gate->give();
    }
    if (answer != TriggerAnswer::Accepted) {
        return answer != TriggerAnswer::Stopped;
    }
    ports_.thread.startTimer(FirmwareTimer::RequestRetryTimer, kRequestRetryPeriodMs);
    if (transfer_.start() == 0) {
        session_.triggerAcknowledged.store(false);
    }
    return true;
}

// The wait for the answer ends as soon as the switch has accepted or refused
// (a wrong password fails the attempt), at the latest after 2 s.
UpgradeWorker::TriggerAnswer UpgradeWorker::sendAndAwaitTrigger(const UpgradeTarget& target) {
    if (!sendTrigger(target)) {
        session_.fail("Upgrade trigger send error");
        return TriggerAnswer::Failed;
    }
    for (int waited = 0; waited < kTriggerWaitMs; waited += kTriggerLookMs) {
        if (session_.triggerAcknowledged.load() || session_.status() == UpgradeStatus::Failed) {
            break;
        }
        if (!ports_.sleeper.sleepFor(kTriggerLookMs)) {
            return TriggerAnswer::Stopped;
        }
    }
    if (!session_.triggerAcknowledged.load()) {
        session_.failUnlessFailed("Trigger failed");
        return TriggerAnswer::Failed;
    }
    return TriggerAnswer::Accepted;
}

bool UpgradeWorker::sendTrigger(const UpgradeTarget& target) {
    uint8_t request[kDatagramMax] = {};
    int length = buildTriggerRequest(request, target, session_.password, ports_.link.protocolId(),
                                     ports_.link.setSequence());
    if (length < 0) {
        return false;
    }
    std::span<uint8_t> datagram(request, static_cast<size_t>(length));
    if (target.list == CurrentList::Monitor) {
        return ports_.link.sendUnicast(target.address, datagram, kTriggerLabel) == 0;
    }
    return ports_.link.sendBroadcast(datagram, kTriggerLabel) == 0 &&
           ports_.link.sendMulticast(datagram, kTriggerLabel) == 0;
}

bool UpgradeWorker::waitForOutcome() {
    // There is no time limit here: the loop relies on another party setting the status, as the
    // search does when its ticks run out.
    while (session_.status() == UpgradeStatus::Running) {
        if (!ports_.sleeper.sleepFor(kPollMs)) {
            return false;
        }
    }
    return true;
}

void UpgradeWorker::updateRow(int row, const UpgradeOutcome& outcome) {
    std::string version;
    if (outcome.status == UpgradeStatus::Succeeded) {
        session_.stateText = "OK";
        version = session_.reportedVersion();
        if (!version.empty()) {
            ports_.view.setRowBlack(row);
        }
        ports_.view.setVersionCell(row, version);
        ports_.view.setStateCell(row, session_.stateText);
    } else {
        session_.stateText = "FAIL--" + outcome.reason;
        ports_.view.setStateCell(row, session_.stateText);
        ports_.view.setProgressText({});
    }
    if (ports_.journal != nullptr) {
        // A failed switch that answered keeps the version it reported.
        ports_.journal->rowEnded(row, session_.stateText, session_.reportedVersion());
    }
}

} // namespace corvane
