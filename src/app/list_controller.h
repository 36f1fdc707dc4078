#pragma once

// The window's side of the device list: the operator's selection, the click
// and double-click on the list, the look of the buttons that depends on the
// selected switch, and the commands of the button strip as the window runs
// them — the selection checked and turned into the chosen switches'
// identities, then the command layer (commands.h) called with them. Only
// the window has a selection; every other front end names its targets.
//
// User-interface thread only.

#include "app/commands.h"
#include "protocol/switch_id.h"

#include <optional>
#include <vector>

namespace corvane {

class DeviceTable;
class ListOperator;
class Operator;
struct ProtocolState;
struct TableMessage;

enum class SelectionKind { Several, NoSelection, OneDiscovered, OneMonitored };

class ListController {
public:
    ListController(DeviceTable& table, ProtocolState& state, Operator& op, ListOperator& dialogs);

    // The view reports the selected rows after every change of its
    // selection, and after rows were removed (the view drops and moves its
    // selection with them).
    void setSelection(std::vector<int> rows);
    const std::vector<int>& selectedRows() const { return selected_; } // ascending
    int selectedCount() const { return static_cast<int>(selected_.size()); }

    SelectionKind classifySelection() const;
    // The switch of the one selected row, named by the row's MAC text in the
    // list its icon shows (nullopt unless exactly one row is selected).
    std::optional<SwitchId> locateSelected(SelectionKind kind) const;

    // The view's click and double-click (hitRow -1: no row hit).
    void onClick(int hitRow, int column);
    void onDoubleClick();
    // The remembered look of "Web Access" and "Device Password Manager".
    bool buttonsGreyed() const { return buttonsGreyed_; }

    // Act only when `row` is the one selected row; monitorRow returns -1 when
    // it refused a duplicate address, else 0.
    void toggleMonitor(int row);
    int monitorRow(int row);
    void addByAddress();
    void deleteRows();

    // The button strip's commands on the selection.
    CommandOutcome deviceSettings();
    CommandOutcome passwordManager();
    CommandOutcome dhcpRefresh();
    CommandOutcome webAccess();
    CommandOutcome multiFirmwareUpgrade(UpgradeQueue& queue);
    // After a "Password error" reply: the pending operation's command for
    // the row selected now (Nothing for any other operation).
    CommandOutcome rerun(int pendingOperation);

private:
    CommandOutcome onOneSwitch(int commandValue, std::string_view noneText, SwitchCommand command);
    bool isOnlySelected(int row) const;
    void updateButtonLook();
    void show(const std::optional<TableMessage>& message) const;

    DeviceTable& table_;
    ProtocolState& state_;
    Operator& op_;
    ListOperator& dialogs_;
    std::vector<int> selected_;
    bool buttonsGreyed_ = false;
};

} // namespace corvane
