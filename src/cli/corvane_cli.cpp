// corvane-cli: the utility without a window, for scripts and the lab.
//
//   corvane-cli [--cfg DIR] SUBCOMMAND ...
//
// The subcommands are the rows of cli/subcommand_table.cpp; each one's usage
// is at the top of its cli/cmd_<name>.h. It obeys the same one-instance rule
// as the window. Messages the window would show in its message box go to
// standard error as "caption: text". Exit codes: 0 success, 1 failure,
// 2 usage, 3 refused before anything was sent (upgrade, which adds 4 for a
// campaign stopped by its brakes), 130 / 143 / 129 ended by SIGINT / SIGTERM
// / SIGHUP before done (a watch ends with 0 on them).

#include "cli/cli_session.h"
#include "cli/subcommand_table.h"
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
    const std::vector<AddedSubcommand> subcommands = addSubcommands(app);
    app.footer(app.get_footer() + "\n" + kExitCodesHelp);
    if (int rc = parse(app, argc, argv); rc >= 0) {
        return rc;
    }
    // Temporaries of saves that were killed mid-way.
    sweepStaleTemporaries(cfg.empty() ? configFolder() : cfg);

    const AddedSubcommand* chosen = chosenSubcommand(subcommands);
    if (chosen == nullptr) {
        return kExitUsage;
    }
    // The file subcommands need no event loop and no instance. Their files
    // are replaced atomically, so a stop signal may end them where they are
    // (the shell then reports 130, 143 or 129).
    if (chosen->needs == SubcommandNeeds::Files) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return chosen->run(cfg);
    }
    int qtArgc = 1;
    QCoreApplication qt(qtArgc, argv);
    return chosen->run(cfg);
}
