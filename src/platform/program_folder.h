#pragma once

// Where the utility finds its files. A program folder of its own keeps them
// in "cfg" beside the program file, as the build does. An installed program
// cannot write there, so each user gets $XDG_CONFIG_HOME/corvane-utility/cfg
// (default ~/.config/...), made on first start and seeded with the installed
// define.ecf. A folder named by the operator (--cfg, CORVANE_CFG) wins.

#include <string>

namespace corvane {

// The folder that holds the running program file (from /proc/self/exe, so
// links are resolved), or "" when the link cannot be read.
std::string programFolder();

enum class ConfigSource { Option, Environment, BesideProgram, UserConfig, None };

// Everything the choice depends on, gathered from the process by
// configFolderInputs() and given by hand in tests.
struct ConfigFolderInputs {
    std::string option;          // --cfg of the command line; "" when not given
    std::string environment;     // CORVANE_CFG; "" when unset
    std::string programFolder;   // "" when unknown
    bool besideWritable = false; // programFolder/cfg is a folder this user may write
    std::string xdgConfigHome;   // XDG_CONFIG_HOME; ignored unless absolute
    std::string home;            // HOME; ignored unless absolute
};

struct ConfigFolderChoice {
    std::string folder; // "" with ConfigSource::None
    ConfigSource source = ConfigSource::None;
};

// The rules, in order: the option, the environment variable, cfg beside the
// program when writable, the per-user folder.
ConfigFolderChoice chooseConfigFolder(const ConfigFolderInputs& in);

// The inputs of this process, with option as given.
ConfigFolderInputs configFolderInputs(const std::string& option = {});

// Makes a per-user folder (and its parents, mode 0700) when missing and
// copies seedFile into it as define.ecf unless one is there; other sources
// are used as they are. A missing seed is no failure: start-up then reports
// the missing settings as it does for any damaged define.ecf. 0 or -1.
int prepareConfigFolder(const ConfigFolderChoice& choice, const std::string& seedFile);

// The define.ecf installed with the program: share/corvane-utility/ of the
// prefix, found from the program folder (bin/ or libexec/corvane-utility/).
// "" when none exists.
std::string installedSettingsFile(const std::string& programFolder);

// The folder this process uses: chosen, prepared, and "" when none could be
// found. option is --cfg of the command line.
std::string configFolder(const std::string& option = {});

// One line for the operator: the folder and why it was chosen.
std::string describeConfigFolder(const ConfigFolderChoice& choice);

// folder + "/" + name, with no doubled separator when folder ends in one.
std::string pathInFolder(const std::string& folder, const std::string& name);

} // namespace corvane
