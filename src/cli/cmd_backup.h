#pragma once

// corvane-cli backup DIR [--wait SECONDS]: one Discovery, then a settings
// snapshot of every switch it heard, one file per MAC in DIR (fleet_backup.h),
// each replaced atomically and only when it changed; standard output names
// the switches that are new, changed (with the keys) or gone since the files
// that were there. A gone switch's file is kept: a switch silent for one
// discovery keeps its last snapshot, and `git -C DIR add -A && git -C DIR
// commit` after each run keeps the history.

#include <string>

namespace CLI {
class App;
}

namespace corvane {

struct BackupOptions {
    std::string folder;
    double waitSeconds = 3.0;
};

CLI::App* addBackupCommand(CLI::App& app, BackupOptions& options);
int runBackup(const std::string& cfgFolder, const BackupOptions& options);

extern const char* const kBackupExitCodesHelp;

} // namespace corvane
