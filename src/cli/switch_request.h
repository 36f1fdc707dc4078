#pragma once

// The road of set, password and dhcp-refresh: a Discovery as the window's
// button runs it, the target's row selected, the window's command with its
// checks, the dialog's rules, the request sent as the dialog sends it and
// the switch's answer awaited.

#include "app/commands.h"
#include "cli/password_input.h"
#include "dialogs/set_request.h"

#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace corvane {

class CliSession;
class DeviceTable;
class Engine;
struct ProtocolState;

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

// The row whose record has the target's IP or MAC text (Monitor List rows
// first, as the receive path matches), or -1.
int findTargetRow(const DeviceTable& table, std::string_view key, bool isIp);

// findTargetRow for a target as given: kExitOk with the row, or the exit
// code after a message ("not an IP address or a MAC address", or
// `missing` when no row has it).
int resolveTarget(const DeviceTable& table, const std::string& target, const char* missing,
                  int& row);

// Starts the session and runs one Discovery as the window's button does,
// collecting replies for waitSeconds. kExitOk, or the exit code.
int startAndDiscover(CliSession& session, double waitSeconds);

// The rows as a dialog sees them when OK is pressed, and the context over
// them. Moves but never copies, since the context points into the rows.
struct RequestSnapshot {
    RequestSnapshot() = default;
    RequestSnapshot(const RequestSnapshot&) = delete;
    RequestSnapshot& operator=(const RequestSnapshot&) = delete;

    std::vector<DeviceRecord> rows;
    SetContext context;
};
void takeRequestSnapshot(Engine& engine, RequestSnapshot& snapshot);

using SwitchCommand = CommandOutcome (*)(const DeviceTable&, ProtocolState&);

// Starts the session, discovers, selects the target's row and runs the
// window's command. kExitOk when the command opened `expected`; otherwise
// the exit code (the refusal has been shown).
int openOnTarget(CliSession& session, const SwitchRequestOptions& options, SwitchCommand command,
                 CommandAction expected);

// The dialog's OK: the refusal is shown (exit 1), or the request sent and the
// switch's answer awaited; kExitOk only on its acknowledgement.
int sendAndAwait(CliSession& session, SetOutcome& outcome, double answerSeconds);

} // namespace corvane
