#include "firmware/engine/firmware_run.h"

#include "firmware/campaign_journal.h"
#include "firmware/engine/firmware_hooks.h"
#include "firmware/engine/firmware_host.h"
#include "firmware/engine/firmware_link.h"
#include "firmware/engine/firmware_operator.h"
#include "firmware/engine/firmware_tftp_network.h"
#include "firmware/engine/firmware_thread.h"
#include "firmware/engine/firmware_view_proxy.h"
#include "firmware/firmware_event_log.h"
#include "firmware/stoppable_sleeper.h"
#include "firmware/tftp_transfer.h"
#include "firmware/upgrade_rules.h"
#include "firmware/upgrade_search.h"
#include "firmware/upgrade_session.h"
#include "firmware/upgrade_worker.h"
#include "log/engine/log_limit_setting.h"
#include "log/event_log.h"
#include "protocol/protocol_state.h"
#include "protocol/senders.h"

namespace corvane {

// In order of construction: each part only uses the ones above it.
struct FirmwareRun::Parts {
    Parts(FirmwareHost& host, UpgradeSession& session, UpgradeView& view, QObject& viewContext)
            : op(host.op(), host.receiveContext()),
              log(host.configFolder(), op, {}, storedLogLimitBytes()), firmwareLog(log),
              network(host.interfaces(), thread, op), link(host, thread, sleeper),
              proxy(view, viewContext, [this] { network.armTftpNotifications(); }),
              transfer(session, network, thread, proxy, firmwareLog),
              search(session, link, thread, &proxy), journal(session.targets()),
              worker(session, transfer,
                     UpgradeWorkerPorts{link, proxy, thread, sleeper, nullptr, &journal}),
              hooks(session) {}

    FirmwareThread thread;
    StoppableSleeper sleeper;
    // The threads' messages and firmware lines must not wait for the GUI
    // thread, so they have an operator and an event log of their own.
    FirmwareOperator op;
    EventLog log;
    FirmwareEventLog firmwareLog;
    FirmwareTftpNetwork network;
    FirmwareLink link;
    FirmwareViewProxy proxy;
    TftpTransfer transfer;
    UpgradeSearch search;
    CampaignJournal journal;
    UpgradeWorker worker;
    FirmwareHooks hooks;
};

FirmwareRun::FirmwareRun(FirmwareHost& host, std::vector<UpgradeTarget> targets, UpgradeView& view,
                         QObject& viewContext)
        : host_(host), session_(std::make_unique<UpgradeSession>(std::move(targets))),
          parts_(std::make_unique<Parts>(host, *session_, view, viewContext)),
          transfer_(&parts_->transfer), search_(&parts_->search), worker_(&parts_->worker) {
    Parts* p = parts_.get();
    p->network.setHandler([p](TftpSocketId socket, uint32_t source, uint16_t port,
                              std::span<const uint8_t> bytes) {
        return p->transfer.onDatagram(socket, source, port, bytes);
    });
}

FirmwareRun::~FirmwareRun() {
    end();
}

void FirmwareRun::open() {
    if (opened_ || ended_) {
        return;
    }
    opened_ = true;
    UpgradeSession* session = session_.get();
    host_.senders().setReasonSink(
            [session](const std::string& reason) { session->setFailureReason(reason); });
    host_.setUpgradeHooks(&parts_->hooks);
    host_.state().pendingOperation = pending::FirmwareUpgrade;
    host_.state().currentCommand = command::MultiFirmwareUpgrade;
    transfer_->reset();
    Parts* p = parts_.get();
    p->thread.start([p](FirmwareTimer timer) { onFirmwareTimer(timer, p->transfer, p->search); });
    p->network.armTftpNotifications();
}

int FirmwareRun::upgrade(std::string_view pathField, std::u16string_view passwordField,
                         std::string& rememberedPath) {
    if (!opened_ || ended_ || workerRunning()) {
        return -1;
    }
    const UpgradeCheck check =
            prepareUpgrade(*session_, pathField, passwordField, rememberedPath, host_.op());
    refusalReason_ = check.reason;
    if (check.result != 0) {
        return -1;
    }
    parts_->journal.setImage(*session_->image);
    parts_->journal.begin();
    parts_->network.armTftpNotifications();
    if (worker_->start() != 0) {
        return -1;
    }
    return 0;
}

void FirmwareRun::setPlan(CampaignPlan* plan) {
    worker_->setPlan(plan);
}

void FirmwareRun::setExpectVersion(std::string_view version) {
    session_->expectVersion = version;
}

CampaignJournal& FirmwareRun::journal() {
    return parts_->journal;
}

bool FirmwareRun::workerRunning() const {
    return !worker_->finished();
}

// The firmware thread stops first, so that no timer or datagram handler runs
// while the search and the transfer are stopped from here; the worker's
// pauses end at the same stop request, and endUpgrade then joins it.
void FirmwareRun::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    parts_->sleeper.requestStop();
    parts_->thread.stop();
    endUpgrade(worker_, *transfer_, *session_, *search_, parts_->link, parts_->thread);
    if (opened_) {
        host_.setUpgradeHooks(nullptr);
        host_.senders().setReasonSink({});
    }
}

} // namespace corvane
