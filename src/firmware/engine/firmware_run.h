#pragma once

// One firmware upgrade over the engine, without any widget: the session of
// a queue of switches, the firmware thread with its timers, TFTP
// notifications and pauses, the TFTP transfer, the reboot wait and search,
// and the worker. The upgrade dialog drives one; so can a command-line front
// end or a test, with any view on the engine's thread.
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
class TftpTransfer;
class UpgradeSearch;
class UpgradeSession;
class UpgradeWorker;

class FirmwareRun {
public:
    // view is called on the thread of viewContext (the engine's thread), by
    // queued calls when the worker or the firmware thread writes.
    FirmwareRun(FirmwareHost& host, std::vector<UpgradeTarget> targets, UpgradeView& view,
                QObject& viewContext);
    ~FirmwareRun();
    FirmwareRun(const FirmwareRun&) = delete;
    FirmwareRun& operator=(const FirmwareRun&) = delete;

    // The dialog has opened: replies now reach this run, the pending
    // operation is 3 and the current command 6, the transfer state is that
    // of a new dialog and the TFTP notifications are armed.
    void open();
    // Upgrade: the checks of the path field (ANSI) and the password, each
    // refusal shown to the operator; then the worker walks the rows. 0, or -1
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

    // Cancel and Close: stops the worker without waiting for its switch,
    // removes every row's neighbour entry, stops the timers and the thread,
    // and detaches from the host. Waits for both threads; idempotent.
    void end();

    bool workerRunning() const;
    bool ended() const { return ended_; }
    UpgradeSession& session() { return *session_; }
    TftpTransfer& transfer() { return *transfer_; }
    UpgradeSearch& search() { return *search_; }

private:
    struct Parts;

    FirmwareHost& host_;
    std::unique_ptr<UpgradeSession> session_;
    std::unique_ptr<Parts> parts_;
    TftpTransfer* transfer_ = nullptr;
    UpgradeSearch* search_ = nullptr;
    UpgradeWorker* worker_ = nullptr;
    std::string refusalReason_;
    bool opened_ = false;
    bool ended_ = false;
};

} // namespace corvane
