#pragma once

// The command layer: the operations of the window's button strip on a named
// switch, without the window. Each takes its target as the switch's
// identity, checks it, leaves the state the dialogs and the receive path
// read (current command, current switch, pending operation) and returns what
// the front end must do next. The window turns its selection into targets
// (list_controller.h); the command-line front end names them directly.

#include "dialogs/set_request.h"
#include "firmware/upgrade_target.h"
#include "protocol/switch_id.h"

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

// A MAC heard from two addresses in one discovery, and a switch that moved
// between the operator's choice and the request: nothing with its password
// goes out. Kept to short lines: the message box does not wrap.
inline constexpr const char* kAddressConflictFormat =
        "This switch answers from two addresses,\n%s and %s.\nNothing is sent to it until a "
        "Discovery\nfinds it at one address.";
inline constexpr const char* kAddressChangedFormat =
        "The switch has moved from %s to %s.\nPlease select it again.";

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
// switch, in the order given.
struct UpgradeQueue {
    std::vector<UpgradeTarget> targets;
};

// Button 1000. Opens the dialog also for a red-marked switch of interface
// version 4, which accepts the red set command.
CommandOutcome deviceSettingsCommand(const DeviceTable& table, ProtocolState& state,
                                     const SwitchId& target);
// Button 1001. Product family 2 has no password manager; red is refused
// without the interface-4 exception.
CommandOutcome passwordManagerCommand(const DeviceTable& table, ProtocolState& state,
                                      const SwitchId& target);
// Button 1003. The DHCP test comes first.
CommandOutcome dhcpRefreshCommand(const DeviceTable& table, ProtocolState& state,
                                  const SwitchId& target);
// Button 1004.
CommandOutcome webAccessCommand(const DeviceTable& table, ProtocolState& state,
                                const SwitchId& target);
// Button 1133. The queue is emptied first and keeps the targets appended
// before a refusal in the walk.
CommandOutcome multiFirmwareUpgradeCommand(const DeviceTable& table, ProtocolState& state,
                                           const std::vector<SwitchId>& targets,
                                           UpgradeQueue& queue);

// A request with a password may go to the switch: nullopt, or the refusal
// when it answers from two addresses (naming both) or has moved from the
// address it was chosen at (target.ip, when given).
std::optional<Refusal> refusePasswordRequest(const DeviceTable& table, const SwitchId& target);

// One of the one-switch commands above.
using SwitchCommand = CommandOutcome (*)(const DeviceTable&, ProtocolState&, const SwitchId&);

// The outcome that shows a refusal (caption "Error", style 80).
CommandOutcome refusedCommand(std::string_view text);

// Sets the current command; the button strip shows it as pressed.
void beginCommand(ProtocolState& state, int commandValue);

} // namespace corvane
