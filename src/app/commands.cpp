/*
 * Turns the row selection and the records behind it into one CommandOutcome per command. Every
 * command stores its own code in state.currentCommand before any check, so that value changes even
 * when a refusal follows. The checks then run in a fixed order and the first that fails decides
 * the text. Settings, password and DHCP refresh share refuseUnlessConfigurable, which also leaves
 * the located switch and list in the state, and they set pendingOperation only on success.
 * rerunCommand takes that number later to run the same command again from its start.
 */
#include "app/commands.h"

#include "app/device_table.h"
#include "protocol/protocol_state.h"

#include <optional>

namespace corvane {

namespace {

CommandOutcome refuse(std::string_view text) {
    CommandOutcome out;
    out.action = CommandAction::Refuse;
    out.refusal = errorRefusal(text);
    return out;
}

CommandOutcome refuse(const Refusal& refusal) {
    CommandOutcome out;
    out.action = CommandAction::Refuse;
    out.refusal = refusal;
    return out;
}

// The only writer of pendingOperation here, so a refused command leaves the value of the last one
// that opened a dialog.
CommandOutcome open(CommandAction action, ProtocolState& state, int pendingOperation) {
    state.pendingOperation = pendingOperation;
    CommandOutcome out;
    out.action = action;
    return out;
}

// The one selected row's record; rows show their own slot.
DeviceRecord selectedRecord(const DeviceTable& table) {
    // firstSelected gives -1 when nothing is selected, so callers establish that one row is
    // selected before they come here.
    return table.record(table.rows().firstSelected());
}

// classifySelection's two refusals, then locateSelected into the state.
// Returns the refusal text, empty when exactly one row is selected.
std::string_view locateOne(const DeviceTable& table, ProtocolState& state,
                           std::string_view noneText, SelectionKind& kind) {
    // Written before either refusal; callers need it afterwards to choose between the two red
    // texts.
    kind = table.classifySelection();
    if (kind == SelectionKind::Several) {
        return kOnlyOneText;
    }
    if (kind == SelectionKind::NoSelection) {
        return noneText;
    }
    // Reached with exactly one row selected. A refusal above leaves the previous switch and list
    // in the state.
    const LocatedSwitch located = table.locateSelected(kind);
    state.currentSwitch = located.slot;
    state.currentList = located.list;
    return {};
}

// The checks the three configuration commands share: one row selected and
// located, and a switch that has answered. A switch added by address and
// still silent has no record to fill a dialog from and no MAC to address a
// request to.
std::optional<CommandOutcome> refuseUnlessConfigurable(const DeviceTable& table,
                                                       ProtocolState& state,
                                                       std::string_view noneText,
                                                       SelectionKind& kind) {
    // Must come first: selectedRecord needs one selected row. When a silent switch is refused
    // below, the state already points at it.
    if (std::string_view text = locateOne(table, state, noneText, kind); !text.empty()) {
        return refuse(text);
    }
    if (auto silent = checkSwitchAnswered(selectedRecord(table))) {
        return refuse(*silent);
    }
    return std::nullopt;
}

bool redMarked(const DeviceRecord& rec) {
    return rec.mark == kRedMark;
}

std::string_view redRefusal(SelectionKind kind) {
    return kind == SelectionKind::OneDiscovered ? kUploadFirmwareText : kCannotConfigureText;
}

} // namespace

CommandOutcome deviceSettingsCommand(const DeviceTable& table, ProtocolState& state) {
    state.currentCommand = command::DeviceSettings;
    SelectionKind kind{};
    if (auto refusal = refuseUnlessConfigurable(table, state, kSelectDeviceText, kind)) {
        return *refusal;
    }
    const DeviceRecord current = table.record(state.currentSwitch);
    // A red switch of interface version 3 is refused and one of version 4 goes on; without the
    // mark the version does not matter.
    if (redMarked(current) && current.interfaceVersion != 4) {
        return refuse(redRefusal(kind));
    }
    return open(CommandAction::OpenDeviceSettings, state, pending::Settings);
}

CommandOutcome passwordManagerCommand(const DeviceTable& table, ProtocolState& state) {
    state.currentCommand = command::PasswordManager;
    SelectionKind kind{};
    if (auto refusal = refuseUnlessConfigurable(table, state, kSelectDeviceText, kind)) {
        return *refusal;
    }
    const DeviceRecord current = table.record(state.currentSwitch);
    // Tested before the mark, so a red switch of family 2 also ends without a message.
    // currentSwitch and currentList have changed by then, pendingOperation has not.
    if (current.productFamily == 2) {
        return {};
    }
    if (redMarked(current)) {
        return refuse(redRefusal(kind));
    }
    return open(CommandAction::OpenPasswordManager, state, pending::PasswordChange);
}

CommandOutcome dhcpRefreshCommand(const DeviceTable& table, ProtocolState& state) {
    state.currentCommand = command::DhcpRefresh;
    // With no row or several, this block is skipped and the shared checks below give the refusal.
    // With one row, any DHCP state but kStateOn, or interface version 2, is refused here, even for
    // a switch that has not answered yet.
    if (table.rows().selectedCount() == 1) {
        const DeviceRecord rec = selectedRecord(table);
        if (rec.dhcpState != kStateOn || rec.interfaceVersion < 3) {
            return refuse(kDhcpDisabledText);
        }
    }
    SelectionKind kind{};
    if (auto refusal = refuseUnlessConfigurable(table, state, kSelectOneDeviceText, kind)) {
        return *refusal;
    }
    return open(CommandAction::OpenDhcpRefresh, state, pending::DhcpRefresh);
}

CommandOutcome webAccessCommand(const DeviceTable& table, ProtocolState& state) {
    state.currentCommand = command::WebAccess;
    // No row and several rows get the same text. This command does not use locateOne, so
    // currentList keeps its value.
    if (table.rows().selectedCount() != 1) {
        return refuse(kOnlyOneText);
    }
    state.currentSwitch = table.rows().firstSelected();
    const DeviceRecord rec = table.record(state.currentSwitch);
    if (rec.productFamily == 2) {
        return {};
    }
    if (rec.listState == Discovered) {
        return refuse(kMonitorStateText);
    }
    if (redMarked(rec)) {
        return refuse(kUploadFirmwareText);
    }
    CommandOutcome out;
    out.action = CommandAction::OpenWebBrowser;
    // Copied into a string of its own, because rec ends with this function.
    out.ipText = std::string(fieldText(rec.ipText));
    return out;
}

CommandOutcome multiFirmwareUpgradeCommand(const DeviceTable& table, ProtocolState& state,
                                           UpgradeQueue& queue) {
    state.currentCommand = command::MultiFirmwareUpgrade;
    queue.targets.clear();
    queue.rows.clear();
    const std::vector<int> selected = table.rows().selectedRows();
    if (selected.empty()) {
        return refuse(kSelectSwitchesText);
    }
    const DeviceRecord reference = table.record(selected.front());
    // Each row is compared with the first selected one. For rows 2, 5 and 7 where only 7 has
    // another name, the walk stops at 7: the queue holds 2 and 5, currentSwitch is 5, and
    // currentList is already that of row 7.
    for (int row : selected) {
        const DeviceRecord rec = table.record(row);
        state.currentList = rec.listState == Discovered ? 0 : 1;
        if (fieldText(rec.productName) != fieldText(reference.productName)) {
            return refuse(kSameNameText);
        }
        if (rec.protocolVersion != reference.protocolVersion) {
            return refuse(kSameVersionText);
        }
        if (fieldText(rec.macText).empty()) {
            return refuse(kMacInvalidText);
        }
        state.currentSwitch = row;
        UpgradeTarget target = makeUpgradeTarget(rec);
        target.inMonitorList = state.currentList;
        // Both vectors grow together, so one index names the same switch in each.
        queue.targets.push_back(target);
        queue.rows.push_back(row);
    }
    // Only the last selected switch is asked; the others were checked for
    // name and version only.
    if ((table.record(selected.back()).capabilities[0] & cap::NoUpgrade) != 0) {
        return refuse(kNoUpgradeText);
    }
    CommandOutcome out;
    out.action = CommandAction::OpenFirmwareUpgrade;
    return out;
}

CommandOutcome rerunCommand(int pendingOperation, const DeviceTable& table, ProtocolState& state) {
    // The checks run again in full, as the selection may have changed since. On success the
    // command stores the same pendingOperation, so a further rerun finds it.
    switch (pendingOperation) {
    case pending::Settings:
        return deviceSettingsCommand(table, state);
    case pending::PasswordChange:
        return passwordManagerCommand(table, state);
    case pending::DhcpRefresh:
        return dhcpRefreshCommand(table, state);
    default:
        return {};
    }
}

} // namespace corvane
