#include "cli/cmd_set.h"

#include "app/device_table.h"
#include "app/engine/address_follower.h"
#include "app/engine/engine.h"
#include "cli/address_change_follow.h"
#include "cli/cli_session.h"
#include "cli/password_input.h"
#include "cli/set_assignments.h"
#include "dialogs/device_setting_rules.h"
#include "platform/code_page.h"
#include "protocol/protocol_state.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <utility>

namespace corvane {

const char* const kSetExitCodesHelp =
        "Exit codes: 0 success (a new address: the switch answers there), 1 failure (the reason "
        "on standard error; a new address: the switch does not answer there in time), 2 usage "
        "error, 3 refused before anything was sent (an address outside this computer's subnets "
        "without --force), 130 interrupted (Ctrl-C), 143 terminated (SIGTERM).";

void addAddressChangeOptions(CLI::App& sub, AddressChangeOptions& options) {
    sub.add_flag("--force", options.force,
                 "Send a new address that lies in no subnet of the adapter the switch answered "
                 "on (the switch is then reachable only by broadcast)");
    sub.add_flag("--revert-on-loss", options.revertOnLoss,
                 "When the switch does not answer at its new address in time, send its old "
                 "address back by broadcast and report whether it answers there again");
    sub.add_option("--search", options.searchSeconds,
                   "Seconds to search for the switch by its MAC at its new address after it "
                   "acknowledged (default 30)")
            ->check(CLI::Range(0.5, 3600.0));
}

CLI::App* addSetCommand(CLI::App& app, SetOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "set", "Change a switch's settings as the Device Settings dialog does; fields not "
                   "given keep the values the dialog shows when it opens.");
    addSwitchRequestOptions(*sub, options.request);
    sub->add_option("KEY=VALUE", options.assignments,
                    "ip, mask, gateway, trap (IPv4 addresses); dhcp, lldp, snmp (on or off); "
                    "name, location, group-interval, system-key (texts)")
            ->required();
    addAddressChangeOptions(*sub, options.change);
    sub->footer("A new ip is refused when another switch of either list or this computer has "
                "it; after the switch acknowledged, it is searched for by its MAC and \"MAC now "
                "answers at ADDRESS\" printed on standard output.");
    return sub;
}

int runSet(const std::string& cfgFolder, const SetOptions& options) {
    std::vector<Assignment> assignments;
    std::string error;
    if (!parseAssignments(options.assignments, assignments, error)) {
        std::fprintf(stderr, "corvane-cli: %s\n", error.c_str());
        return kExitUsage;
    }
    CliSession session(cfgFolder);
    const TargetLookup target = openOnTarget(session, options.request, deviceSettingsCommand,
                                             CommandAction::OpenDeviceSettings);
    if (target.exitCode != kExitOk) {
        return target.exitCode;
    }
    Engine& engine = session.engine();
    DeviceSettingForm form =
            openDeviceSetting(engine.table().recordOf(target.id).value_or(zeroRecord()),
                              engine.settings().displayMode, target.id.list);
    if (!applyAssignments(form, assignments, error)) {
        std::fprintf(stderr, "corvane-cli: %s\n", error.c_str());
        return kExitUsage;
    }
    PasswordLines password;
    if (int rc = readPasswords(options.request.password, {"Password"}, password); rc != kExitOk) {
        return rc;
    }
    const bool fits = setPassword(form, password[0], error);
    password.wipe();
    if (!fits) {
        wipeSecret(form.password.text);
        std::fprintf(stderr, "corvane-cli: %s\n", error.c_str());
        return kExitUsage;
    }
    SetOutcome outcome = acceptOn(engine, target.id, [&form](const SetContext& context) {
        return acceptDeviceSetting(form, context);
    });
    const SentSettings sent = sendSafely(session, target.id, form, outcome, options.change,
                                         options.request.answerSeconds);
    wipeSecret(form.password.text);
    return sent.exitCode;
}

namespace {

std::string oneLine(std::string text) {
    for (char& c : text) {
        c = c == '\n' ? ' ' : c;
    }
    return text;
}

} // namespace

SentSettings sendSafely(CliSession& session, const SwitchId& target, const DeviceSettingForm& form,
                        SetOutcome& outcome, const AddressChangeOptions& options,
                        double answerSeconds) {
    SentSettings out;
    if (outcome.refusal) {
        out.reason = oneLine(outcome.refusal->text);
        out.exitCode = sendAndAwait(session, outcome, answerSeconds);
        return out;
    }
    Engine& engine = session.engine();
    const AddressChange change = engine.addressFollower().check(target, outcome.request);
    const ChangeVerdict verdict = checkChangeBeforeSending(session, change, options.force);
    if (verdict != ChangeVerdict::Go) {
        wipeSetRequest(outcome.request);
        out.reason = verdict == ChangeVerdict::NeedsForce
                             ? std::string(kOutsideSubnetsText) + " (--force sends it)"
                             : oneLine(change.refusal->text);
        out.exitCode = verdict == ChangeVerdict::NeedsForce ? kExitRefused : kExitFailure;
        return out;
    }
    SetOutcome revert;
    if (change.changes && options.revertOnLoss) {
        revert = buildRevertRequest(form, engine.table().recordOf(target).value_or(zeroRecord()),
                                    engine.settings().protocolId);
    }
    const long asked = session.op().askedCount();
    out.sent = true;
    out.exitCode = sendAndAwait(session, outcome, answerSeconds);
    out.acknowledged = out.exitCode == kExitOk;
    if (!out.acknowledged) {
        out.reason = session.op().askedCount() > asked ? oneLine(session.op().lastAskedText())
                                                       : "not acknowledged";
    } else if (change.changes) {
        out.addressChanged = true;
        out.followed = followAddressChange(session, target.mac, change,
                                           options.revertOnLoss ? &revert : nullptr,
                                           options.searchSeconds, answerSeconds);
        out.exitCode = out.followed.found ? kExitOk : kExitFailure;
        if (!out.followed.found) {
            char to[20];
            dottedText(change.to, to);
            out.reason = std::string("does not answer at ") + to +
                         (out.followed.reverted ? "; its old address was sent back" : "");
        }
    }
    wipeSetRequest(revert.request);
    return out;
}

} // namespace corvane
