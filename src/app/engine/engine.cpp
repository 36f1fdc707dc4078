#include "app/engine/engine.h"

#include "app/adapter_enumeration.h"
#include "app/device_table.h"
#include "app/discovery.h"
#include "app/engine/address_follower.h"
#include "app/engine/poll_thread.h"
#include "app/list_operator.h"
#include "app/liveness.h"
#include "app/monitor_file.h"
#include "app/settings_file.h"
#include "app/switch_requests.h"
#include "base/operator.h"
#include "log/engine/log_limit_setting.h"
#include "log/event_log.h"
#include "platform/net_interfaces.h"
#include "platform/udp_socket.h"
#include "protocol/codec.h"
#include "protocol/engine/qt_socket_watcher.h"
#include "protocol/group_report.h"
#include "protocol/interface_table.h"
#include "protocol/other_protocol_senders.h"
#include "protocol/protocol_state.h"
#include "protocol/receive_counters.h"
#include "protocol/receive_path.h"
#include "protocol/senders.h"
#include "protocol/trap_folder.h"
#include "protocol/trap_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <arpa/inet.h>

#include <algorithm>
#include <thread>

namespace corvane {

namespace {

ListOperator& noListOperator() {
    static ListOperator none;
    return none;
}

ReceiveHost& noReceiveHost() {
    static ReceiveHost none;
    return none;
}

// The interface table's senders as the discovery sees them.
class TableSenders : public DiscoverySender {
public:
    explicit TableSenders(Senders& s) : s_(s) {}
    int sendBroadcast(int length, uint8_t* datagram, const std::string& label) override {
        return s_.sendBroadcast(length, datagram, label);
    }
    int sendMulticast(uint8_t* datagram, int length, const std::string& label) override {
        return s_.sendMulticast(datagram, length, label);
    }

private:
    Senders& s_;
};

// How often the folded traps of a second that has ended are written.
constexpr int kTrapFoldFlushMs = 500;

// How often close() looks whether the threads have ended.
constexpr int kStopCheckMs = 2;

bool onThreadOf(const QObject& o) {
    return QThread::currentThread() == o.thread();
}

} // namespace

Engine::Engine(EngineSetup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
    if (setup_.lists == nullptr) {
        setup_.lists = &noListOperator();
    }
    if (setup_.host == nullptr) {
        setup_.host = &noReceiveHost();
    }
    if (setup_.sockets == nullptr) {
        setup_.sockets = &systemSocketApi();
    }
    if (setup_.interfaces == nullptr) {
        setup_.interfaces = &systemInterfaces();
    }
    readSettingsOrWarn();
    log_ = std::make_unique<EventLog>(setup_.configFolder, op(), EventLog::TimeSource{},
                                      setup_.logLimitBytes.value_or(storedLogLimitBytes()),
                                      storedLogGenerations());
    table_ = std::make_unique<DeviceTable>(settings_, op());
    traps_ = std::make_unique<TrapStore>();
    trapFolder_ = std::make_unique<TrapFolder>(*log_, *traps_);
    state_ = std::make_unique<ProtocolState>();
    counters_ = std::make_unique<ReceiveCounters>();
    otherProtocol_ = std::make_unique<OtherProtocolSenders>();
    watcher_ = std::make_unique<QtSocketWatcher>();
    interfaces_ = std::make_unique<InterfaceTable>(settings_.basePort, settings_.groupAddress,
                                                   *setup_.sockets, op());
    interfaces_->setWatcher(watcher_.get());
    interfaces_->setCounters(counters_.get());
    senders_ = std::make_unique<Senders>(*interfaces_, op());
    requests_ = std::make_unique<SwitchRequests>(*table_, *senders_, *state_);
    follower_ = std::make_unique<AddressFollower>(*this);
    adapters_ = std::make_unique<AdapterThread>(*interfaces_, *setup_.interfaces, op(),
                                                setup_.adapterPeriod);
    poll_ = std::make_unique<PollThread>([this] { pollAll(); });
    groupReports_ = std::make_unique<GroupReportThread>([this] {
        sendGroupReport(*interfaces_, buildGroupReport(settings_.groupAddress), "IGMP_Report");
    });
    groupReports_->setEnabled(settings_.reportFlag != 0);
    groupReports_->setInterval(settings_.reportInterval);

    watcher_->setHandler(
            [this](int, unsigned message) { interfaces_->onSocketEvent(message, kReadEvent); });
    interfaces_->setReceiver([this](const SocketEventTarget& t) { drainSocket(t); });
    watcher_->setGather([this](int socket) { return gatherMsFor(socket); });
    timer1_.setTimerType(Qt::PreciseTimer);
    connect(&timer1_, &QTimer::timeout, this, &Engine::onTimer);
    // Armed only while a fold waits for its second to end: an idle engine
    // has no reason to wake up twice a second.
    trapFoldTimer_.setInterval(kTrapFoldFlushMs);
    connect(&trapFoldTimer_, &QTimer::timeout, this, [this] {
        trapFolder_->flush(log_->timestamp());
        if (!trapFolder_->foldPending()) {
            trapFoldTimer_.stop();
        }
    });
    trapFolder_->setOnFoldPending([this] {
        if (running_) {
            trapFoldTimer_.start();
        }
    });
    roundTimer_.setSingleShot(true);
    connect(&roundTimer_, &QTimer::timeout, this, [this] { endDiscoveryRound(); });
    setPollPeriod(kDefaultPollPeriodSeconds);
}

Engine::~Engine() {
    close();
}

void Engine::readSettingsOrWarn() {
    if (setup_.settings) {
        settings_ = *setup_.settings;
        return;
    }
    if (readSettings(setup_.configFolder, settings_, op()) != 0) {
        op().showMessageBox(kSettingsFailedText, "Error", kStyleError);
    }
}

int Engine::start() {
    if (running_ || closed_) {
        return running_ ? 0 : -1;
    }
    loadMonitorFileAtStartup(*table_, defaultMonitorPath(setup_.configFolder));
    adapters_->runCycle();
    adapters_->start();
    if (interfaces_->openFixedSockets() != 0) {
        close();
        return -1;
    }
    running_ = true;
    poll_->start();
    timer1_.start(pollPeriodMs_.load());
    state_->clearPending();
    sendStartupGroupReport(*setup_.sockets, settings_.groupAddress);
    groupReports_->start();
    return 0;
}

void Engine::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    running_ = false;
    timer1_.stop();
    trapFoldTimer_.stop();
    roundTimer_.stop();
    trapFolder_->flush(); // the repeats of the last second are not lost
    // First the notifiers, so that a thread waiting to close a socket is
    // released and nothing reads a socket from now on.
    watcher_->shutdown();
    stopThreads();
    interfaces_->closeAll();
}

// A thread may be waiting for this one (a message box it asked for, which
// the window shows on its own thread), so the joins run elsewhere while this
// thread keeps serving its events.
void Engine::stopThreads() {
    auto stopAll = [this] {
        poll_->stop();
        groupReports_->stop();
        adapters_->stop();
    };
    if (QCoreApplication::instance() == nullptr || !onThreadOf(*this)) {
        stopAll();
        return;
    }
    // The loop looks at a flag rather than being told by the stopper: a
    // call posted from the stopper would be released on either thread.
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        stopAll();
        done = true;
    });
    QEventLoop loop;
    QTimer check;
    connect(&check, &QTimer::timeout, &loop, [&] {
        if (done) {
            loop.quit();
        }
    });
    check.start(kStopCheckMs);
    loop.exec();
    stopper.join();
}

CommandOutcome Engine::runCommand(SwitchCommand command, const SwitchId& target) {
    return command(*table_, *state_, target);
}

CommandOutcome Engine::multiFirmwareUpgrade(const std::vector<SwitchId>& targets,
                                            UpgradeQueue& queue) {
    return multiFirmwareUpgradeCommand(*table_, *state_, targets, queue);
}

int Engine::discover() {
    endDiscoveryRound();
    table_->beginDiscoveryRound();
    roundTimer_.start(kDiscoveryRoundMs);
    TableSenders senders(*senders_);
    return runDiscovery(*table_, senders, settings_.protocolId);
}

std::vector<AddressMove> Engine::endDiscoveryRound() {
    roundTimer_.stop();
    std::vector<AddressMove> moves = table_->endDiscoveryRound();
    for (const AddressMove& move : moves) {
        emit switchMoved(QString::fromStdString(move.mac), QString::fromStdString(move.from),
                         QString::fromStdString(move.to));
    }
    emit discoveryRoundEnded();
    return moves;
}

void Engine::loadSearchRequest(std::span<const uint8_t> request) {
    const size_t n = std::min(request.size(), searchRequest_.size());
    searchRequest_.fill(0);
    std::copy_n(request.begin(), n, searchRequest_.begin());
    searchLength_ = static_cast<int>(n);
}

int Engine::searchStep() {
    // clearDiscovered changes the rows, which only the engine's thread may.
    int result = 0;
    auto step = [this, &result] {
        // Each step's replies are a round of their own: an upgraded switch
        // that came back at a new address follows it at the next step.
        endDiscoveryRound();
        table_->beginDiscoveryRound();
        roundTimer_.start(kDiscoveryRoundMs);
        TableSenders senders(*senders_);
        result = runSearchStep(*table_, senders, searchRequest_.data(), searchLength_);
    };
    if (onThreadOf(*this)) {
        step();
    } else {
        QMetaObject::invokeMethod(this, step, Qt::BlockingQueuedConnection);
    }
    return result;
}

void Engine::setPollPeriod(int seconds) {
    setPollPeriodMs(seconds * 1000);
}

void Engine::setPollPeriodMs(int milliseconds) {
    pollPeriodMs_ = std::max(1, milliseconds);
    poll_->setPeriod(std::chrono::milliseconds(pollPeriodMs_.load()));
    if (timer1_.isActive()) {
        timer1_.start(pollPeriodMs_.load());
    }
}

void Engine::setGroupReport(bool enabled, int intervalSeconds) {
    settings_.reportFlag = enabled ? 1 : 0;
    settings_.reportInterval = intervalSeconds;
    groupReports_->setEnabled(enabled);
    groupReports_->setInterval(intervalSeconds);
}

std::vector<AdapterSubnet> Engine::subnetsFacing(uint32_t switchAddress) {
    uint32_t heardOn = 0; // network order
    for (const AddressCounts& c : counters_->byAddress()) {
        if (std::find(c.senders.begin(), c.senders.end(), htonl(switchAddress)) !=
            c.senders.end()) {
            heardOn = c.localAddress;
            break;
        }
    }
    std::vector<AdapterSubnet> facing, all;
    std::lock_guard<std::mutex> guard(interfaces_->mutex());
    for (const AdapterEntry& adapter : interfaces_->adapters()) {
        std::vector<AdapterSubnet> subnets;
        bool heardHere = false;
        for (const AddressEntry& e : adapter.addresses) {
            subnets.push_back({ntohl(e.address), ntohl(e.mask)});
            heardHere = heardHere || e.address == heardOn;
        }
        all.insert(all.end(), subnets.begin(), subnets.end());
        if (heardHere) {
            facing = subnets;
        }
    }
    return facing.empty() ? all : facing;
}

bool Engine::isOwnAddress(uint32_t address) {
    return interfaces_->isOwnOrSubnetBroadcast(address);
}

long Engine::pollCycles() const {
    return poll_->cycles();
}

void Engine::sendPoll(uint32_t address, const char* label) {
    std::array<uint8_t, kDatagramMax> request{};
    const int length = buildPlainHeader(request.data(), cmd::Poll, settings_.protocolId);
    senders_->sendUnicast(address, length, request.data(), label);
}

void Engine::pollAll() {
    pollCycle(*table_, [this](uint32_t address) { sendPoll(address, kPollLabel); });
}

void Engine::onTimer() {
    onTimerTick(*table_, *log_, log_->timestamp(),
                [this](uint32_t address) { sendPoll(address, kRetryLabel); });
    ++ticks_;
    emit ticked();
}

struct Engine::ReceiveBatch {
    std::array<std::array<uint8_t, kDatagramMax>, kDatagramsPerActivation> buffers;
    std::array<ReceivedDatagram, kDatagramsPerActivation> datagrams;

    ReceiveBatch() {
        for (size_t i = 0; i < datagrams.size(); ++i) {
            datagrams[i].data = buffers[i].data();
            datagrams[i].capacity = buffers[i].size();
        }
    }
};

Engine::ReceiveBatch& Engine::batchForDepth(size_t depth) {
    while (batches_.size() <= depth) {
        batches_.push_back(std::make_unique<ReceiveBatch>());
    }
    return *batches_[depth];
}

// Reads what waits on one socket in one batch. Each buffer holds its
// datagram's bytes and nothing is cleared behind them: every reader of a
// datagram is bounded by its length. Our own broadcasts and multicasts come
// back to us and are dropped here, not only at the head of the queue where
// the interface table looks.
void Engine::drainSocket(const SocketEventTarget& target) {
    if (!watcher_->isWatched(target.socket)) {
        return;
    }
    ReceiveBatch& batch = batchForDepth(drainDepth_);
    ++drainDepth_;
    const int got = setup_.sockets->receiveBatch(target.socket, batch.datagrams);
    // One clock read for the batch: its datagrams were all waiting now.
    const ReceiveCounters::Clock::time_point now = ReceiveCounters::Clock::now();
    counters_->setBatchTime(now);
    lastReads_[target.socket] = {now, got == static_cast<int>(batch.datagrams.size())};
    ReceiveContext ctx{settings_, *table_, *traps_, *log_, op(), *state_, *setup_.host, upgrade_};
    ctx.trapFolder = trapFolder_.get();
    ctx.isOwnAddress = [this](uint32_t address) {
        return interfaces_->isOwnOrSubnetBroadcast(address);
    };
    for (int i = 0; i < got; ++i) {
        const ReceivedDatagram& d = batch.datagrams[static_cast<size_t>(i)];
        if (!d.fromIpv4) {
            continue;
        }
        if (interfaces_->isLocalAddress(d.sourceAddress)) {
            counters_->countDrop(target.localAddress, DropReason::OwnAddress);
            continue;
        }
        // May show a message box, whose event loop drains other sockets
        // with the batches of the levels above this one.
        const ReceiveOutcome outcome =
                receiveDatagram(ctx, d.data, d.length, ntohl(d.sourceAddress));
        if (outcome == ReceiveOutcome::OtherProtocol) {
            otherProtocol_->note(d.sourceAddress, readReplyHeader(d.data, d.length).protocolId);
        }
        countOutcome(target, outcome, d.sourceAddress, d.destination);
    }
    --drainDepth_;
}

// Datagrams that trickle in (the answers to a round of polls, which come
// while the poll thread is still sending) wait a moment after the first one
// and are read together: an idle workstation then wakes a few times per
// round instead of once per answer. A lone datagram is read at once, and so
// are a Discovery's answers (someone watches the list fill), a socket whose
// last read filled its batch and one with much waiting already (a flood
// must not wait).
int Engine::gatherMsFor(int socket) const {
    if (roundTimer_.isActive()) {
        return 0;
    }
    const auto last = lastReads_.find(socket);
    if (last == lastReads_.end() || last->second.filledBatch ||
        ReceiveCounters::Clock::now() - last->second.when > std::chrono::milliseconds(kTrickleMs)) {
        return 0;
    }
    // Much waiting already is the start of a burst: read it now.
    const long queued = setup_.sockets->queuedBytes(socket);
    return queued >= 0 && queued < kGatherBelowBytes ? kGatherMs : 0;
}

void Engine::countOutcome(const SocketEventTarget& target, ReceiveOutcome outcome, uint32_t sender,
                          uint32_t destination) {
    switch (outcome) {
    case ReceiveOutcome::OtherProtocol:
        counters_->countDrop(target.localAddress, DropReason::OtherProtocol);
        return;
    case ReceiveOutcome::ProductFiltered:
        counters_->countDrop(target.localAddress, DropReason::ProductFilter);
        return;
    case ReceiveOutcome::Taken:
        break;
    }
    ReplyRoute route = ReplyRoute::Unicast;
    if (destination != 0) {
        route = routeOfDestination(destination, interfaces_->isLocalAddress(destination));
    } else if (target.kind == SocketKind::Multicast) {
        route = ReplyRoute::Multicast; // no packet information: the socket's own route
    } else if (target.kind == SocketKind::Broadcast) {
        route = ReplyRoute::Broadcast;
    }
    counters_->countReply(target.localAddress, route, sender);
}

} // namespace corvane
