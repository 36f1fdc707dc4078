#include "firmware/engine/firmware_run.h"

#include "firmware/campaign_journal.h"
#include "firmware/campaign_plan.h"
#include "firmware/engine/firmware_hooks.h"
#include "firmware/engine/firmware_host.h"
#include "firmware/engine/firmware_link.h"
#include "firmware/engine/firmware_operator.h"
#include "firmware/engine/firmware_tftp_network.h"
#include "firmware/engine/firmware_thread.h"
#include "firmware/engine/firmware_view_proxy.h"
#include "firmware/firmware_event_log.h"
#include "firmware/lane_view.h"
#include "firmware/stoppable_sleeper.h"
#include "firmware/tftp_transfer.h"
#include "firmware/trigger_gate.h"
#include "firmware/upgrade_rules.h"
#include "firmware/upgrade_search.h"
#include "firmware/upgrade_session.h"
#include "firmware/upgrade_worker.h"
#include "log/engine/log_limit_setting.h"
#include "log/event_log.h"
#include "protocol/protocol_state.h"
#include "protocol/senders.h"

#include <algorithm>
#include <atomic>

namespace corvane {

// What the lanes share, in order of construction.
struct FirmwareRun::Shared {
    Shared(FirmwareHost& host, const std::vector<UpgradeTarget>& targets,
           FirmwareThread& networkThread)
            : op(host.op(), host.receiveContext()),
              log(host.configFolder(), op, {}, storedLogLimitBytes(), storedLogGenerations()),
              firmwareLog(log), network(host.interfaces(), networkThread, op), journal(targets) {}

    // The threads' messages and firmware lines must not wait for the GUI
    // thread, so they have an operator and an event log of their own.
    FirmwareOperator op;
    EventLog log;
    FirmwareEventLog firmwareLog;
    FirmwareTftpNetwork network;
    CampaignJournal journal;
    TriggerGate gate;
    std::atomic<int64_t> lastSearchStepMs{0};
    std::unique_ptr<FirmwareHooks> hooks;
};

// One switch at a time: in order of construction, each part only uses the
// ones above it.
struct FirmwareRun::Lane {
    Lane(FirmwareHost& host, FirmwareThread& laneThread, const std::vector<UpgradeTarget>& targets,
         Shared& shared, UpgradeView& view, QObject& viewContext, bool parallel)
            : thread(laneThread), session(targets), link(host, thread, sleeper),
              proxy(view, viewContext, [&shared] { shared.network.armTftpNotifications(); }),
              transfer(session, shared.network, thread, proxy, shared.firmwareLog),
              search(session, link, thread, &proxy),
              worker(session, transfer,
                     UpgradeWorkerPorts{link, proxy, thread, sleeper, nullptr, &shared.journal,
                                        parallel ? &shared.gate : nullptr}) {
        if (parallel) {
            link.shareSearchStep(&shared.lastSearchStepMs);
        }
    }

    FirmwareThread& thread;
    StoppableSleeper sleeper;
    UpgradeSession session;
    FirmwareLink link;
    FirmwareViewProxy proxy;
    TftpTransfer transfer;
    UpgradeSearch search;
    UpgradeWorker worker;
};

FirmwareRun::FirmwareRun(FirmwareHost& host, std::vector<UpgradeTarget> targets, UpgradeView& view,
                         QObject& viewContext, int lanes, RowProgressView* rows)
        : host_(host), targets_(std::move(targets)) {
    if (targets_.size() > static_cast<size_t>(kMaxUpgradeTargets)) {
        targets_.resize(kMaxUpgradeTargets);
    }
    const bool parallel = lanes > 1 && rows != nullptr;
    const int count = parallel ? lanes : 1;
    for (int i = 0; i < count + (parallel ? 1 : 0); ++i) {
        threads_.push_back(std::make_unique<FirmwareThread>());
    }
    shared_ = std::make_unique<Shared>(host, targets_, *threads_.back());
    for (int i = 0; i < count; ++i) {
        UpgradeView* laneView = &view;
        if (parallel) {
            laneViews_.push_back(std::make_unique<LaneView>(view, *rows));
            laneView = laneViews_.back().get();
        }
        lanes_.push_back(std::make_unique<Lane>(host, *threads_[static_cast<size_t>(i)], targets_,
                                                *shared_, *laneView, viewContext, parallel));
    }
    routeDatagrams();
}

// Both threads must have ended before the members they use are destroyed.
FirmwareRun::~FirmwareRun() {
    end();
}

// One lane reads its own datagrams on its thread. Several share a network
// thread that hands each datagram to the lane of its sender (the one switch
// each lane upgrades), through that lane's thread, so that a lane's pause
// holds up only its own switch. A datagram of no lane's switch is dropped.
void FirmwareRun::routeDatagrams() {
    if (lanes_.size() == 1) {
        Lane* lane = lanes_.front().get();
        shared_->network.setHandler([lane](TftpSocketId socket, uint32_t source, uint16_t port,
                                           std::span<const uint8_t> bytes) {
            return lane->transfer.onDatagram(socket, source, port, bytes);
        });
        return;
    }
    std::vector<Lane*> lanes;
    for (const auto& l : lanes_) {
        lanes.push_back(l.get());
    }
    shared_->network.setHandler([lanes](TftpSocketId socket, uint32_t source, uint16_t port,
                                        std::span<const uint8_t> bytes) {
        for (Lane* lane : lanes) {
            if (lane->session.targetAddress.load() == source) {
                lane->thread.post([lane, socket, source, port,
                                   copy = std::vector<uint8_t>(bytes.begin(), bytes.end())] {
                    lane->transfer.onDatagram(socket, source, port, copy);
                });
                break;
            }
        }
        return false; // the acknowledgement is read by the notifier, not awaited here
    });
}

void FirmwareRun::open() {
    if (opened_ || ended_) {
        return;
    }
    opened_ = true;
    std::vector<UpgradeSession*> sessions;
    for (const auto& lane : lanes_) {
        sessions.push_back(&lane->session);
    }
    shared_->hooks = std::make_unique<FirmwareHooks>(sessions);
    if (lanes_.size() == 1) {
        UpgradeSession* session = sessions.front();
        host_.senders().setReasonSink(
                [session](const std::string& reason) { session->setFailureReason(reason); });
    }
    host_.setUpgradeHooks(shared_->hooks.get());
    host_.state().pendingOperation = pending::FirmwareUpgrade;
    host_.state().currentCommand = command::MultiFirmwareUpgrade;
    for (const auto& l : lanes_) {
        Lane* lane = l.get();
        lane->transfer.reset();
        lane->thread.start([lane](FirmwareTimer timer) {
            onFirmwareTimer(timer, lane->transfer, lane->search);
        });
    }
    if (lanes_.size() > 1) {
        threads_.back()->start([](FirmwareTimer) {}); // the network thread has no timers
    }
    shared_->network.armTftpNotifications();
}

int FirmwareRun::upgrade(std::string_view pathField, std::u16string_view passwordField,
                         std::string& rememberedPath) {
    if (!opened_ || ended_ || workerRunning()) {
        return -1;
    }
    const UpgradeCheck check =
            prepareUpgrade(session(), pathField, passwordField, rememberedPath, host_.op());
    refusalReason_ = check.reason;
    if (check.result != 0) {
        return -1;
    }
    shareRun();
    shared_->journal.setImage(*session().image);
    shared_->journal.begin();
    shared_->network.armTftpNotifications();
    for (const auto& lane : lanes_) {
        if (lane->worker.start() != 0) {
            return -1;
        }
    }
    return 0;
}

// What Upgrade's checks left in the first lane's session, for every lane,
// and the plan they all take their rows from: a new one for every run unless
// the caller gave one.
void FirmwareRun::shareRun() {
    const UpgradeSession& first = session();
    CampaignPlan* plan = plan_;
    if (plan == nullptr) {
        everyRow_ =
                std::make_unique<CampaignPlan>(static_cast<int>(targets_.size()), CampaignRules{});
        plan = everyRow_.get();
    }
    std::vector<uint32_t> addresses;
    for (const UpgradeTarget& t : targets_) {
        addresses.push_back(t.address);
    }
    plan->setAddresses(std::move(addresses));
    for (const auto& lane : lanes_) {
        UpgradeSession& s = lane->session;
        if (&s != &first) {
            s.firmwarePath = first.firmwarePath;
            s.image = first.image;
            s.password = first.password;
            s.expectVersion = first.expectVersion;
            s.rowCount.store(first.rowCount.load());
            s.rowsRemaining.store(first.rowsRemaining.load());
            s.currentIndex.store(0);
        }
        lane->worker.setPlan(plan);
    }
}

void FirmwareRun::setPlan(CampaignPlan* plan) {
    plan_ = plan;
}

void FirmwareRun::setExpectVersion(std::string_view version) {
    session().expectVersion = version;
}

CampaignJournal& FirmwareRun::journal() {
    return shared_->journal;
}

UpgradeSession& FirmwareRun::session() {
    return lanes_.front()->session;
}

TftpTransfer& FirmwareRun::transfer() {
    return lanes_.front()->transfer;
}

UpgradeSearch& FirmwareRun::search() {
    return lanes_.front()->search;
}

bool FirmwareRun::workerRunning() const {
    return std::any_of(lanes_.begin(), lanes_.end(),
                       [](const auto& lane) { return !lane->worker.finished(); });
}

// The firmware threads stop first, so that no timer or datagram handler runs
// while the searches and the transfers are stopped from here; the workers'
// pauses end at the same stop requests, and endUpgrade then joins them.
void FirmwareRun::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    for (const auto& lane : lanes_) {
        lane->sleeper.requestStop();
    }
    for (const auto& thread : threads_) {
        thread->stop();
    }
    for (const auto& lane : lanes_) {
        endUpgrade(&lane->worker, lane->transfer, lane->session, lane->search, lane->link,
                   lane->thread);
    }
    if (opened_) {
        host_.setUpgradeHooks(nullptr);
        host_.senders().setReasonSink({});
    }
}

} // namespace corvane
