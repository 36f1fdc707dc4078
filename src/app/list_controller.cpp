#include "app/list_controller.h"

#include "app/device_table.h"
#include "app/list_operator.h"
#include "base/operator.h"
#include "protocol/protocol_state.h"

#include <algorithm>

namespace corvane {

ListController::ListController(DeviceTable& table, ProtocolState& state, Operator& op,
                               ListOperator& dialogs)
        : table_(table), state_(state), op_(op), dialogs_(dialogs) {}

void ListController::setSelection(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [this](int r) { return r < 0 || r >= table_.rowCount(); });
    selected_ = std::move(rows);
}

SelectionKind ListController::classifySelection() const {
    if (selected_.size() > 1) {
        return SelectionKind::Several;
    }
    if (selected_.empty()) {
        return SelectionKind::NoSelection;
    }
    return table_.record(selected_.front()).listState == Discovered ? SelectionKind::OneDiscovered
                                                                    : SelectionKind::OneMonitored;
}

std::optional<SwitchId> ListController::locateSelected(SelectionKind kind) const {
    if (selected_.size() != 1 ||
        (kind != SelectionKind::OneDiscovered && kind != SelectionKind::OneMonitored)) {
        return std::nullopt;
    }
    SwitchId id = table_.idOf(selected_.front());
    id.list = kind == SelectionKind::OneDiscovered ? CurrentList::Discovery : CurrentList::Monitor;
    return id;
}

bool ListController::isOnlySelected(int row) const {
    return selected_.size() == 1 && selected_.front() == row;
}

// Product family 2 has neither a web interface nor a password manager.
void ListController::updateButtonLook() {
    buttonsGreyed_ = !selected_.empty() && table_.record(selected_.front()).productFamily == 2;
}

void ListController::show(const std::optional<TableMessage>& message) const {
    if (message) {
        op_.showMessageBox(message->text, message->caption, message->style);
    }
}

void ListController::onClick(int hitRow, int column) {
    buttonsGreyed_ = false;
    if (hitRow < 0 || hitRow >= table_.rowCount() || selected_.size() != 1) {
        return;
    }
    if (column == 0) {
        toggleMonitor(selected_.front());
    }
    updateButtonLook();
}

void ListController::onDoubleClick() {
    if (selected_.size() != 1) {
        return;
    }
    buttonsGreyed_ = false;
    const DeviceRecord rec = table_.record(selected_.front());
    if (rec.listState == Discovered) {
        if (monitorRow(selected_.front()) == 0) {
            updateButtonLook();
        }
        return;
    }
    if (rec.productFamily == 2) {
        return;
    }
    if (!dialogs_.openWebBrowser(fieldText(rec.ipText))) {
        op_.showMessageBox(std::string(kBrowserFailedText), "Error", kStyleError);
    }
}

void ListController::toggleMonitor(int row) {
    if (isOnlySelected(row)) {
        show(table_.moveToList(row, MoveRule::Toggle));
    }
}

int ListController::monitorRow(int row) {
    if (!isOnlySelected(row)) {
        return 0;
    }
    const MaybeMessage refused = table_.moveToList(row, MoveRule::IntoMonitorList);
    show(refused);
    return refused ? -1 : 0;
}

void ListController::addByAddress() {
    if (const MaybeMessage full = table_.checkRoomToAdd()) {
        show(full);
        return;
    }
    // The dialog fills a record of its own: replies keep arriving while it
    // is open and may take the slot that was free when it opened.
    DeviceRecord added = zeroRecord();
    if (dialogs_.runAddByAddress(added)) {
        show(table_.addByAddress(added));
    }
}

void ListController::deleteRows() {
    if (selected_.empty()) {
        return;
    }
    if (op_.showMessageBox("Delete entry?", "Warning", kStyleWarning) == kResultClosed) {
        return;
    }
    // The box ran an event loop: the view has reported what is selected now.
    table_.removeSlots(selected_);
    selected_.clear();
}

// classifySelection's two refusals, then the command on the located switch.
CommandOutcome ListController::onOneSwitch(int commandValue, std::string_view noneText,
                                           SwitchCommand command) {
    const SelectionKind kind = classifySelection();
    if (kind == SelectionKind::Several || kind == SelectionKind::NoSelection) {
        beginCommand(state_, commandValue);
        return refusedCommand(kind == SelectionKind::Several ? kOnlyOneText : noneText);
    }
    return command(table_, state_, *locateSelected(kind));
}

CommandOutcome ListController::deviceSettings() {
    return onOneSwitch(command::DeviceSettings, kSelectDeviceText, deviceSettingsCommand);
}

CommandOutcome ListController::passwordManager() {
    return onOneSwitch(command::PasswordManager, kSelectDeviceText, passwordManagerCommand);
}

// The DHCP test of the one selected switch comes before the selection
// count; the command layer makes it first.
CommandOutcome ListController::dhcpRefresh() {
    return onOneSwitch(command::DhcpRefresh, kSelectOneDeviceText, dhcpRefreshCommand);
}

CommandOutcome ListController::webAccess() {
    if (selected_.size() != 1) {
        beginCommand(state_, command::WebAccess);
        return refusedCommand(kOnlyOneText);
    }
    return webAccessCommand(table_, state_, table_.idOf(selected_.front()));
}

CommandOutcome ListController::multiFirmwareUpgrade(UpgradeQueue& queue) {
    std::vector<SwitchId> targets;
    for (int row : selected_) {
        targets.push_back(table_.idOf(row));
    }
    return multiFirmwareUpgradeCommand(table_, state_, targets, queue);
}

CommandOutcome ListController::rerun(int pendingOperation) {
    switch (pendingOperation) {
    case pending::Settings:
        return deviceSettings();
    case pending::PasswordChange:
        return passwordManager();
    case pending::DhcpRefresh:
        return dhcpRefresh();
    default:
        return {};
    }
}

} // namespace corvane
