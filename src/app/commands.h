#pragma once

// The main window's commands without the window: the selection checks, the
// refusal texts, and the state a command leaves for the dialogs and the
// receive path (current command, current switch and list, pending
// operation). Each returns what the front end must do next, so the window,
// the command-line front end and the tests share one set of rules.

#include "dialogs/set_request.h"
#include "firmware/upgrade_target.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class DeviceTable;
struct ProtocolState;

inline constexpr std::string_view kOnlyOneText = "Only one device can be selected";
inline constexpr std::string_view kSelectDeviceText = "Please select a device.";
inline constexpr std::string_view kSelectOneDeviceText = "Please select one device ";
inline constexpr std::string_view kUploadFirmwareText =
        "Switch cannot be configured.\nPlease upload firmware and retry.";
inline constexpr std::string_view kCannotConfigureText = "Switch cannot be configured.";
inline constexpr std::string_view kDhcpDisabledText = "The device you selected \n DHCP disabled.";
inline constexpr std::string_view kMonitorStateText =
        "Please select one device in the \n monitor state";
inline constexpr std::string_view kBrowserFailedText = "Unable to open Web browser.";
inline constexpr std::string_view kSelectSwitchesText = "Please selected switches .";
inline constexpr std::string_view kSameNameText =
        "Please selected switches \n with the same name .";
inline constexpr std::string_view kSameVersionText =
        "Please selected switches \n with the same proto_ver .";
inline constexpr std::string_view kMacInvalidText = "Device MAC is invalid .";
inline constexpr std::string_view kNoUpgradeText =
        "The device is not support \n to upgrade firmware .";

enum class CommandAction {
    Nothing, // the command ends without a message (product family 2)
    Refuse,  // show the refusal
    OpenDeviceSettings,
    OpenPasswordManager,
    OpenDhcpRefresh,
    OpenWebBrowser, // http://<ipText>; a failure shows kBrowserFailedText
    OpenFirmwareUpgrade,
};

struct CommandOutcome {
    CommandAction action = CommandAction::Nothing;
    Refusal refusal;    // Refuse: caption "Error", style 80
    std::string ipText; // OpenWebBrowser
};

// What Multi Firmware Upgrade hands to the upgrade dialog: one target per
// selected row, in ascending row order, and those rows.
struct UpgradeQueue {
    std::vector<UpgradeTarget> targets;
    std::vector<int> rows;
};

// Button 1000. Opens the dialog also for a red-marked switch of interface
// version 4, which accepts the red set command.
CommandOutcome deviceSettingsCommand(const DeviceTable& table, ProtocolState& state);
// Button 1001. Product family 2 has no password manager; red is refused
// without the interface-4 exception.
CommandOutcome passwordManagerCommand(const DeviceTable& table, ProtocolState& state);
// Button 1003. The DHCP test comes first, before the selection count.
CommandOutcome dhcpRefreshCommand(const DeviceTable& table, ProtocolState& state);
// Button 1004.
CommandOutcome webAccessCommand(const DeviceTable& table, ProtocolState& state);
// Button 1133. The queue is emptied first and keeps the targets appended
// before a refusal in the walk.
CommandOutcome multiFirmwareUpgradeCommand(const DeviceTable& table, ProtocolState& state,
                                           UpgradeQueue& queue);

// After a "Password error" reply: the command of the pending operation
// (settings 1, password change 2, DHCP refresh 4) for the row selected now;
// any other value gives Nothing and changes no state.
CommandOutcome rerunCommand(int pendingOperation, const DeviceTable& table, ProtocolState& state);

} // namespace corvane
