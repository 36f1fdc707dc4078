/*
 * Decides which folder holds the configuration and, for a per-user folder, creates it and puts a
 * first settings file there. Gathering the inputs, choosing and preparing are separate steps: the
 * choice depends on nothing but the gathered values, while the preparation is what changes the
 * disk. configFolder runs them in that order and still returns the chosen folder when the
 * preparation fails.
 */
#include "platform/program_folder.h"

#include "platform/file_io.h"
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace corvane {

namespace {

constexpr const char* kUserFolder = "corvane-utility/cfg";
constexpr const char* kSettingsName = "define.ecf";
// The installed define.ecf is far below this; a bigger file is not ours.
constexpr size_t kSeedLimit = 64 * 1024;

bool isAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// An unset variable and an empty one both give "", which the choice treats as not given.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Creating a file in a folder takes both write and search permission, hence both bits.
bool isWritableFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

// mkdir -p with mode 0700 for what it makes; an existing folder is fine.
int makeFolders(const std::string& path) {
    // Makes every prefix that ends at a slash or at the end of the path: "/a/b" gives "/a", then
    // "/a/b". Starting at 1 steps over the leading slash.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') {
            continue;
        }
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return -1;
        }
    }
    // mkdir also reports EEXIST when a plain file has the name, so the final path is checked to be
    // a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

// Copies seed to folder/define.ecf through a temporary file and link(2), so
// that a first start never leaves half a file and never replaces one that
// another start put there meanwhile.
int seedSettings(const std::string& folder, const std::string& seed) {
    const std::string target = pathInFolder(folder, kSettingsName);
    if (::access(target.c_str(), F_OK) == 0) {
        return 0;
    }
    // Every user's first start reads the one installed file.
    std::string bytes;
    if (readRegularFile(seed, bytes, kSeedLimit) != 0 || bytes.size() > kSeedLimit) {
        return -1;
    }
    // The process id keeps two starts at the same time from writing to the same temporary file.
    const std::string temporary = target + ".seed." + std::to_string(::getpid());
    int rc = -1;
    {
        FileLock out(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
        // The data is flushed and the file closed without error before it gets its final name, so
        // define.ecf doesn't appear with contents still unwritten.
        if (out.isOpen() && writeAllBytes(out.fd(), bytes.data(), bytes.size()) == 0 &&
            ::fsync(out.fd()) == 0 && out.close() == 0) {
            // Unlike rename, link fails when the target exists. EEXIST means another start was
            // quicker, which is as good as success. Removing the temporary name afterwards leaves
            // the linked file in place.
            rc = ::link(temporary.c_str(), target.c_str()) == 0 || errno == EEXIST ? 0 : -1;
        }
    }
    ::unlink(temporary.c_str());
    return rc;
}

} // namespace

std::string programFolder() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A result that fills the buffer may have been cut.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return {};
    }
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // For "/opt/x/bin/tool" this gives "/opt/x/bin". A program directly under the root has its
    // slash at 0 and would otherwise give "".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The first rule that fits wins. The option and CORVANE_CFG are taken as given, relative or not,
// and are not checked for existence here.
ConfigFolderChoice chooseConfigFolder(const ConfigFolderInputs& in) {
    if (!in.option.empty()) {
        return {in.option, ConfigSource::Option};
    }
    if (!in.environment.empty()) {
        return {in.environment, ConfigSource::Environment};
    }
    if (!in.programFolder.empty() && in.besideWritable) {
        return {pathInFolder(in.programFolder, "cfg"), ConfigSource::BesideProgram};
    }
    // The base directory specification: a relative value is to be ignored.
    if (isAbsolute(in.xdgConfigHome)) {
        return {pathInFolder(in.xdgConfigHome, kUserFolder), ConfigSource::UserConfig};
    }
    // With HOME as "/home/u" the result is "/home/u/.config/corvane-utility/cfg".
    if (isAbsolute(in.home)) {
        return {pathInFolder(pathInFolder(in.home, ".config"), kUserFolder),
                ConfigSource::UserConfig};
    }
    return {};
}

ConfigFolderInputs configFolderInputs(const std::string& option) {
    ConfigFolderInputs in;
    in.option = option;
    in.environment = environmentValue("CORVANE_CFG");
    in.programFolder = programFolder();
    // The test for an unknown program folder must come first: joining "" and "cfg" would check
    // "/cfg" at the root.
    in.besideWritable =
            !in.programFolder.empty() && isWritableFolder(pathInFolder(in.programFolder, "cfg"));
    in.xdgConfigHome = environmentValue("XDG_CONFIG_HOME");
    in.home = environmentValue("HOME");
    return in;
}

int prepareConfigFolder(const ConfigFolderChoice& choice, const std::string& seedFile) {
    if (choice.source == ConfigSource::None) {
        return -1;
    }
    // Folders from the other sources are left alone; nothing is created or seeded in them.
    if (choice.source != ConfigSource::UserConfig) {
        return 0;
    }
    if (makeFolders(choice.folder) != 0) {
        return -1;
    }
    // The folder has been made by now, so having no seed counts as success.
    if (seedFile.empty()) {
        return 0;
    }
    return seedSettings(choice.folder, seedFile);
}

std::string installedSettingsFile(const std::string& programFolder) {
    if (programFolder.empty()) {
        return {};
    }
    // The first form suits bin/: "/usr/bin/../share/corvane-utility/". The second climbs one level
    // more, for "/usr/libexec/corvane-utility".
    for (const char* up : {"/../share/corvane-utility/", "/../../share/corvane-utility/"}) {
        const std::string candidate = programFolder + up + kSettingsName;
        if (::access(candidate.c_str(), R_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string configFolder(const std::string& option) {
    const ConfigFolderInputs in = configFolderInputs(option);
    const ConfigFolderChoice choice = chooseConfigFolder(in);
    // The seed is looked up only for a per-user folder, as the left side is tested first.
    if (choice.source == ConfigSource::UserConfig &&
        prepareConfigFolder(choice, installedSettingsFile(in.programFolder)) != 0) {
        // Start-up goes on and reports what it cannot read, as for any folder.
        std::fprintf(stderr, "corvane: cannot prepare the configuration folder %s\n",
                     choice.folder.c_str());
    }
    return choice.folder;
}

std::string describeConfigFolder(const ConfigFolderChoice& choice) {
    switch (choice.source) {
    case ConfigSource::Option:
        return choice.folder + " (from --cfg)";
    case ConfigSource::Environment:
        return choice.folder + " (from CORVANE_CFG)";
    case ConfigSource::BesideProgram:
        return choice.folder + " (beside the program)";
    case ConfigSource::UserConfig:
        return choice.folder + " (this user's)";
    case ConfigSource::None:
        // None leaves the switch for the last line, which has no folder to show.
        break;
    }
    return "none (set CORVANE_CFG or HOME)";
}

// An empty folder gives "/name", a path at the root, so callers here rule out an empty folder
// before joining.
std::string pathInFolder(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

} // namespace corvane
