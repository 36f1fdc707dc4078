// The subcommand table as corvane-cli's main uses it: every subcommand in
// --help order, the file subcommands without the event loop, the parsed one
// found, and each --help ending in its own exit codes, down to the
// subcommands of monitor-list.

#include "cli/cli_session.h"
#include "cli/cmd_discover.h"
#include "cli/cmd_upgrade.h"
#include "cli/subcommand_table.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

using namespace corvane;

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(SubcommandTable, AddsEverySubcommandWithWhatItNeeds) {
    CLI::App app;
    const std::vector<AddedSubcommand> all = addSubcommands(app);
    std::vector<std::string> names, files;
    for (const AddedSubcommand& s : all) {
        names.push_back(s.command->get_name());
        if (s.needs == SubcommandNeeds::Files) {
            files.push_back(s.command->get_name());
        }
        EXPECT_TRUE(s.run) << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"discover", "watch", "set", "apply", "backup",
                                               "password", "dhcp-refresh", "monitor-list", "log",
                                               "upgrade", "doctor"}));
    EXPECT_EQ(files, (std::vector<std::string>{"monitor-list", "log"}));

    const char* argv[] = {"corvane-cli", "monitor-list", "remove", "10.9.0.10"};
    app.parse(4, const_cast<char**>(argv));
    const AddedSubcommand* chosen = chosenSubcommand(all);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->command->get_name(), "monitor-list");
}

TEST(SubcommandTable, EachHelpEndsInItsExitCodes) {
    CLI::App app;
    addSubcommands(app);
    struct {
        std::vector<std::string> path;
        std::string end;
    } cases[] = {
            {{"discover"}, kDiscoverExitCodesHelp}, {{"monitor-list", "add"}, kExitCodesHelp},
            {{"watch"}, "are not used by watch."},  {{"doctor"}, "are not used by doctor."},
            {{"upgrade"}, kUpgradeExitCodesHelp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.back());
        CLI::App* command = &app;
        for (const std::string& name : c.path) {
            command = command->get_subcommand(name);
        }
        EXPECT_TRUE(endsWith(command->get_footer(), c.end)) << command->get_footer();
        EXPECT_EQ(command->get_footer().find("Exit codes:"),
                  command->get_footer().rfind("Exit codes:"));
    }
}

} // namespace
