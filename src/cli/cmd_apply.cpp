#include "cli/cmd_apply.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/fleet_plan.h"
#include "cli/apply_report.h"
#include "cli/cli_session.h"
#include "cli/fleet_file.h"
#include "cli/secrets_file.h"
#include "cli/set_assignments.h"
#include "dialogs/device_setting_rules.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace corvane {

const char* const kApplyExitCodesHelp =
        "Exit codes: 0 every switch ended as the file says (with --check: nothing would "
        "change), 1 failure (a switch refused, not acknowledged, not verified or not found; "
        "with --check: something would change), 2 usage error, 3 nothing was sent because of "
        "an error in FILE or the secrets file (its line and column on standard error), 130 "
        "interrupted (Ctrl-C), 143 terminated (SIGTERM).";

CLI::App* addApplyCommand(CLI::App& app, ApplyOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "apply", "Put the switches into the state a file describes: the fields that differ "
                     "from what each switch reports go to it in one settings request, through "
                     "the checks of Device Settings; then each is verified by its MAC.");
    sub->add_option("FILE", options.file,
                    "CSV with a header line of mac and any of set's keys (an empty cell leaves "
                    "the field as it is), or an inventory written by discover --inventory")
            ->required();
    sub->add_flag("--check", options.check,
                  "Send nothing; print the plan: per MAC each field that would change, from -> "
                  "to");
    sub->add_option("--report", options.report,
                    "Write a JSON report to FILE (atomically): per switch the fields changed, "
                    "sent, acknowledged, verified, and the reason when it did not end as the "
                    "file says");
    sub->add_option("--secrets", options.secrets,
                    "Passwords by switch: lines MAC=PASSWORD, a file only its owner may read; "
                    "the others take the one password of --password-stdin, --password-file or "
                    "the prompt");
    sub->add_option("--wait", options.waitSeconds,
                    "Seconds to collect discovery replies, before and after the changes "
                    "(default 3)")
            ->check(CLI::Range(0.0, 3600.0));
    sub->add_option("--timeout", options.answerSeconds,
                    "Seconds to wait for each switch's answer (default 5)")
            ->check(CLI::Range(0.1, 3600.0));
    addPasswordOptions(*sub, options.password);
    addAddressChangeOptions(*sub, options.change);
    return sub;
}

namespace {

// One password for every switch without one in the secrets file, read once
// and only when a switch needs it.
class Passwords {
public:
    Passwords(const ApplyOptions& options, const SecretsFile& secrets)
            : options_(options), secrets_(secrets) {}
    // nullptr after the reader's message (exit code in readCode()).
    const std::string* of(const std::string& mac) {
        if (const std::string* own = secrets_.passwordOf(mac)) {
            return own;
        }
        if (!read_) {
            read_ = true;
            readCode_ = readPasswords(options_.password, {"Password"}, common_);
        }
        return readCode_ == kExitOk ? &common_[0] : nullptr;
    }
    int readCode() const { return readCode_; }

private:
    const ApplyOptions& options_;
    const SecretsFile& secrets_;
    PasswordLines common_;
    bool read_ = false;
    int readCode_ = kExitOk;
};

struct Run {
    CliSession& session;
    const ApplyOptions& options;
    Passwords& passwords;
};

// The switch of a row as the discovery heard it, by its MAC.
std::optional<SwitchId> heard(Engine& engine, const std::string& mac) {
    if (!engine.table().heardInRound(mac)) {
        return std::nullopt;
    }
    return engine.table().findTarget(mac, false);
}

// The form as Device Settings opens it, with the fields that change typed in.
bool fillForm(DeviceSettingForm& form, const std::vector<FieldChange>& fields, std::string& error) {
    std::vector<Assignment> assignments;
    for (const FieldChange& f : fields) {
        Assignment a;
        if (!parseAssignment(f.key, f.to, a, error)) {
            return false;
        }
        assignments.push_back(std::move(a));
    }
    return applyAssignments(form, assignments, error);
}

// One switch's request, as set sends it; what became of it goes into r.
void send(Run& run, const SwitchId& id, SwitchResult& r) {
    Engine& engine = run.session.engine();
    run.session.op().resetWindow(); // each switch's messages are shown
    const CommandOutcome command = engine.runCommand(deviceSettingsCommand, id);
    if (command.action != CommandAction::OpenDeviceSettings) {
        r.reason = command.action == CommandAction::Refuse ? command.refusal.text
                                                           : "the switch offers no settings";
        return;
    }
    DeviceSettingForm form = openDeviceSetting(engine.table().recordOf(id).value_or(zeroRecord()),
                                               engine.settings().displayMode, id.list);
    std::string error;
    if (!fillForm(form, r.fields, error)) {
        r.reason = error;
        return;
    }
    const auto accept = [&engine, &id, &form] {
        return acceptOn(engine, id, [&form](const SetContext& context) {
            return acceptDeviceSetting(form, context);
        });
    };
    // The checks before the password's own come first, so a switch they
    // refuse needs no password.
    SetOutcome outcome = accept();
    if (outcome.refusal && outcome.refusal->text == kPasswordLengthText) {
        const std::string* password = run.passwords.of(id.mac);
        if (password == nullptr) {
            r.reason = "no password";
            return;
        }
        if (!setPassword(form, *password, error)) {
            r.reason = error;
            return;
        }
        outcome = accept();
    }
    const SentSettings sent = sendSafely(run.session, id, form, outcome, run.options.change,
                                         run.options.answerSeconds);
    wipeSecret(form.password.text);
    wipeSecret(form.systemKey.text);
    r.sent = sent.sent;
    r.acknowledged = sent.acknowledged;
    r.reason = sent.reason;
}

// The plan of one row against what the discovery heard.
SwitchResult planOf(Engine& engine, const FleetRow& row) {
    SwitchResult r;
    r.mac = row.mac;
    r.ip = row.ip;
    if (row.mac.empty()) {
        r.skipped = true;
        r.reason = "the switch has not answered yet (no MAC)";
        return r;
    }
    const std::optional<SwitchId> id = heard(engine, row.mac);
    if (!id) {
        r.reason = "not found by the discovery";
        return r;
    }
    const DeviceRecord rec = engine.table().recordOf(*id).value_or(zeroRecord());
    r.ip = std::string(fieldText(rec.ipText));
    r.fields = fleetChanges(row.fields, rec);
    r.verified = r.fields.empty();
    return r;
}

// After the changes: one discovery, and each switch sent to compared again.
bool verify(CliSession& session, const std::vector<FleetRow>& rows,
            std::vector<SwitchResult>& results, double waitSeconds) {
    if (int rc = discoverAgain(session, waitSeconds); rc != kExitOk) {
        return false;
    }
    Engine& engine = session.engine();
    for (size_t i = 0; i < rows.size(); ++i) {
        SwitchResult& r = results[i];
        if (!r.acknowledged) {
            continue;
        }
        const std::optional<SwitchId> id = heard(engine, r.mac);
        if (!id) {
            r.reason = "not heard again after the change";
            continue;
        }
        const DeviceRecord rec = engine.table().recordOf(*id).value_or(zeroRecord());
        r.ip = std::string(fieldText(rec.ipText));
        const std::vector<FieldChange> left = fleetChanges(rows[i].fields, rec);
        r.verified = left.empty();
        if (!left.empty()) {
            r.reason = "reports " + left.front().key + " \"" + left.front().from +
                       "\", the file says \"" + left.front().to + "\"";
        }
    }
    return true;
}

int finish(const ApplyOptions& options, const std::vector<SwitchResult>& results) {
    bool allAsTheFileSays = true;
    for (const SwitchResult& r : results) {
        const std::string line = resultLine(r);
        std::fwrite(line.data(), 1, line.size(), stdout);
        allAsTheFileSays = allAsTheFileSays && (r.skipped || r.verified);
    }
    std::fflush(stdout);
    if (!options.report.empty() &&
        replaceFileAtomically(options.report, reportJson(results), NewFileMode{}) != 0) {
        std::fprintf(stderr, "corvane-cli: %s could not be written: %s\n", options.report.c_str(),
                     fileErrorText(errno).c_str());
        return kExitFailure;
    }
    return allAsTheFileSays ? kExitOk : kExitFailure;
}

} // namespace

int runApply(const std::string& cfgFolder, const ApplyOptions& options) {
    std::string error;
    const std::optional<std::vector<FleetRow>> rows = readFleetFile(options.file, error);
    SecretsFile secrets;
    if (!rows || (!options.secrets.empty() && secrets.read(options.secrets, error) != 0)) {
        std::fprintf(stderr, "corvane-cli: %s\ncorvane-cli: nothing sent\n", error.c_str());
        return kExitRefused;
    }
    CliSession session(cfgFolder);
    if (int rc = startAndDiscover(session, options.waitSeconds); rc != kExitOk) {
        return rc;
    }
    Engine& engine = session.engine();
    std::vector<SwitchResult> results;
    bool anyToSend = false;
    for (const FleetRow& row : *rows) {
        results.push_back(planOf(engine, row));
        const std::string plan = planLines(results.back());
        std::fwrite(plan.data(), 1, plan.size(), stdout);
        anyToSend = anyToSend || !results.back().fields.empty();
    }
    if (!anyToSend) {
        std::printf("nothing to send: every switch found is as the file says\n");
    }
    if (options.check || !anyToSend) {
        return finish(options, results);
    }
    Passwords passwords(options, secrets);
    Run run{session, options, passwords};
    bool sent = false;
    for (size_t i = 0; i < rows->size(); ++i) {
        SwitchResult& r = results[i];
        if (r.skipped || r.fields.empty() || !r.reason.empty()) {
            continue;
        }
        send(run, *engine.table().findTarget(r.mac, false), r);
        sent = sent || r.sent;
        if (passwords.readCode() != kExitOk) {
            return passwords.readCode();
        }
    }
    if (sent && !verify(session, *rows, results, options.waitSeconds)) {
        return session.stopCode();
    }
    return finish(options, results);
}

} // namespace corvane
