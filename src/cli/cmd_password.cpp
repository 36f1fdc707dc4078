#include "cli/cmd_password.h"

#include "app/engine/engine.h"
#include "cli/cli_session.h"
#include "cli/password_input.h"
#include "dialogs/dhcp_refresh_rules.h"
#include "dialogs/password_change_rules.h"
#include "platform/code_page.h"

#include <CLI/CLI.hpp>

#include <string>

namespace corvane {

CLI::App* addPasswordCommand(CLI::App& app, SwitchRequestOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "password", "Change a switch's password as the Device Password Manager does: the "
                        "original password, the new one and its confirmation.");
    addSwitchRequestOptions(*sub, options);
    return sub;
}

int runPassword(const std::string& cfgFolder, const SwitchRequestOptions& options) {
    CliSession session(cfgFolder);
    const TargetLookup target = openOnTarget(session, options, passwordManagerCommand,
                                             CommandAction::OpenPasswordManager);
    if (target.exitCode != kExitOk) {
        return target.exitCode;
    }
    PasswordLines lines;
    if (int rc = readPasswords(options.password,
                               {"Original password", "New password", "Confirm password"}, lines);
        rc != kExitOk) {
        return rc;
    }
    PasswordChangeEntries entries;
    entries.original = utf8ToUtf16(lines[0]);
    entries.newPassword = utf8ToUtf16(lines[1]);
    entries.confirm = utf8ToUtf16(lines[2]);
    lines.wipe();
    SetOutcome outcome =
            acceptOn(session.engine(), target.id, [&entries](const SetContext& context) {
                return acceptPasswordChange(entries, context);
            });
    wipeSecret(entries.original);
    wipeSecret(entries.newPassword);
    wipeSecret(entries.confirm);
    return sendAndAwait(session, outcome, options.answerSeconds);
}

CLI::App* addDhcpRefreshCommand(CLI::App& app, SwitchRequestOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "dhcp-refresh", "Ask a switch to renew its DHCP lease, as the DHCP Refresh command "
                            "does after its password prompt.");
    addSwitchRequestOptions(*sub, options);
    return sub;
}

int runDhcpRefresh(const std::string& cfgFolder, const SwitchRequestOptions& options) {
    CliSession session(cfgFolder);
    const TargetLookup target =
            openOnTarget(session, options, dhcpRefreshCommand, CommandAction::OpenDhcpRefresh);
    if (target.exitCode != kExitOk) {
        return target.exitCode;
    }
    PasswordLines lines;
    if (int rc = readPasswords(options.password, {"Password"}, lines); rc != kExitOk) {
        return rc;
    }
    std::u16string password = utf8ToUtf16(lines[0]);
    lines.wipe();
    SetOutcome outcome =
            acceptOn(session.engine(), target.id, [&password](const SetContext& context) {
                return acceptDhcpRefresh(password, context);
            });
    wipeSecret(password);
    return sendAndAwait(session, outcome, options.answerSeconds);
}

} // namespace corvane
