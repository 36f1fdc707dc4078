#include "platform/capable_copy.h"

#include "platform/program_folder.h"

#include <sys/auxv.h>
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

// glibc already drops LD_PRELOAD and its kin in secure-execution mode; these
// are read by libraries that do not look at that mode.
constexpr const char* kLoaderVariables[] = {
        "QT_PLUGIN_PATH",
        "QT_QPA_PLATFORM_PLUGIN_PATH",
        "QT_QPA_GENERIC_PLUGINS",
        "LIBGL_DRIVERS_PATH",
        "__EGL_VENDOR_LIBRARY_FILENAMES",
        "__EGL_VENDOR_LIBRARY_DIRS",
        "__GLX_VENDOR_LIBRARY_NAME",
        "GBM_BACKENDS_PATH",
        "GIO_EXTRA_MODULES",
        "GIO_MODULE_DIR",
};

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
    if (::getauxval(AT_SECURE) != 0) {
        for (const char* name : kLoaderVariables) {
            ::unsetenv(name);
        }
        return; // this is the copy, started with capabilities it gained
    }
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
