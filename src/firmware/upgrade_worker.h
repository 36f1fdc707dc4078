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

class TftpTransfer;

struct UpgradeWorkerPorts {
    ManagementLink& link;
    UpgradeView& view;
    DialogThread& thread;
    WorkerSleeper& sleeper;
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

    // One pass over all rows from the current index, on the calling thread.
    void run();

private:
    enum class Attempt { Finished, Retry, Stopped };
    Attempt runAttempt(int row, int attempt);
    bool prepareSwitch(const UpgradeTarget& target);
    // False when a stop was requested.
    bool trigger(int row, const UpgradeTarget& target);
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
