#pragma once

// The subcommands of corvane-cli, added from the one table in
// subcommand_table.cpp. A row ties a subcommand's options to the function
// that adds it (its name, options and help) and the one that runs it, says
// whether it needs the event loop (it binds the ports) or works on files
// alone, and gives the exit codes its --help ends with. A new subcommand is
// its cmd_<name>.{h,cpp} and one row of that table.

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace corvane {

enum class SubcommandNeeds {
    // Works on files alone: no event loop and no instance. Its files are
    // replaced atomically, so a stop signal may end it where it is.
    Files,
    // Binds the ports: a CliSession with its event loop, under the
    // one-instance rule shared with the window.
    EventLoop,
};

struct AddedSubcommand {
    CLI::App* command = nullptr;
    SubcommandNeeds needs = SubcommandNeeds::EventLoop;
    // Runs it with the --cfg folder (empty: the default one); the exit code.
    std::function<int(const std::string& cfgFolder)> run;
};

// Adds every subcommand of the table to app, in table order, each one's
// --help (and that of the subcommands under it) ending in its exit codes.
std::vector<AddedSubcommand> addSubcommands(CLI::App& app);

// The subcommand the parsed command line chose, or nullptr.
const AddedSubcommand* chosenSubcommand(const std::vector<AddedSubcommand>& subcommands);

} // namespace corvane
