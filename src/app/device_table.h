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

#include "app/device_rows.h"
#include "protocol/device_record.h"
#include "protocol/receive_path.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

class Operator;
class ListOperator;
struct Settings;

// Result of a search: the first matching slot, or the row count (where a new
// record would go) with found = false.
struct SlotSearch {
    int slot = 0;
    bool found = false;
};

enum class SelectionKind { Several, NoSelection, OneDiscovered, OneMonitored };

// The record a one-switch command works on.
struct LocatedSwitch {
    int slot = 0; // the found slot, or the row count when the MAC text matched nothing
    bool found = false;
    int list = 0; // 0 Discovery List, 1 Monitor List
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
    // The operator's selection as the view reports it (ascending or not).
    void setSelection(const std::vector<int>& rows);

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

    // Entering replies: see ReceiveLists.
    void applyDiscoveryReply(DeviceRecord reply) override;
    int applyReply(DeviceRecord reply) override;
    int applyDhcpFailReply(DeviceRecord reply) override;
    bool markAliveByTrap(std::string_view ipText) override;
    DeviceRecord monitoredRecordAt(std::string_view ipText) const override;
    // Copies reply into an existing record, keeping its DHCP state when a
    // reply of interface version 2 or higher does not report it.
    static void mergeReply(DeviceRecord& existing, const DeviceRecord& reply);

    // Operator actions. toggleMonitor and monitorRow act only when `row` is
    // the one selected row; monitorRow returns -1 when it refused a
    // duplicate address, else 0.
    void toggleMonitor(int row);
    int monitorRow(int row);
    void addByAddress(ListOperator& dialogs);
    void deleteRows();
    void clearDiscovered();

    // Commands that work on one switch.
    SelectionKind classifySelection() const;
    LocatedSwitch locateSelected(SelectionKind kind) const;

    // The view's click and double-click (hitRow -1: no row hit).
    void onClick(int hitRow, int column);
    void onDoubleClick(ListOperator& launcher);
    // The remembered look of "Web Access" and "Device Password Manager".
    bool buttonsGreyed() const { return buttonsGreyed_; }

private:
    struct Message {
        std::string text;
        std::string caption;
        int style;
    };
    using Pending = std::optional<Message>;

    friend class Access;

    bool validRow(int row) const;
    SlotSearch findLocked(std::string_view key, bool byMac, bool monitored) const;
    // The lookup keys of the slots in use, rebuilt after any change made
    // through Access or a removal, and kept per slot by the operations here.
    void indexSlotLocked(int k) const;
    void rebuildIndexLocked() const;
    int countLocked(bool discovered) const;
    void complete(DeviceRecord& r, ListState state, int known) const;
    void refreshRowLocked(int k);
    void removeSlotsLocked(const std::vector<bool>& doomed);
    bool duplicateAddressLocked(int row) const;
    Pending moveLocked(int row, bool toggle, int& result);
    void updateButtonLookLocked();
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
    using Index = std::unordered_map<uint64_t, std::vector<int>>; // key -> slots, ascending
    mutable std::vector<SlotKeys> keys_;
    mutable Index byIp_;
    mutable Index byMac_;
    mutable bool indexStale_ = true;
    DeviceRows rows_;
    bool buttonsGreyed_ = false;
    long repliesDropped_ = 0;
    std::function<void()> dropListener_;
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
