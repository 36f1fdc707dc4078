#include "cli/subcommand_table.h"

#include "cli/cli_session.h"
#include "cli/cmd_apply.h"
#include "cli/cmd_backup.h"
#include "cli/cmd_discover.h"
#include "cli/cmd_doctor.h"
#include "cli/cmd_log.h"
#include "cli/cmd_monitor_list.h"
#include "cli/cmd_password.h"
#include "cli/cmd_set.h"
#include "cli/cmd_upgrade.h"
#include "cli/cmd_watch.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <type_traits>

namespace corvane {

namespace {

constexpr const char* kWatchExitCodesHelp =
        "Exit codes: 0 success (Ctrl-C or SIGTERM are the ordinary end of a watch), 1 failure "
        "(the reason on standard error), 2 usage error; 130 (interrupted) and 143 (terminated) "
        "are not used by watch.";
constexpr const char* kDoctorExitCodesHelp =
        "Exit codes: 0 no failure found, 1 a failure found, 2 usage error; Ctrl-C or SIGTERM "
        "only end its discovery early and the report still follows, so 130 (interrupted) and "
        "143 (terminated) are not used by doctor.";

using Run = std::function<int(const std::string& cfgFolder)>;

struct Subcommand {
    // Adds the subcommand under app and returns it with what runs it.
    std::pair<CLI::App*, Run> (*add)(CLI::App& app);
    SubcommandNeeds needs;
    const char* exitCodesHelp;
};

// One subcommand's options, held for as long as what runs it: addCommand
// declares the subcommand over them, runCommand reads them once parsed (with
// the subcommand itself when it has subcommands of its own to tell apart).
template <typename Options, auto addCommand, auto runCommand>
std::pair<CLI::App*, Run> bind(CLI::App& app) {
    auto options = std::make_shared<Options>();
    CLI::App* command = addCommand(app, *options);
    if constexpr (std::is_invocable_v<decltype(runCommand), const std::string&, const CLI::App&,
                                      const Options&>) {
        return {command, [options, command](const std::string& cfg) {
                    return runCommand(cfg, *command, *options);
                }};
    } else {
        return {command, [options](const std::string& cfg) { return runCommand(cfg, *options); }};
    }
}

// In the order of the --help.
const Subcommand kSubcommands[] = {
        {bind<DiscoverOptions, addDiscoverCommand, runDiscover>, SubcommandNeeds::EventLoop,
         kDiscoverExitCodesHelp},
        {bind<WatchOptions, addWatchCommand, runWatch>, SubcommandNeeds::EventLoop,
         kWatchExitCodesHelp},
        {bind<SetOptions, addSetCommand, runSet>, SubcommandNeeds::EventLoop, kSetExitCodesHelp},
        {bind<ApplyOptions, addApplyCommand, runApply>, SubcommandNeeds::EventLoop,
         kApplyExitCodesHelp},
        {bind<BackupOptions, addBackupCommand, runBackup>, SubcommandNeeds::EventLoop,
         kBackupExitCodesHelp},
        {bind<SwitchRequestOptions, addPasswordCommand, runPassword>, SubcommandNeeds::EventLoop,
         kExitCodesHelp},
        {bind<SwitchRequestOptions, addDhcpRefreshCommand, runDhcpRefresh>,
         SubcommandNeeds::EventLoop, kExitCodesHelp},
        {bind<MonitorListOptions, addMonitorListCommand, runMonitorList>, SubcommandNeeds::Files,
         kExitCodesHelp},
        {bind<LogOptions, addLogCommand, runLog>, SubcommandNeeds::Files, kExitCodesHelp},
        {bind<UpgradeOptions, addUpgradeCommand, runUpgrade>, SubcommandNeeds::EventLoop,
         kUpgradeExitCodesHelp},
        {bind<DoctorOptions, addDoctorCommand, runDoctor>, SubcommandNeeds::EventLoop,
         kDoctorExitCodesHelp},
};

// The exit codes at the end of the --help of a command and of every
// subcommand under it, after what the command says there itself.
void addExitCodes(CLI::App& command, const char* text) {
    const std::string said = command.get_footer();
    command.footer(said.empty() ? std::string(text) : said + "\n\n" + text);
    for (CLI::App* sub : command.get_subcommands({})) {
        addExitCodes(*sub, text);
    }
}

} // namespace

std::vector<AddedSubcommand> addSubcommands(CLI::App& app) {
    std::vector<AddedSubcommand> added;
    for (const Subcommand& s : kSubcommands) {
        auto [command, run] = s.add(app);
        addExitCodes(*command, s.exitCodesHelp);
        added.push_back({command, s.needs, std::move(run)});
    }
    return added;
}

const AddedSubcommand* chosenSubcommand(const std::vector<AddedSubcommand>& subcommands) {
    for (const AddedSubcommand& s : subcommands) {
        if (s.command->parsed()) {
            return &s;
        }
    }
    return nullptr;
}

} // namespace corvane
