#include "cli/setup_check.h"

#include "app/monitor_file.h"
#include "app/settings_file.h"
#include "base/operator.h"
#include "cli/cli_session.h"
#include "platform/file_io.h"
#include "platform/unread_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace corvane {

namespace {

// A look at the first byte is enough to know that the file can be read.
constexpr size_t kProbeBytes = 1;

} // namespace

int checkConfigFolder(const std::string& folder, bool writes) {
    if (folder.empty()) {
        std::fprintf(stderr,
                     "corvane-cli: configuration folder: none found (set CORVANE_CFG or HOME)\n");
        return kExitFailure;
    }
    struct stat st {};
    int error = 0;
    if (::stat(folder.c_str(), &st) != 0) {
        error = errno;
    } else if (!S_ISDIR(st.st_mode)) {
        error = ENOTDIR;
    } else if (::access(folder.c_str(), writes ? W_OK | X_OK : X_OK) != 0) {
        error = errno;
    }
    if (error == 0) {
        return kExitOk;
    }
    std::fprintf(stderr, "corvane-cli: configuration folder %s: %s\n", folder.c_str(),
                 fileErrorText(error).c_str());
    return kExitFailure;
}

int readSetupFiles(const std::string& folder, Settings& settings, Operator& op) {
    if (readSettings(folder, settings, op) != 0) {
        op.showMessageBox(kSettingsFailedText, "Error", kStyleError);
        return kExitFailure;
    }
    const std::string monitor = defaultMonitorPath(folder);
    std::string first;
    if (readRegularFile(monitor, first, kProbeBytes) != 0 && errno != ENOENT) {
        op.showMessageBox(unreadFileText(monitor, errno), "Error", kStyleError);
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace corvane
