#include "app/commands.h"

#include "app/device_table.h"
#include "protocol/protocol_state.h"

#include <cstdio>
#include <optional>

namespace corvane {

namespace {

CommandOutcome refuse(std::string_view text) {
    return refusedCommand(text);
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

// The target's record, which becomes the current switch. A switch added by
// address and still silent has no record to fill a dialog from and no MAC to
// address a request to; one that left its list meanwhile has none at all.
std::optional<Refusal> locate(const DeviceTable& table, ProtocolState& state,
                              const SwitchId& target, DeviceRecord& found) {
    state.currentSwitch = target;
    const std::optional<DeviceRecord> rec = table.recordOf(target);
    if (!rec) {
        return errorRefusal(kSwitchGoneText);
    }
    found = *rec;
    if (auto silent = checkSwitchAnswered(found)) {
        return silent;
    }
    return refusePasswordRequest(table, target);
}

std::string withAddresses(const char* format, const std::string& a, const std::string& b) {
    char text[256];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    return text;
}

bool redMarked(const DeviceRecord& rec) {
    return rec.mark == kRedMark;
}

std::string_view redRefusal(const SwitchId& target) {
    return target.list == CurrentList::Discovery ? kUploadFirmwareText : kCannotConfigureText;
}

} // namespace

std::optional<Refusal> refusePasswordRequest(const DeviceTable& table, const SwitchId& target) {
    const std::optional<DeviceRecord> rec = table.recordOf(target);
    if (!rec) {
        return errorRefusal(kSwitchGoneText);
    }
    if (const auto conflict = table.conflictOf(fieldText(rec->macText))) {
        return errorRefusal(withAddresses(kAddressConflictFormat, conflict->addresses[0],
                                          conflict->addresses[1]));
    }
    const std::string now(fieldText(rec->ipText));
    if (!target.ip.empty() && target.ip != now) {
        return errorRefusal(withAddresses(kAddressChangedFormat, target.ip, now));
    }
    return std::nullopt;
}

CommandOutcome refusedCommand(std::string_view text) {
    CommandOutcome out;
    out.action = CommandAction::Refuse;
    out.refusal = errorRefusal(text);
    return out;
}

void beginCommand(ProtocolState& state, int commandValue) {
    state.currentCommand = commandValue;
}

CommandOutcome deviceSettingsCommand(const DeviceTable& table, ProtocolState& state,
                                     const SwitchId& target) {
    beginCommand(state, command::DeviceSettings);
    DeviceRecord current{};
    if (auto refusal = locate(table, state, target, current)) {
        return refuse(*refusal);
    }
    if (redMarked(current) && current.interfaceVersion != 4) {
        return refuse(redRefusal(target));
    }
    return open(CommandAction::OpenDeviceSettings, state, pending::Settings);
}

CommandOutcome passwordManagerCommand(const DeviceTable& table, ProtocolState& state,
                                      const SwitchId& target) {
    beginCommand(state, command::PasswordManager);
    DeviceRecord current{};
    if (auto refusal = locate(table, state, target, current)) {
        return refuse(*refusal);
    }
    if (current.productFamily == 2) {
        return {};
    }
    if (redMarked(current)) {
        return refuse(redRefusal(target));
    }
    return open(CommandAction::OpenPasswordManager, state, pending::PasswordChange);
}

CommandOutcome dhcpRefreshCommand(const DeviceTable& table, ProtocolState& state,
                                  const SwitchId& target) {
    beginCommand(state, command::DhcpRefresh);
    if (const std::optional<DeviceRecord> rec = table.recordOf(target);
        rec && (rec->dhcpState != kStateOn || rec->interfaceVersion < 3)) {
        return refuse(kDhcpDisabledText);
    }
    DeviceRecord current{};
    if (auto refusal = locate(table, state, target, current)) {
        return refuse(*refusal);
    }
    return open(CommandAction::OpenDhcpRefresh, state, pending::DhcpRefresh);
}

CommandOutcome webAccessCommand(const DeviceTable& table, ProtocolState& state,
                                const SwitchId& target) {
    beginCommand(state, command::WebAccess);
    state.currentSwitch = target;
    const std::optional<DeviceRecord> rec = table.recordOf(target);
    if (!rec) {
        return refuse(kSwitchGoneText);
    }
    if (rec->productFamily == 2) {
        return {};
    }
    if (rec->listState == Discovered) {
        return refuse(kMonitorStateText);
    }
    if (redMarked(*rec)) {
        return refuse(kUploadFirmwareText);
    }
    CommandOutcome out;
    out.action = CommandAction::OpenWebBrowser;
    out.ipText = std::string(fieldText(rec->ipText));
    return out;
}

CommandOutcome multiFirmwareUpgradeCommand(const DeviceTable& table, ProtocolState& state,
                                           const std::vector<SwitchId>& targets,
                                           UpgradeQueue& queue) {
    beginCommand(state, command::MultiFirmwareUpgrade);
    queue.targets.clear();
    if (targets.empty()) {
        return refuse(kSelectSwitchesText);
    }
    std::vector<DeviceRecord> records;
    for (const SwitchId& target : targets) {
        std::optional<DeviceRecord> rec = table.recordOf(target);
        if (!rec) {
            return refuse(kSwitchGoneText);
        }
        records.push_back(*rec);
    }
    const DeviceRecord& reference = records.front();
    for (size_t i = 0; i < records.size(); ++i) {
        const DeviceRecord& rec = records[i];
        if (fieldText(rec.productName) != fieldText(reference.productName)) {
            return refuse(kSameNameText);
        }
        if (rec.protocolVersion != reference.protocolVersion) {
            return refuse(kSameVersionText);
        }
        if (fieldText(rec.macText).empty()) {
            return refuse(kMacInvalidText);
        }
        if (auto refused = refusePasswordRequest(table, targets[i])) {
            return refuse(*refused);
        }
        state.currentSwitch = targets[i];
        queue.targets.push_back(makeUpgradeTarget(rec));
    }
    // Only the last switch is asked; the others were checked for name and
    // version only.
    if ((records.back().capabilities[0] & cap::NoUpgrade) != 0) {
        return refuse(kNoUpgradeText);
    }
    CommandOutcome out;
    out.action = CommandAction::OpenFirmwareUpgrade;
    return out;
}

} // namespace corvane
