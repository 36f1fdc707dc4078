#include "cli/cmd_backup.h"

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/fleet_backup.h"
#include "app/fleet_switches.h"
#include "cli/cli_session.h"
#include "cli/switch_request.h"
#include "cli/table_output.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"

#include <CLI/CLI.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

namespace corvane {

const char* const kBackupExitCodesHelp =
        "Exit codes: 0 success (with or without changes), 1 failure (a snapshot that could not "
        "be read or written: it is named on standard error and left as it was), 2 usage error, "
        "3 DIR is no folder and cannot be made one (nothing was sent), 130 interrupted "
        "(Ctrl-C), 143 terminated (SIGTERM).";

CLI::App* addBackupCommand(CLI::App& app, BackupOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "backup", "Discover the switches and keep a settings snapshot of each in DIR: one "
                      "file per MAC of key=value lines (no secrets), written atomically, and "
                      "print which switches are new, changed or gone since the files there.");
    sub->add_option("DIR", options.folder, "The folder of the snapshots (made when missing)")
            ->required();
    sub->add_option("--wait", options.waitSeconds, "Seconds to collect replies (default 3)")
            ->check(CLI::Range(0.0, 3600.0));
    sub->footer("Output lines: \"new MAC (IP)\", \"changed MAC (IP): KEY, KEY\", \"gone MAC (IP)\" "
                "(its file is kept). To keep the history: git -C DIR add -A && git -C DIR "
                "commit -m backup");
    return sub;
}

namespace {

constexpr size_t kMaxSnapshotBytes = 64 << 10;

std::string pathIn(const std::string& folder, const std::string& name) {
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

bool makeFolder(const std::string& folder, std::string& error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return true;
        }
        error = folder + ": not a folder";
        return false;
    }
    if (errno != ENOENT || ::mkdir(folder.c_str(), 0777) != 0) {
        error = folder + ": " + fileErrorText(errno);
        return false;
    }
    return true;
}

// The snapshots already there, by MAC; those that cannot be read are named
// and left alone.
bool readSnapshots(const std::string& folder, std::map<std::string, std::string>& out,
                   std::map<std::string, bool>& unreadable) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        std::fprintf(stderr, "corvane-cli: %s could not be read: %s\n", folder.c_str(),
                     fileErrorText(errno).c_str());
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string mac = macOfBackupFile(entry->d_name);
        if (mac.empty()) {
            continue;
        }
        std::string text;
        const std::string path = pathIn(folder, entry->d_name);
        if (readRegularFile(path, text, kMaxSnapshotBytes) != 0 ||
            text.size() > kMaxSnapshotBytes) {
            std::fprintf(stderr, "corvane-cli: %s could not be read: %s; it is kept as it is\n",
                         path.c_str(),
                         text.size() > kMaxSnapshotBytes ? "too long"
                                                         : fileErrorText(errno).c_str());
            unreadable[mac] = true;
            ok = false;
            continue;
        }
        out[mac] = std::move(text);
    }
    return ok;
}

} // namespace

int runBackup(const std::string& cfgFolder, const BackupOptions& options) {
    std::string error;
    if (!makeFolder(options.folder, error)) {
        std::fprintf(stderr, "corvane-cli: %s\ncorvane-cli: nothing sent\n", error.c_str());
        return kExitRefused;
    }
    std::map<std::string, std::string> before;
    std::map<std::string, bool> unreadable;
    bool ok = readSnapshots(options.folder, before, unreadable);
    CliSession session(cfgFolder);
    if (int rc = startAndDiscover(session, options.waitSeconds); rc != kExitOk) {
        return rc;
    }
    const DeviceTable& table = session.engine().table();
    std::map<std::string, bool> heard;
    for (const FleetSwitch& s : fleetSwitches(table)) {
        if (s.mac.empty() || !table.heardInRound(s.mac) || unreadable.contains(s.mac)) {
            continue;
        }
        heard[s.mac] = true;
        const std::string text = backupText(s.mac, s.record);
        const auto old = before.find(s.mac);
        const std::vector<std::string> changed = old == before.end()
                                                         ? std::vector<std::string>{}
                                                         : changedBackupKeys(old->second, text);
        if (old != before.end() && changed.empty()) {
            continue;
        }
        const std::string path = pathIn(options.folder, backupFileName(s.mac));
        if (replaceFileAtomically(path, text, NewFileMode{}) != 0) {
            std::fprintf(stderr, "corvane-cli: %s could not be written: %s\n", path.c_str(),
                         fileErrorText(errno).c_str());
            ok = false;
            continue;
        }
        const std::string label = printable(switchLabel(s.mac, s.ip));
        if (old == before.end()) {
            std::printf("new %s\n", label.c_str());
        } else {
            std::printf("changed %s: %s\n", label.c_str(), joined(changed, ", ").c_str());
        }
    }
    for (const auto& [mac, text] : before) {
        if (!heard.contains(mac)) {
            std::printf("gone %s\n", printable(switchLabel(mac, backupValue(text, "ip"))).c_str());
        }
    }
    std::fflush(stdout);
    return ok ? kExitOk : kExitFailure;
}

} // namespace corvane
