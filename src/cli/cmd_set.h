#pragma once

// corvane-cli set TARGET KEY=VALUE... [--force] [--revert-on-loss]
// [--search SECONDS]: the Device Settings command and its dialog without the
// window. Fields not given keep what the dialog shows when it opens. A new
// address goes through the checks of a safe address change, and the switch
// is searched for at it once it acknowledged (address_change_follow.h).

#include "cli/address_change_follow.h"
#include "cli/switch_request.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace corvane {

class CliSession;
struct DeviceSettingForm;

struct AddressChangeOptions {
    bool force = false;        // an address outside this computer's subnets
    bool revertOnLoss = false; // the old address back when the switch is lost
    double searchSeconds = 30; // for the switch at its new address
};

struct SetOptions {
    SwitchRequestOptions request;
    std::vector<std::string> assignments;
    AddressChangeOptions change;
};

// --force, --revert-on-loss and --search, for set and apply.
void addAddressChangeOptions(CLI::App& sub, AddressChangeOptions& options);

// The end of set's --help.
extern const char* const kSetExitCodesHelp;

CLI::App* addSetCommand(CLI::App& app, SetOptions& options);
int runSet(const std::string& cfgFolder, const SetOptions& options);

// The request of a settings form on its way out: the refusal shown, or the
// checks of an address change, the send and the switch's answer awaited,
// and for a new address the search and, when asked, the revert.
struct SentSettings {
    int exitCode = 1;
    bool sent = false;
    bool acknowledged = false;
    bool addressChanged = false;
    ChangeFollowed followed; // when the address changed
    std::string reason;      // why it did not end as asked (a message's text)
};
SentSettings sendSafely(CliSession& session, const SwitchId& target, const DeviceSettingForm& form,
                        SetOutcome& outcome, const AddressChangeOptions& options,
                        double answerSeconds);

} // namespace corvane
