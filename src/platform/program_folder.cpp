#include "platform/program_folder.h"

#include <climits>
#include <unistd.h>

namespace corvane {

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
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string configFolder() {
    std::string folder = programFolder();
    return folder.empty() ? folder : pathInFolder(folder, "cfg");
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

} // namespace corvane
