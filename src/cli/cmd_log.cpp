#include "cli/cmd_log.h"

#include "cli/cli_session.h"
#include "cli/setup_check.h"
#include "cli/table_output.h"
#include "log/event_log.h"
#include "log/log_parser.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/folder_lock.h"
#include "platform/program_folder.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>

namespace corvane {

namespace {

constexpr const char* kMissingText = "Syslog.log does not exist.";

// Log cells are in an ANSI code page and the output is UTF-8, so the text goes through UTF-16 on
// the way.
std::string cellText(std::string_view ansi) {
    return utf16ToUtf8(ansiToUtf16(ansi));
}

} // namespace

CLI::App* addLogCommand(CLI::App& app, LogOptions& options) {
    CLI::App* sub = app.add_subcommand(
            "log", "Print the event log syslog.log in the log viewer's columns Date, Time, IP "
                   "and Status.");
    sub->add_flag("--clear", options.clear,
                  "Empty the event log instead (every generation), as the viewer's Clear Log does");
    sub->add_flag("--force", options.force,
                  "With --clear: empty it even while a running utility holds the configuration "
                  "folder and writes to the log");
    return sub;
}

int runLog(const std::string& cfgFolder, const LogOptions& options) {
    const std::string folder = cfgFolder.empty() ? configFolder() : cfgFolder;
    if (checkConfigFolder(folder, options.clear) != kExitOk) {
        return kExitFailure;
    }
    const std::string path = pathInFolder(folder, "syslog.log");
    pid_t holder = 0;
    if (options.clear && !options.force && FolderLock::holderOf(folder, holder) == 1) {
        std::fprintf(stderr,
                     "corvane-cli: configuration folder %s is in use by %s, which writes "
                     "the event log. Give --force to clear it anyway.\n",
                     folder.c_str(), describeHolder(holder).c_str());
        return kExitFailure;
    }
    if (options.clear) {
        // The viewer says nothing on failure; a script still learns of it.
        if (clearEventLog(path) != 0) {
            std::fprintf(stderr, "corvane-cli: %s could not be emptied: %s\n", path.c_str(),
                         fileErrorText(errno).c_str());
            return kExitFailure;
        }
        return kExitOk;
    }
    std::string bytes;
    if (readLogFile(path, bytes) != 0) {
        std::fprintf(stderr, "Error: %s\n", kMissingText);
        return kExitFailure;
    }
    const LogTable table = parseLog(bytes);
    TextGrid grid{{"Date", "Time", "IP", "Status"}};
    for (size_t r = 0; r < table.rowCount(); ++r) {
        grid.push_back({cellText(table.cell(r, LogColumn::Date)),
                        cellText(table.cell(r, LogColumn::Time)),
                        cellText(table.cell(r, LogColumn::Ip)),
                        cellText(table.cell(r, LogColumn::Status))});
    }
    const std::string out = alignedText(std::move(grid));
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

} // namespace corvane
