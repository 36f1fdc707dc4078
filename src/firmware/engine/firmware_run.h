#pragma once

// One firmware upgrade over the engine, without any widget: the session of
// a queue of switches, the firmware thread with its timers, TFTP
// notifications and pauses, the TFTP transfer, the reboot wait and search,
// and the worker. The upgrade dialog drives one; so can a command-line front
// end or a test, with any view on the engine's thread.
//
// A run may upgrade several switches at once: each lane has a session,
// thread, transfer, search and worker of its own (so one switch's pauses and
// waits hold up no other), while the lanes share the TFTP sockets (a network
// thread reads them and hands each datagram to the lane of its sender), the
// plan of the rows, the journal and one trigger at a time. With one lane
// (the dialog) the transfer reads its own datagrams, as it always has.
//
// Everything here is created and called on the engine's (GUI) thread.

#include "firmware/firmware_interfaces.h"
#include "firmware/upgrade_target.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace corvane {

class CampaignJournal;
class CampaignPlan;
class FirmwareHost;
class FirmwareThread;
class LaneView;
class TftpTransfer;
class UpgradeSearch;
class UpgradeSession;

class FirmwareRun {
public:
    // view is called on the thread of viewContext (the engine's thread), by
    // queued calls when the workers or the firmware threads write. lanes > 1
    // needs rows, the view of each row's progress, beside view.
    FirmwareRun(FirmwareHost& host, std::vector<UpgradeTarget> targets, UpgradeView& view,
                QObject& viewContext, int lanes = 1, RowProgressView* rows = nullptr);
    ~FirmwareRun();
    FirmwareRun(const FirmwareRun&) = delete;
    FirmwareRun& operator=(const FirmwareRun&) = delete;

    // The dialog has opened: replies now reach this run, the pending
    // operation is 3 and the current command 6, the transfer state is that
    // of a new dialog and the TFTP notifications are armed.
    void open();
    // Upgrade: the checks of the path field (ANSI) and the password, each
    // refusal shown to the operator; then the workers walk the rows. 0, or -1
    // after a refusal (the caller enables Browse and Upgrade again) or while
    // a worker still runs.
    int upgrade(std::string_view pathField, std::u16string_view passwordField,
                std::string& rememberedPath);
    // After a refused upgrade(): what is wrong with the firmware file (empty
    // for the other refusals), for the status line and standard error.
    const std::string& refusalReason() const { return refusalReason_; }
    // A campaign's settings, before upgrade(): the plan that decides which
    // rows start (it must outlive the run; null: every row in turn) and the
    // version a switch must report to count as OK (ANSI; empty: any).
    void setPlan(CampaignPlan* plan);
    void setExpectVersion(std::string_view version);
    // The record of the run: every attempt and row, the image once Upgrade
    // has read it.
    CampaignJournal& journal();

    // Cancel and Close: stops the workers without waiting for their switches,
    // ends the transfers under way, removes every row's neighbour entry,
    // stops the timers and the threads, and detaches from the host. Waits
    // for every thread; idempotent.
    void end();

    bool workerRunning() const;
    bool ended() const { return ended_; }
    int lanes() const { return static_cast<int>(lanes_.size()); }
    // The first lane's parts (the only ones of a dialog's run).
    UpgradeSession& session();
    TftpTransfer& transfer();
    UpgradeSearch& search();

private:
    struct Shared;
    struct Lane;
    void routeDatagrams();
    void shareRun();

    FirmwareHost& host_;
    std::vector<UpgradeTarget> targets_;
    std::vector<std::unique_ptr<FirmwareThread>> threads_; // the lanes', then the network's
    std::unique_ptr<Shared> shared_;
    std::vector<std::unique_ptr<LaneView>> laneViews_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    CampaignPlan* plan_ = nullptr;
    std::unique_ptr<CampaignPlan> everyRow_; // the plan when none is set
    std::string refusalReason_;
    bool opened_ = false;
    bool ended_ = false;
};

} // namespace corvane
