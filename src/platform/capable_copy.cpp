#include "platform/capable_copy.h"

#include "platform/program_folder.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace corvane {

namespace {

std::string runningProgram() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return {};
    }
    return std::string(buffer, static_cast<size_t>(n));
}

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

} // namespace

std::string capableCopyPath(const std::string& programFolder, const std::string& name) {
    if (programFolder.empty() || name.empty()) {
        return {};
    }
    return pathInFolder(programFolder, "../libexec/corvane-utility/" + name);
}

void runCapableCopyIfPermitted(char** argv) {
    // Root holds every capability already.
    if (::geteuid() == 0 || argv == nullptr || argv[0] == nullptr) {
        return;
    }
    const std::string self = runningProgram();
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos) {
        return;
    }
    const std::string copy = capableCopyPath(programFolder(), self.substr(slash + 1));
    // X_OK is checked against the real user and groups: only operators pass.
    if (copy.empty() || ::access(copy.c_str(), X_OK) != 0) {
        return;
    }
    const std::string target = resolved(copy);
    if (target.empty() || target == self) {
        return; // this is the copy
    }
    ::execv(target.c_str(), argv);
}

} // namespace corvane
