#include "cli/cmd_monitor_list.h"

#include "app/device_table.h"
#include "app/monitor_file.h"
#include "app/settings_file.h"
#include "base/operator.h"
#include "cli/cli_session.h"
#include "cli/setup_check.h"
#include "cli/switch_request.h"
#include "cli/table_output.h"
#include "dialogs/add_remote_ip_rules.h"
#include "platform/file_io.h"
#include "platform/folder_lock.h"
#include "platform/program_folder.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace corvane {

namespace {

// How long a change waits for the changes before it; each takes milliseconds.
constexpr int kChangeWaitMs = 30'000;
constexpr const char* kForceHelp =
        "Change monitor.cfg even while a running utility holds the configuration folder (it "
        "keeps its own Monitor List and overwrites the change at its next Monitor Save)";

// Messages to standard error as "caption: text", counted.
class FileListOperator : public Operator {
public:
    int showMessageBox(const std::string& text, const std::string& caption, int) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        ++shown_;
        return kResultOk;
    }
    int shown() const { return shown_; }

private:
    int shown_ = 0;
};

struct FileSession {
    std::string folder;
    std::string defaultPath;
    FileListOperator op;
    Settings settings;
};

int writeBack(DeviceTable& table, const std::string& path) {
    if (saveMonitorFile(table, path) != 0) {
        std::fprintf(stderr, "corvane-cli: %s could not be written: %s\n", path.c_str(),
                     fileErrorText(errno).c_str());
        return kExitFailure;
    }
    return kExitOk;
}

int addAddress(FileSession& s, DeviceTable& table, const std::string& text) {
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1) {
        std::fprintf(stderr, "corvane-cli: %s: not an IPv4 address\n", text.c_str());
        return kExitUsage;
    }
    const AddRemoteIpOutcome outcome = acceptRemoteIp(ntohl(addr.s_addr));
    if (outcome.refusal) {
        s.op.showMessageBox(outcome.refusal->text, outcome.refusal->caption,
                            outcome.refusal->style);
        return kExitFailure;
    }
    if (MaybeMessage refused = table.addByAddress(outcome.record)) {
        s.op.showMessageBox(refused->text, refused->caption, refused->style);
        return kExitFailure;
    }
    return writeBack(table, s.defaultPath);
}

int removeTarget(FileSession& s, DeviceTable& table, const std::string& target) {
    const TargetLookup found = resolveTarget(table, target, "not in the Monitor List");
    if (found.exitCode != kExitOk) {
        return found.exitCode;
    }
    table.removeSlots({*table.slotOf(found.id)});
    return writeBack(table, s.defaultPath);
}

// The save dialog adds the extension when none is typed and asks before it
// replaces a file; here --force is the answer.
int saveAs(DeviceTable& table, std::string path, bool force) {
    const size_t slash = path.rfind('/');
    if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) {
        path += std::string(".") + kMonitorFileExtension;
    }
    struct stat st {};
    if (!force && ::stat(path.c_str(), &st) == 0) {
        std::fprintf(stderr, "corvane-cli: %s exists; give --force to replace it\n", path.c_str());
        return kExitFailure;
    }
    return writeBack(table, path);
}

int loadFile(FileSession& s, DeviceTable& table, const std::string& path) {
    const int shownBefore = s.op.shown();
    if (monitorLoadFile(table, path) < 0) {
        return kExitFailure; // an invalid file changes nothing
    }
    // A duplicate MAC stops the load part way; what came before it stays
    // loaded, as in the window.
    const int rc = writeBack(table, s.defaultPath);
    return s.op.shown() > shownBefore ? kExitFailure : rc;
}

// A change of monitor.cfg while a running utility holds the folder would be
// undone by that utility's next Monitor Save: refused unless forced. A watch
// takes such a change up (it holds the Follows lock), so it is no reason to
// refuse: the change lock queues the change behind the watch's own saves.
int refuseWhileInUse(const std::string& folder, bool force) {
    pid_t holder = 0;
    if (force || FolderLock::holderOf(folder, holder) != 1 ||
        FolderLock::isHeld(folder, FolderLock::Kind::Follows) == 1) {
        return kExitOk;
    }
    std::fprintf(stderr,
                 "corvane-cli: configuration folder %s is in use by %s; the running "
                 "utility would overwrite this change at its next Monitor Save. Give --force to "
                 "change monitor.cfg anyway.\n",
                 folder.c_str(), describeHolder(holder).c_str());
    return kExitFailure;
}

// Every read-modify-write of monitor.cfg holds the folder's change lock from
// the read to the rename, so parallel changes queue up and none is lost. A
// folder where no lock file can be made (read-only) cannot be written
// either; the write then reports it.
int lockForChange(FolderLock& lock, const std::string& folder) {
    if (lock.acquire(folder, FolderLock::Kind::Change, kChangeWaitMs) == 0 ||
        lock.error() != EAGAIN) {
        return kExitOk;
    }
    std::fprintf(stderr, "corvane-cli: %s: another change of the Monitor List did not end\n",
                 folder.c_str());
    return kExitFailure;
}

} // namespace

CLI::App* addMonitorListCommand(CLI::App& app, MonitorListOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "monitor-list",
            "Show or change the Monitor List of the default monitor file (monitor.cfg). A "
            "running utility reads it only at its start and rewrites it at its Monitor Save, so "
            "while the window or a corvane-cli command that binds the ports runs on the same "
            "configuration folder, add, remove and load refuse without --force; a running "
            "corvane-cli watch takes the change up at once instead.");
    sub->require_subcommand(1);
    sub->add_subcommand("show", "Print the Monitor List");
    CLI::App* add = sub->add_subcommand(
            "add", "Add a switch by its IP address, as the Add button's dialog does");
    add->add_option("IP", options.address, "IPv4 address")->required();
    add->add_flag("--force", options.force, kForceHelp);
    CLI::App* remove = sub->add_subcommand("remove", "Delete a switch from the Monitor List");
    remove->add_option("TARGET", options.target, "IP address or MAC address")->required();
    remove->add_flag("--force", options.force, kForceHelp);
    CLI::App* save = sub->add_subcommand(
            "save", "Write the Monitor List to FILE (Monitor Save As), or rewrite monitor.cfg");
    save->add_option("FILE", options.file,
                     "Monitor file; .cfg is added when FILE has no "
                     "extension");
    save->add_flag("--force", options.force, "Replace FILE when it exists");
    CLI::App* load = sub->add_subcommand(
            "load", "Merge the records of FILE into the Monitor List (Monitor Load)");
    load->add_option("FILE", options.file, "Monitor file")->required()->check(CLI::ExistingFile);
    load->add_flag("--force", options.force, kForceHelp);
    return sub;
}

int runMonitorList(const std::string& cfgFolder, const CLI::App& command,
                   const MonitorListOptions& options) {
    FileSession s;
    s.folder = cfgFolder.empty() ? configFolder() : cfgFolder;
    s.defaultPath = defaultMonitorPath(s.folder);
    const auto chosen = [&command](const char* name) {
        return command.get_subcommand(name)->parsed();
    };
    const bool changes = chosen("add") || chosen("remove") || chosen("load");
    const bool writesFolder = changes || (chosen("save") && options.file.empty());
    if (checkConfigFolder(s.folder, writesFolder) != kExitOk) {
        return kExitFailure;
    }
    FolderLock changeLock;
    if (writesFolder) {
        if (int rc = changes ? refuseWhileInUse(s.folder, options.force) : kExitOk; rc != kExitOk) {
            return rc;
        }
        if (int rc = lockForChange(changeLock, s.folder); rc != kExitOk) {
            return rc;
        }
    }
    // The display mode picks the columns; a damaged define.ecf has shown its
    // message and leaves the defaults, as at the window's start.
    readSettings(s.folder, s.settings, s.op);
    DeviceTable table(s.settings, s.op);
    const int shownBefore = s.op.shown();
    if (loadMonitorFileAtStartup(table, s.defaultPath) < 0 && s.op.shown() > shownBefore) {
        return kExitFailure;
    }
    if (chosen("add")) {
        return addAddress(s, table, options.address);
    }
    if (chosen("remove")) {
        return removeTarget(s, table, options.target);
    }
    if (chosen("save")) {
        return options.file.empty() ? writeBack(table, s.defaultPath)
                                    : saveAs(table, options.file, options.force);
    }
    if (chosen("load")) {
        return loadFile(s, table, options.file);
    }
    const std::string out = tableText(table);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

} // namespace corvane
