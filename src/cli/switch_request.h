#pragma once

// The road of set, password and dhcp-refresh: a Discovery as the window's
// button runs it, the target found by its address, the command layer's
// command with its checks, the dialog's rules, the request sent as the
// dialog sends it and the switch's answer awaited.

#include "app/commands.h"
#include "cli/password_input.h"
#include "dialogs/set_request.h"

#include <functional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace corvane {

class CliSession;
class DeviceTable;
class Engine;

struct SwitchRequestOptions {
    std::string target;
    double waitSeconds = 3.0;   // discovery replies before the command
    double answerSeconds = 5.0; // the switch's acknowledgement
    PasswordSource password;
};

// TARGET, --wait, --timeout and the password options.
void addSwitchRequestOptions(CLI::App& sub, SwitchRequestOptions& options);

// The table's form of a target: an IP text as dotted decimal, a MAC text as
// 12 lowercase hex digits (":" and "-" between pairs accepted). Empty when
// the text is neither.
std::string targetKey(std::string_view target, bool& isIp);

// findTarget for a target as given: the switch, or the exit code after a
// message ("not an IP address or a MAC address", or `missing` when no row
// has it).
struct TargetLookup {
    int exitCode = 0; // kExitOk with the switch
    SwitchId id;
};
TargetLookup resolveTarget(const DeviceTable& table, const std::string& target,
                           const char* missing);

// Starts the session and runs one Discovery as the window's button does,
// collecting replies for waitSeconds, then ends its round. kExitOk, or the
// exit code.
int startAndDiscover(CliSession& session, double waitSeconds);

// Another Discovery on a started session, as the button runs it, its round
// ended after waitSeconds. kExitOk, or the stop signal's exit code.
int discoverAgain(CliSession& session, double waitSeconds);

// Ends the discovery round; each Monitor List switch that followed its MAC
// to a new address is named on standard error.
void endDiscovery(Engine& engine);

// Starts the session, discovers, finds the target and runs the command
// layer's command on it. kExitOk with the switch when the command opened
// `expected`; otherwise the exit code (the refusal has been shown).
TargetLookup openOnTarget(CliSession& session, const SwitchRequestOptions& options,
                          SwitchCommand command, CommandAction expected);

// The dialog's OK on the switch: its rules over the rows taken now, or the
// refusal when it has left its list, moved or answers from two addresses.
using DialogRules = std::function<SetOutcome(const SetContext&)>;
SetOutcome acceptOn(Engine& engine, const SwitchId& target, const DialogRules& rules);

// The refusal is shown (exit 1), or the request sent and the switch's
// answer awaited; kExitOk only on its acknowledgement.
int sendAndAwait(CliSession& session, SetOutcome& outcome, double answerSeconds);

} // namespace corvane
