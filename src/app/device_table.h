#pragma once

// The device table: 512 DeviceRecord slots holding both the Discovery List
// (list state Discovered) and the Monitor List (Monitored, NotAlive), and the
// rows of the list view that show them. Slot i is always row i: records are
// appended at the slot equal to the row count, and every removal compacts the
// slots and deletes the same rows.
//
// Threads. Everything but the poll thread runs on the user-interface thread.
// The poll thread reads and writes liveness fields of records, never rows;
// one mutex, held around each operation here and around each per-slot step
// of the poll thread (see liveness.h), keeps the records consistent. Message
// boxes and operator dialogs are never opened with the mutex held: an
// operation collects its message, releases the mutex, then shows it.

#include "app/address_conflicts.h"
#include "app/device_rows.h"
#include "app/slot_index.h"
#include "protocol/device_record.h"
#include "protocol/receive_path.h"
#include "protocol/switch_id.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

class Operator;
struct Settings;

// Result of a search: the first matching slot, or the row count (where a new
// record would go) with found = false.
struct SlotSearch {
    int slot = 0;
    bool found = false;
};

// A message for the operator that an operation collected; the caller shows
// it once the table lock is released.
struct TableMessage {
    std::string text;
    std::string caption;
    int style = 0;
};
using MaybeMessage = std::optional<TableMessage>;

// How a switch changes list by the operator's hand: the click on its
// "Monitor" box moves it either way, the double-click on a Discovered row
// only into the Monitor List.
enum class MoveRule { Toggle, IntoMonitorList };

// The text a search compares.
enum class SearchKey { Ip, Mac };

// A Monitor List switch that followed its MAC to a new address.
struct AddressMove {
    std::string mac;
    std::string from;
    std::string to;
};

class DeviceTable final : public ReceiveLists {
public:
    static constexpr int kSlots = 512;
    static constexpr int kListCapacity = 256; // each list

    // Uses the configured protocol identifier and the display mode.
    DeviceTable(const Settings& settings, Operator& op);
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    class Access;
    // Holds the table mutex for the caller's block: for the poll thread, the
    // monitor files and dialogs that must read or change records in place.
    Access access();

    // A copy of one slot (all zero outside 0..511).
    DeviceRecord record(int slot) const;
    int rowCount() const;
    uint32_t protocolId() const { return protocolId_; }
    Operator& op() const { return op_; }

    // The rows, for the window's model (user-interface thread only).
    const DeviceRows& rows() const { return rows_; }
    void setObserver(RowObserver* observer) { rows_.setObserver(observer); }

    SlotSearch findMonitoredByIp(std::string_view ipText) const;
    SlotSearch findMonitoredByMac(std::string_view macText) const;
    SlotSearch findDiscoveredByIp(std::string_view ipText) const;
    SlotSearch findDiscoveredByMac(std::string_view macText) const;
    int countDiscovered() const;
    int countMonitored() const;
    // Replies not entered for lack of room since the last clearDiscovered
    // (a Discovery press), with or without "Cannot add device...".
    long repliesDropped() const;
    // Called after each such reply, without the table mutex.
    void setDropListener(std::function<void()> listener) { dropListener_ = std::move(listener); }

    // Entering replies: see ReceiveLists. A reply never moves a Monitor List
    // switch to an address that is not a unicast address of another host,
    // nor to one its own sender does not back (TLV 4 other than the source);
    // such a reply enters the Discovery List instead, where a broadcast
    // request still reaches the switch. A switch heard from a new address
    // that backs itself follows it only at the end of a discovery round in
    // which it was not heard at its old one, or at once when the reply
    // acknowledges our own set request to it; a reply from a new address
    // outside a round changes nothing.
    void applyDiscoveryReply(DeviceRecord reply, const ReplyOrigin& origin) override;
    int applyReply(DeviceRecord reply, const ReplyOrigin& origin) override;
    int applyDhcpFailReply(DeviceRecord reply, const ReplyOrigin& origin) override;
    // The same for a record that speaks for itself (its address its sender).
    void applyDiscoveryReply(const DeviceRecord& reply) {
        applyDiscoveryReply(reply, originOf(reply));
    }
    int applyReply(const DeviceRecord& reply) { return applyReply(reply, originOf(reply)); }
    int applyDhcpFailReply(const DeviceRecord& reply) {
        return applyDhcpFailReply(reply, originOf(reply));
    }
    static ReplyOrigin originOf(const DeviceRecord& reply) {
        return {reply.ipAddress, false, false};
    }

    // A discovery round: the replies to one Discovery press, one search step
    // of an upgrade or one discovery of the command line. Ending it moves the
    // Monitor List switches heard only at a new address and settles the
    // conflicts (address_conflicts.h); it returns the moves.
    void beginDiscoveryRound();
    std::vector<AddressMove> endDiscoveryRound();
    // Every conflict known, those of a round still open included, in the
    // order they began.
    std::vector<AddressConflict> conflicts() const;
    // Those that concern the switch with this MAC text or address.
    std::vector<AddressConflict> conflictsOf(std::string_view macText,
                                             std::string_view ipText) const;
    // The MAC heard from two addresses: no request that carries a password
    // goes to it until a later discovery hears it from one.
    std::optional<AddressConflict> conflictOf(std::string_view macText) const;
    // What the open round heard so far, or else the last one that ended:
    // any reply of the MAC, and the addresses its datagrams came from
    // (those that reported them).
    bool heardInRound(std::string_view macText) const;
    std::vector<std::string> addressesHeard(std::string_view macText) const;

    bool markAliveByTrap(std::string_view ipText) override;
    DeviceRecord monitoredRecordAt(std::string_view ipText) const override;
    // Copies reply into an existing record, keeping its DHCP state when a
    // reply of interface version 2 or higher does not report it.
    static void mergeReply(DeviceRecord& existing, const DeviceRecord& reply);

    // Identity. slotOf finds a switch as the lists find replies: by MAC text
    // in its list, or, for a Monitor List switch that has not answered yet,
    // by IP text; nullopt when it is no longer there.
    std::optional<int> slotOf(const SwitchId& id) const;
    std::optional<DeviceRecord> recordOf(const SwitchId& id) const;
    // The identity of the record in a slot (rows show their own slot).
    SwitchId idOf(int slot) const;
    // A switch named by an IP text or a MAC text, as a front end without a
    // selection names it: a Monitor List record first, as replies are
    // matched, else the first Discovery List record.
    std::optional<SwitchId> findTarget(std::string_view key, bool isIp) const;

    // Changes of list and membership. Each returns the message that refused
    // it, for the caller to show; the table is then unchanged.
    MaybeMessage moveToList(int slot, MoveRule rule);
    // "Maximum of 256 monitor\ndevices reached." when the Monitor List is full.
    MaybeMessage checkRoomToAdd() const;
    // A record the add-by-address dialog filled, appended as a new row
    // unless the Monitor List is full or a row has its address.
    MaybeMessage addByAddress(const DeviceRecord& added);
    // Removes exactly these slots (each once, any order) and compacts.
    void removeSlots(const std::vector<int>& slots);
    void clearDiscovered();

private:
    using Message = TableMessage;
    using Pending = MaybeMessage;

    friend class Access;

    bool validRow(int row) const;
    SlotSearch findLocked(std::string_view key, SearchKey by, CurrentList list) const;
    // The first record of each list with this MAC text, from one look-up.
    struct MacSlots {
        SlotSearch monitored;
        SlotSearch discovered;
    };
    MacSlots findByMacLocked(std::string_view macText) const;
    // The lookup keys of the slots in use, rebuilt after any change made
    // through Access or a removal, and kept per slot by the operations here.
    void indexSlotLocked(int k) const;
    void rebuildIndexLocked() const;
    int countLocked(CurrentList list) const;
    void complete(DeviceRecord& r, ListState state, int known) const;
    void refreshRowLocked(int k);
    void removeSlotsLocked(const std::vector<bool>& doomed);
    bool duplicateAddressLocked(int row) const;
    std::optional<int> slotOfLocked(const SwitchId& id) const;
    enum class Follow { Same, Now, Later, Never, Elsewhere };
    Follow followLocked(const DeviceRecord& entry, const DeviceRecord& r,
                        const ReplyOrigin& origin) const;
    static bool usableAddress(const DeviceRecord& r, const ReplyOrigin& origin);
    bool backedBySender(const DeviceRecord& r, const ReplyOrigin& origin) const;
    void noteHeardLocked(const DeviceRecord& r, const ReplyOrigin& origin);
    std::vector<AddressConflict> conflictsLocked() const;
    std::optional<AddressConflict> macConflictLocked(std::string_view macText) const;
    // How a reply is copied into a record.
    using Store = void (*)(DeviceRecord& entry, const DeviceRecord& reply);
    // Copies reply into slot k as store does and shows the slot. A reply
    // that leaves the record as it was (a switch answering again, a flood)
    // costs one comparison of the raw records: no text is formatted, no row
    // compared and no key hashed.
    void storeLocked(int k, const DeviceRecord& reply, Store store);
    struct HeldReply {
        DeviceRecord reply;
        Store store = nullptr;
    };
    // The Monitor List step of the apply operations for slot k found by MAC:
    // true when the reply was handled there (entered, held or dropped), false
    // when it belongs in the Discovery List.
    bool enterMonitoredLocked(int k, DeviceRecord& r, const ReplyOrigin& origin, Store store);
    SlotSearch monitoredByIpLocked(const DeviceRecord& r, const ReplyOrigin& origin,
                                   bool withMac) const;
    void show(const Pending& message) const;
    void noteDropped();

    // Recursive so that a model reading record() or rowCount() from inside a
    // row notification does not deadlock; other threads still wait.
    mutable std::recursive_mutex lock_;
    uint32_t protocolId_;
    Operator& op_;
    std::vector<DeviceRecord> slots_;
    struct SlotKeys {
        uint64_t ip = 0;
        uint64_t mac = 0;
        bool indexed = false;
    };
    mutable std::vector<SlotKeys> keys_;
    mutable SlotIndex byIp_{kSlots};
    mutable SlotIndex byMac_{kSlots};
    mutable bool indexStale_ = true;
    mutable int slotsWithoutMac_ = 0; // indexed slots whose MAC text is empty
    DeviceRows rows_;
    long repliesDropped_ = 0;
    std::function<void()> dropListener_;
    bool roundOpen_ = false;
    ConflictRound round_;                             // what this round heard
    ConflictRound lastRound_;                         // what the last ended round heard
    std::unordered_map<std::string, HeldReply> held_; // replies from a new address
    std::vector<AddressConflict> conflicts_;          // known before this round
};

// The table with its mutex held. Every call here is the unlocked primitive
// of the DeviceTable operation of the same name.
class DeviceTable::Access {
public:
    DeviceRecord& slot(int i);
    int rowCount() const;
    SlotSearch findMonitoredByIp(std::string_view ipText) const;
    SlotSearch findMonitoredByMac(std::string_view macText) const;
    SlotSearch findDiscoveredByMac(std::string_view macText) const;
    int countMonitored() const;
    // Shows slot k: appends its row (known marker 0) or replaces row k.
    void refreshRow(int k);

private:
    friend class DeviceTable;
    explicit Access(DeviceTable& table);
    DeviceTable& t_;
    std::unique_lock<std::recursive_mutex> guard_;
};

} // namespace corvane
