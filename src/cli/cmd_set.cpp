#include "cli/cmd_set.h"

#include "app/device_table.h"
#include "app/engine/address_follower.h"
#include "app/engine/engine.h"
#include "cli/address_change_follow.h"
#include "cli/cli_session.h"
#include "cli/password_input.h"
#include "dialogs/device_setting_rules.h"
#include "platform/code_page.h"
#include "protocol/protocol_state.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>

#include <cstdio>
#include <utility>

namespace corvane {

namespace {

enum class FieldKind { Address, Text, Radio };

struct FieldKey {
    const char* key;
    FieldKind kind;
};

// The dialog's fields by the names the command line gives them.
constexpr FieldKey kKeys[] = {
        {"ip", FieldKind::Address},      {"mask", FieldKind::Address},
        {"gateway", FieldKind::Address}, {"trap", FieldKind::Address},
        {"dhcp", FieldKind::Radio},      {"lldp", FieldKind::Radio},
        {"snmp", FieldKind::Radio},      {"name", FieldKind::Text},
        {"location", FieldKind::Text},   {"group-interval", FieldKind::Text},
        {"system-key", FieldKind::Text},
};

struct Assignment {
    std::string key;
    FieldKind kind = FieldKind::Text;
    std::string text;
    uint32_t address = 0; // host order
    bool on = false;
};

const FieldKey* findKey(const std::string& key) {
    for (const FieldKey& k : kKeys) {
        if (key == k.key) {
            return &k;
        }
    }
    return nullptr;
}

// KEY=VALUE with a known key, each key once, values of the right form.
bool parseAssignments(const std::vector<std::string>& args, std::vector<Assignment>& out,
                      std::string& error) {
    for (const std::string& arg : args) {
        const size_t eq = arg.find('=');
        Assignment a;
        a.key = arg.substr(0, eq);
        const FieldKey* k = eq == std::string::npos ? nullptr : findKey(a.key);
        if (k == nullptr) {
            error = arg + ": expected KEY=VALUE with KEY one of ip, mask, gateway, dhcp, name, "
                          "location, trap, group-interval, lldp, system-key, snmp";
            return false;
        }
        for (const Assignment& seen : out) {
            if (seen.key == a.key) {
                error = a.key + " is given twice";
                return false;
            }
        }
        a.kind = k->kind;
        a.text = arg.substr(eq + 1);
        in_addr addr{};
        if (a.kind == FieldKind::Address) {
            if (inet_pton(AF_INET, a.text.c_str(), &addr) != 1) {
                error = a.key + "=" + a.text + ": not an IPv4 address";
                return false;
            }
            a.address = ntohl(addr.s_addr);
        } else if (a.kind == FieldKind::Radio) {
            if (a.text != "on" && a.text != "off") {
                error = a.key + "=" + a.text + ": on or off expected";
                return false;
            }
            a.on = a.text == "on";
        }
        out.push_back(std::move(a));
    }
    return true;
}

// The operator can only type into a field the dialog shows enabled, and no
// more characters than it takes.
template <class DialogField>
bool editable(const std::string& key, const DialogField& field, std::string& error) {
    if (!field.visible) {
        error = key + ": the dialog does not show this field for this switch";
    } else if (!field.enabled) {
        error = key + ": the dialog has this field disabled for this switch";
    }
    return error.empty();
}

bool setText(TextField& field, const Assignment& a, std::string& error) {
    if (!editable(a.key, field, error)) {
        return false;
    }
    std::u16string text = utf8ToUtf16(a.text);
    if (text.size() > field.maxLength) {
        error = a.key + ": at most " + std::to_string(field.maxLength) + " characters";
        return false;
    }
    field.text = std::move(text);
    return true;
}

bool setAddress(AddressField& field, const Assignment& a, std::string& error) {
    if (!editable(a.key, field, error)) {
        return false;
    }
    field.value = a.address;
    return true;
}

bool setRadio(DeviceSettingForm& form, const Assignment& a, std::string& error) {
    RadioPair& pair = a.key == "dhcp" ? form.dhcp : a.key == "lldp" ? form.lldp : form.snmp;
    if (!editable(a.key, pair, error)) {
        return false;
    }
    if (a.key == "dhcp") {
        chooseDhcp(form, a.on);
    } else if (a.key == "lldp") {
        chooseLldp(form, a.on);
    } else {
        chooseSnmp(form, a.on);
    }
    return true;
}

bool applyField(DeviceSettingForm& form, const Assignment& a, std::string& error) {
    if (a.key == "ip") {
        return setAddress(form.ipAddress, a, error);
    }
    if (a.key == "mask") {
        return setAddress(form.subnetMask, a, error);
    }
    if (a.key == "gateway") {
        return setAddress(form.gateway, a, error);
    }
    if (a.key == "trap") {
        return setAddress(form.trapIp, a, error);
    }
    if (a.key == "name") {
        return setText(form.systemName, a, error);
    }
    if (a.key == "location") {
        return setText(form.location, a, error);
    }
    if (a.key == "group-interval") {
        return setText(form.groupInterval, a, error);
    }
    return setText(form.systemKey, a, error);
}

// The radio buttons first, as they enable other fields (DHCP off the
// addresses, LLDP on the system key), then the fields.
bool applyAssignments(DeviceSettingForm& form, const std::vector<Assignment>& list,
                      std::string& error) {
    for (const Assignment& a : list) {
        if (a.kind == FieldKind::Radio && !setRadio(form, a, error)) {
            return false;
        }
    }
    for (const Assignment& a : list) {
        if (a.kind != FieldKind::Radio && !applyField(form, a, error)) {
            return false;
        }
    }
    return true;
}

} // namespace

const char* const kSetExitCodesHelp =
        "Exit codes: 0 success (a new address: the switch answers there), 1 failure (the reason "
        "on standard error; a new address: the switch does not answer there in time), 2 usage "
        "error, 3 refused before anything was sent (an address outside this computer's subnets "
        "without --force), 130 interrupted (Ctrl-C), 143 terminated (SIGTERM).";

void addAddressChangeOptions(CLI::App& sub, SetOptions& options) {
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
    addAddressChangeOptions(*sub, options);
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
    Assignment pw;
    pw.key = "password";
    pw.text.reserve(kPasswordLineMax + 1);
    pw.text = password[0];
    const bool fits = setText(form.password, pw, error);
    wipeSecret(pw.text);
    password.wipe();
    if (!fits) {
        wipeSecret(form.password.text);
        std::fprintf(stderr, "corvane-cli: %s\n", error.c_str());
        return kExitUsage;
    }
    SetOutcome outcome = acceptOn(engine, target.id, [&form](const SetContext& context) {
        return acceptDeviceSetting(form, context);
    });
    const int rc = sendSafely(session, target.id, form, outcome, options);
    wipeSecret(form.password.text);
    return rc;
}

int sendSafely(CliSession& session, const SwitchId& target, const DeviceSettingForm& form,
               SetOutcome& outcome, const SetOptions& options) {
    if (outcome.refusal) {
        return sendAndAwait(session, outcome, options.request.answerSeconds);
    }
    Engine& engine = session.engine();
    const AddressChange change = engine.addressFollower().check(target, outcome.request);
    const ChangeVerdict verdict = checkChangeBeforeSending(session, change, options.force);
    SetOutcome revert;
    if (verdict == ChangeVerdict::Go && change.changes && options.revertOnLoss) {
        revert = buildRevertRequest(form, engine.table().recordOf(target).value_or(zeroRecord()),
                                    engine.settings().protocolId);
    }
    int rc = kExitFailure;
    if (verdict == ChangeVerdict::Go) {
        rc = sendAndAwait(session, outcome, options.request.answerSeconds);
    } else {
        wipeSetRequest(outcome.request);
        rc = verdict == ChangeVerdict::NeedsForce ? kExitRefused : kExitFailure;
    }
    if (rc == kExitOk && change.changes) {
        const ChangeFollowed followed = followAddressChange(
                session, target.mac, change, options.revertOnLoss ? &revert : nullptr,
                options.searchSeconds, options.request.answerSeconds);
        rc = followed.found ? kExitOk : kExitFailure;
    }
    wipeSetRequest(revert.request);
    return rc;
}

} // namespace corvane
