// corvane-cli: the utility without a window, for scripts and the lab.
//
//   corvane-cli [--cfg DIR] discover [--wait SECONDS] [--json]
//   corvane-cli [--cfg DIR] watch [--period 15|30|60|120|300] [--for SECONDS] [--ticks]
//   corvane-cli [--cfg DIR] set TARGET KEY=VALUE... | password TARGET | dhcp-refresh TARGET
//   corvane-cli [--cfg DIR] monitor-list show|add IP|remove TARGET|save [FILE]|load FILE
//   corvane-cli [--cfg DIR] log [--clear]
//   corvane-cli [--cfg DIR] upgrade TARGET... --firmware FILE
//   corvane-cli [--cfg DIR] doctor [--json] [--wait SECONDS]
//
// It obeys the same one-instance rule as the window. Messages the window
// would show in its message box go to standard error as "caption: text".
// Exit codes: 0 success, 1 failure, 2 usage, 130 / 143 ended by SIGINT /
// SIGTERM before done (a watch ends with 0 on them).

#include "cli/cli_session.h"
#include "cli/cmd_discover.h"
#include "cli/cmd_doctor.h"
#include "cli/cmd_log.h"
#include "cli/cmd_monitor_list.h"
#include "cli/cmd_password.h"
#include "cli/cmd_set.h"
#include "cli/cmd_upgrade.h"
#include "cli/cmd_watch.h"
#include "platform/atomic_file.h"
#include "platform/net_helper_client.h"
#include "platform/program_folder.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <string>

using namespace corvane;

namespace {

constexpr const char* kWatchExitCodesHelp =
        "Exit codes: 0 success (Ctrl-C or SIGTERM are the ordinary end of a watch), 1 failure "
        "(the reason on standard error), 2 usage error; 130 (interrupted) and 143 (terminated) "
        "are not used by watch.";
constexpr const char* kDoctorExitCodesHelp =
        "Exit codes: 0 no failure found, 1 a failure found, 2 usage error; Ctrl-C or SIGTERM "
        "only end its discovery early and the report still follows, so 130 (interrupted) and "
        "143 (terminated) are not used by doctor.";

// The exit codes at the end of the --help of a command and of every
// subcommand under it, after what the command says there itself.
void addExitCodes(CLI::App& command, const char* text) {
    const std::string said = command.get_footer();
    command.footer(said.empty() ? std::string(text) : said + "\n\n" + text);
    for (CLI::App* sub : command.get_subcommands({})) {
        addExitCodes(*sub, text);
    }
}

int parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // Before the arguments are looked at: capabilities this process was
    // started with go to the network helper, none stay here.
    startNetHelperAndDropCapabilities();
    // Before any thread exists, so that every thread inherits the mask and
    // the stop signals reach the session's signalfd only.
    blockStopSignals();

    CLI::App app{"Corvane Utility on the command line: discovery and liveness of the switches."};
    app.require_subcommand(1);
    std::string cfg;
    app.add_option("--cfg", cfg,
                   "Configuration folder holding define.ecf, monitor.cfg and syslog.log "
                   "(default: CORVANE_CFG, else cfg beside the program when writable, else "
                   "~/.config/corvane-utility/cfg)");
    app.footer("Configuration folder in use: " +
               describeConfigFolder(chooseConfigFolder(configFolderInputs())));
    DiscoverOptions discover;
    CLI::App* discoverCommand = addDiscoverCommand(app, discover);
    WatchOptions watch;
    CLI::App* watchCommand = addWatchCommand(app, watch);
    SetOptions set;
    CLI::App* setCommand = addSetCommand(app, set);
    SwitchRequestOptions password;
    CLI::App* passwordCommand = addPasswordCommand(app, password);
    SwitchRequestOptions dhcpRefresh;
    CLI::App* dhcpRefreshCommand = addDhcpRefreshCommand(app, dhcpRefresh);
    MonitorListOptions monitorList;
    CLI::App* monitorListCommand = addMonitorListCommand(app, monitorList);
    LogOptions log;
    CLI::App* logCommand = addLogCommand(app, log);
    UpgradeOptions upgrade;
    CLI::App* upgradeCommand = addUpgradeCommand(app, upgrade);
    DoctorOptions doctor;
    CLI::App* doctorCommand = addDoctorCommand(app, doctor);
    for (CLI::App* sub : app.get_subcommands({})) {
        addExitCodes(*sub, sub == watchCommand    ? kWatchExitCodesHelp
                           : sub == doctorCommand ? kDoctorExitCodesHelp
                                                  : kExitCodesHelp);
    }
    app.footer(app.get_footer() + "\n" + kExitCodesHelp);
    if (int rc = parse(app, argc, argv); rc >= 0) {
        return rc;
    }
    // Temporaries of saves that were killed mid-way.
    sweepStaleTemporaries(cfg.empty() ? configFolder() : cfg);

    // The file subcommands need no event loop and no instance. Their files
    // are replaced atomically, so a stop signal may end them where they are
    // (the shell then reports 130 or 143).
    if (monitorListCommand->parsed() || logCommand->parsed()) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    if (monitorListCommand->parsed()) {
        return runMonitorList(cfg, *monitorListCommand, monitorList);
    }
    if (logCommand->parsed()) {
        return runLog(cfg, log);
    }
    int qtArgc = 1;
    QCoreApplication qt(qtArgc, argv);
    if (discoverCommand->parsed()) {
        return runDiscover(cfg, discover);
    }
    if (watchCommand->parsed()) {
        return runWatch(cfg, watch);
    }
    if (setCommand->parsed()) {
        return runSet(cfg, set);
    }
    if (passwordCommand->parsed()) {
        return runPassword(cfg, password);
    }
    if (dhcpRefreshCommand->parsed()) {
        return runDhcpRefresh(cfg, dhcpRefresh);
    }
    if (upgradeCommand->parsed()) {
        return runUpgrade(cfg, upgrade);
    }
    if (doctorCommand->parsed()) {
        return runDoctor(cfg, doctor);
    }
    return kExitUsage;
}
