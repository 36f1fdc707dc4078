#pragma once

// The utility's running state without any window: settings, event log,
// device table, interface table with its sockets, trap store, protocol
// state, the poll thread, timer 1, the adapter thread and the group-report
// thread. The window owns one and shows its table; corvane-cli owns one and
// prints it; tests drive one on loopback.
//
// Lives on the thread that runs the receive path (the GUI thread): socket
// notifications, timer 1 and every command run there. close() ends it all in
// order: no notifier, timer or thread outlives it.

#include "app/address_change.h"
#include "app/commands.h"
#include "app/device_table.h"
#include "base/settings.h"
#include "firmware/engine/firmware_host.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

class AdapterThread;
class AddressFollower;
class DeviceTable;
class EventLog;
class GroupReportThread;
class InterfaceTable;
class ListOperator;
class NetInterfaceSource;
class Operator;
class OtherProtocolSenders;
class PollThread;
class QtSocketWatcher;
class ReceiveCounters;
class ReceiveHost;
class Senders;
class SwitchRequests;
class SocketApi;
class TrapFolder;
class TrapStore;
class UpgradeHooks;
struct ProtocolState;
struct SocketEventTarget;
enum class ReceiveOutcome;

struct EngineSetup {
    // The configuration folder (define.ecf, monitor.cfg, syslog.log).
    std::string configFolder;
    Operator* op = nullptr; // required
    ListOperator* lists = nullptr;
    ReceiveHost* host = nullptr;
    // The system's sockets and interfaces unless given (tests).
    SocketApi* sockets = nullptr;
    NetInterfaceSource* interfaces = nullptr;
    // Given: used as read, and define.ecf is not read.
    std::optional<Settings> settings;
    // The event log's size limit; unless given, the stored Settings/LogLimitBytes.
    std::optional<uint64_t> logLimitBytes;
    std::chrono::milliseconds adapterPeriod{5000};
};

class Engine : public QObject, public FirmwareHost {
    Q_OBJECT
public:
    // Datagrams read from one socket per notification, in one system call;
    // the rest wait for the next round of the event loop, so one flooded
    // socket cannot starve the others, the timer or the window.
    //
    // Every datagram of a batch that was read is handled, in the order it
    // arrived, even when a message box shown for one of them runs a nested
    // event loop in which the socket is unwatched (its address went away) or
    // closed: those datagrams were already taken from the socket, and the
    // replies behind the one that showed the box are as real as it was.
    // Nothing more is read from a socket that is no longer watched.
    static constexpr int kDatagramsPerActivation = 128;
    // How long datagrams that trickle in outside a Discovery gather before
    // they are read, and how soon after the last read the next one counts
    // as trickling.
    static constexpr int kGatherMs = 10;
    static constexpr int kTrickleMs = 100;
    static constexpr long kGatherBelowBytes = 128 * 1024; // less than a batch, with overhead

    // Reads define.ecf (unless the setup gives the settings); a failure shows
    // "It will cause the application \nfail\n " and the engine goes on with
    // the values read so far.
    explicit Engine(EngineSetup setup, QObject* parent = nullptr);
    ~Engine() override;

    // Start-up in order: the default monitor file, the adapter thread (its
    // first cycle at once, so the address sockets exist), the fixed sockets,
    // the poll thread, timer 1, the pending state, one group report and the
    // group-report thread. -1 when the fixed sockets failed (their message
    // has been shown and the engine is closed again); the caller ends.
    int start();
    // Closes every socket and stops and joins every thread. Idempotent.
    void close();
    bool isRunning() const { return running_; }

    // The replies to one discovery that may move a Monitor List switch to a
    // new address (see DeviceTable): they end after this long, or when the
    // next discovery or search step begins, or at endDiscoveryRound.
    static constexpr int kDiscoveryRoundMs = 3000;

    // The Discovery command; it begins a discovery round. The result of its
    // last send.
    int discover();
    // Ends the round now (the command line, after its wait): the moves made.
    std::vector<AddressMove> endDiscoveryRound();
    // The command layer on named switches, for front ends without a
    // selection (the window runs it through its ListController).
    CommandOutcome runCommand(SwitchCommand command, const SwitchId& target);
    CommandOutcome multiFirmwareUpgrade(const std::vector<SwitchId>& targets, UpgradeQueue& queue);
    // The firmware upgrade's search step over the shared request buffer,
    // which loadSearchRequest fills. Callable from the upgrade's threads:
    // the step then runs on the engine's thread, and the caller waits.
    void loadSearchRequest(std::span<const uint8_t> request) override;
    int searchStep() override;

    // Timer 1 restarts at once; the poll thread takes the new period after
    // its current sleep.
    void setPollPeriod(int seconds);
    void setPollPeriodMs(int milliseconds);
    int pollPeriodMs() const { return pollPeriodMs_; }

    // The utility settings' group report values (define.ecf is not written).
    void setGroupReport(bool enabled, int intervalSeconds);
    void setUpgradeHooks(UpgradeHooks* hooks) override { upgrade_ = hooks; }

    QObject& receiveContext() override { return *this; }
    const Settings& settings() const override { return settings_; }
    const std::string& configFolder() const override { return setup_.configFolder; }
    Operator& op() override { return *setup_.op; }
    DeviceTable& table() { return *table_; }
    const DeviceTable& table() const { return *table_; }
    // The command layer's requests: the snapshot a dialog's OK takes, the
    // send, the acknowledgement.
    SwitchRequests& requests() { return *requests_; }
    // The checks of an address change and the search after it (the window's).
    AddressFollower& addressFollower() { return *follower_; }
    // The subnets of the adapter a switch's datagrams arrived on (host
    // order), or of every adapter when none has heard it.
    std::vector<AdapterSubnet> subnetsFacing(uint32_t switchAddress);
    // An address of this computer or its subnets' broadcast (host order).
    bool isOwnAddress(uint32_t address);
    InterfaceTable& interfaces() override { return *interfaces_; }
    Senders& senders() override { return *senders_; }
    TrapStore& traps() { return *traps_; }
    // Where traps are folded, and counted as they arrive.
    TrapFolder& trapFolder() { return *trapFolder_; }
    // The timer that writes a second's folded traps once it is over; it runs
    // only while such a fold waits.
    bool trapFoldTimerActive() const { return trapFoldTimer_.isActive(); }
    // Datagrams per local address by route, drops by reason, senders heard.
    ReceiveCounters& counters() { return *counters_; }
    // Who answered with another protocol identifier, and which.
    OtherProtocolSenders& otherProtocolSenders() { return *otherProtocol_; }
    EventLog& log() { return *log_; }
    ProtocolState& state() override { return *state_; }
    QtSocketWatcher& watcher() { return *watcher_; }
    // Ticks of timer 1 and cycles of the poll thread so far.
    long timerTicks() const { return ticks_; }
    long pollCycles() const;

signals:
    // After every tick of timer 1.
    void ticked();
    // A Monitor List switch followed its MAC to a new address.
    void switchMoved(const QString& mac, const QString& from, const QString& to);
    // A discovery round ended: its moves are made and its conflicts settled.
    void discoveryRoundEnded();

private:
    void readSettingsOrWarn();
    void onTimer();
    void pollAll();
    void sendPoll(uint32_t address, const char* label);
    void drainSocket(const SocketEventTarget& target);
    int gatherMsFor(int socket) const;
    void countOutcome(const SocketEventTarget& target, ReceiveOutcome outcome, uint32_t sender,
                      uint32_t destination);
    struct ReceiveBatch;
    ReceiveBatch& batchForDepth(size_t depth);
    void stopThreads();

    EngineSetup setup_;
    Settings settings_;
    std::unique_ptr<EventLog> log_;
    std::unique_ptr<DeviceTable> table_;
    std::unique_ptr<TrapStore> traps_;
    std::unique_ptr<TrapFolder> trapFolder_;
    std::unique_ptr<ProtocolState> state_;
    std::unique_ptr<ReceiveCounters> counters_;
    std::unique_ptr<OtherProtocolSenders> otherProtocol_;
    std::unique_ptr<QtSocketWatcher> watcher_;
    std::unique_ptr<InterfaceTable> interfaces_;
    std::unique_ptr<Senders> senders_;
    std::unique_ptr<SwitchRequests> requests_;
    std::unique_ptr<AddressFollower> follower_;
    std::unique_ptr<AdapterThread> adapters_;
    std::unique_ptr<PollThread> poll_;
    std::unique_ptr<GroupReportThread> groupReports_;
    QTimer timer1_;
    QTimer trapFoldTimer_; // ends a second of folded traps
    QTimer roundTimer_;    // ends a discovery round
    std::atomic<int> pollPeriodMs_{15000};
    UpgradeHooks* upgrade_ = nullptr;
    // One batch per nesting level of drainSocket (a message box inside it
    // runs an event loop that drains other sockets), kept for the next burst.
    std::vector<std::unique_ptr<ReceiveBatch>> batches_;
    size_t drainDepth_ = 0;
    struct LastRead {
        std::chrono::steady_clock::time_point when;
        bool filledBatch = false;
    };
    std::map<int, LastRead> lastReads_; // by socket
    std::array<uint8_t, 1500> searchRequest_{};
    int searchLength_ = 0;
    long ticks_ = 0;
    bool running_ = false;
    bool closed_ = false;
};

} // namespace corvane
