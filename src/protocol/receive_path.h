#pragma once

// The one receive path of the utility: validates a management datagram,
// turns it into a reply record and dispatches it to the device lists, the
// trap handling, a running firmware upgrade or the operator.

#include "protocol/device_record.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace corvane {

class EventLog;
class Operator;
class TrapFolder;
class TrapStore;
struct ProtocolState;
struct Settings;

// What a running firmware upgrade learns from replies. The receive path calls
// these on the user-interface thread; the upgrade's threads poll the results.
// Every call names the switch by the reply's MAC text: an upgrade of several
// switches at once matches each reply to its own switch.
class UpgradeHooks {
public:
    virtual ~UpgradeHooks() = default;
    // True when macText is the MAC text of a switch being upgraded now.
    virtual bool isTarget(std::string_view macText) const = 0;
    virtual void triggerAcknowledged(std::string_view macText) = 0;
    virtual void found(std::string_view macText, std::string_view reportedVersion) = 0;
    // "Password error" / "Parameters error" while the upgrade is the current
    // command: the reason, and the status Failed under the status lock.
    virtual void failAttempt(std::string_view macText, const char* reason) = 0;
};

// The window's side of the receive path.
class ReceiveHost {
public:
    virtual ~ReceiveHost() = default;
    // Runs the command of a pending operation again after "Password error"
    // (settings 1, password change 2, DHCP refresh 4), for the row selected
    // at that moment.
    virtual void rerunPendingOperation(int /*pendingOperation*/) {}
    // Switches the sidebar's Trap entry to its alert pictures.
    virtual void showTrapAlert() {}
};

// Where a reply came from, beside what it says of itself: the lists keep a
// Monitor List switch at its address unless the reply's own sender backs a
// new one (see DeviceTable).
struct ReplyOrigin {
    uint32_t source = 0; // the datagram's sender, host order
    // It acknowledges our own outstanding set request to its MAC (which may
    // have given the switch a new address).
    bool acknowledgement = false;
    // The address it reports (TLV 4, else the sender) is this computer's own
    // or the broadcast address of one of its subnets.
    bool ownAddress = false;
};

// The list operations that replies enter through; the device table is the one
// implementation. Each takes the record as the receive path decoded it.
class ReceiveLists {
public:
    virtual ~ReceiveLists() = default;
    // Command 12: a full Discovery List drops the record silently.
    virtual void applyDiscoveryReply(DeviceRecord reply, const ReplyOrigin& origin) = 0;
    // Every other accepted reply: 0, or -1 after "Cannot add device..." when
    // the Discovery List is full.
    virtual int applyReply(DeviceRecord reply, const ReplyOrigin& origin) = 0;
    // Result code 6: 0, or -1 after "Add fail, out of 256 devices".
    virtual int applyDhcpFailReply(DeviceRecord reply, const ReplyOrigin& origin) = 0;
    // A trap from a Monitor List switch: Monitored, answered. False (and no
    // change) when the sender is not in the Monitor List.
    virtual bool markAliveByTrap(std::string_view ipText) = 0;
    // The Monitor List record at ipText, or the slot after the last row when
    // there is none.
    virtual DeviceRecord monitoredRecordAt(std::string_view ipText) const = 0;
};

struct ReceiveContext {
    const Settings& settings;
    ReceiveLists& table;
    TrapStore& traps;
    EventLog& log;
    Operator& op;
    ProtocolState& state;
    ReceiveHost& host;
    UpgradeHooks* upgrade = nullptr; // null while no upgrade dialog is open
    // Folds repeated traps; null: every trap is logged and stored.
    TrapFolder* trapFolder = nullptr;
    // This computer's addresses and its subnets' broadcast addresses (host
    // order); null: none are known.
    std::function<bool(uint32_t)> isOwnAddress = nullptr;
};

// How far a datagram got: dropped for another protocol identifier or a
// rejected product, or taken by the receive path (which may still ignore it,
// e.g. a late acknowledgement).
enum class ReceiveOutcome { Taken, OtherProtocol, ProductFiltered };

// Handles one datagram as read from a socket (at most 1,500 bytes are
// looked at, none past length; a datagram shorter than the header reads as
// zero-padded). sourceAddress is the sender's IPv4 address in host order.
// The bytes are read in place: they must stay as they are until the call
// returns, also while a message box it shows runs an event loop.
ReceiveOutcome receiveDatagram(ReceiveContext& ctx, const uint8_t* datagram, size_t length,
                               uint32_t sourceAddress);

// A trap body (the datagram from offset 40): address of the switch the trap
// is about (network order), then the event text up to a zero byte or the end.
void handleTrap(ReceiveContext& ctx, const uint8_t* body, size_t length);

} // namespace corvane
