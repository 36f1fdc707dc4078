#pragma once

// The UpgradeWorker walks the dialog's rows on a thread of its own: per
// switch up to three attempts of trigger, transfer and search, waiting for
// each outcome by polling the status every 200 ms. It never holds the status
// lock while it waits or calls out, and a stop request ends every pause at
// once, so Cancel never waits for a switch to finish.

#include "firmware/firmware_interfaces.h"
#include "firmware/upgrade_session.h"

#include <atomic>
#include <thread>

namespace corvane {

class CampaignPlan;
class TftpTransfer;
class TriggerGate;

struct UpgradeWorkerPorts {
    ManagementLink& link;
    UpgradeView& view;
    DialogThread& thread;
    WorkerSleeper& sleeper;
    // Which rows start; null: every row, one after the other, as the dialog
    // runs them.
    CampaignPlan* plan = nullptr;
    // Told of every attempt and row; may be null.
    UpgradeJournal* journal = nullptr;
    // Shared by the workers of a parallel run, so that one trigger goes out
    // at a time; null for one worker.
    TriggerGate* gate = nullptr;
};

class UpgradeWorker {
public:
    UpgradeWorker(UpgradeSession& session, TftpTransfer& transfer, UpgradeWorkerPorts ports);
    ~UpgradeWorker();
    UpgradeWorker(const UpgradeWorker&) = delete;
    UpgradeWorker& operator=(const UpgradeWorker&) = delete;

    // Runs run() on the worker's thread; -1 when one is still running.
    int start();
    // Asks the thread to stop and waits for it; the session is consistent and
    // the status lock free afterwards. Safe to call when none runs.
    void stop();
    bool finished() const { return finished_.load(); }
    // The plan of the next run(); only while none runs.
    void setPlan(CampaignPlan* plan) { ports_.plan = plan; }

    // One pass over the rows the plan starts, on the calling thread.
    void run();

private:
    enum class Attempt { Finished, Retry, Stopped };
    // Walks the plan; false when a stop was requested.
    bool runPlan(CampaignPlan& plan);
    Attempt runAttempt(int row, int attempt, bool& ok);
    bool prepareSwitch(const UpgradeTarget& target);
    // False when a stop was requested.
    bool trigger(int row, const UpgradeTarget& target);
    enum class TriggerAnswer { Accepted, Failed, Stopped };
    TriggerAnswer sendAndAwaitTrigger(const UpgradeTarget& target);
    bool sendTrigger(const UpgradeTarget& target);
    bool waitForOutcome();
    void updateRow(int row, const UpgradeOutcome& outcome);

    UpgradeSession& session_;
    TftpTransfer& transfer_;
    UpgradeWorkerPorts ports_;
    std::thread thread_;
    std::atomic<bool> finished_{true};
};

} // namespace corvane
