#include "log/log_generations.h"

#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

bool gone(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace

std::string logGenerationPath(const std::string& path, int generation) {
    return generation == 0 ? path : path + "." + std::to_string(generation);
}

int rotateLogGenerations(const std::string& path, int generations) {
    if (generations < 1 || generations > kMaxLogGenerations) {
        generations = kDefaultLogGenerations;
    }
    // Those past the kept number (a larger setting's) go first; a rename
    // then replaces the oldest kept one in one step.
    for (int k = kMaxLogGenerations - 1; k >= generations; --k) {
        gone(logGenerationPath(path, k));
    }
    for (int k = generations - 1; k >= 2; --k) {
        const std::string from = logGenerationPath(path, k - 1);
        (void)::rename(from.c_str(), logGenerationPath(path, k).c_str()); // may be missing
    }
    // Only the last step decides: syslog.log itself must have moved away.
    if (generations == 1) {
        return ::unlink(path.c_str()) == 0 ? 0 : -1;
    }
    return ::rename(path.c_str(), logGenerationPath(path, 1).c_str()) == 0 ? 0 : -1;
}

int openLogGenerations(const std::string& path, std::vector<std::unique_ptr<FileLock>>& files) {
    files.clear();
    for (int k = kMaxLogGenerations - 1; k >= 0; --k) {
        auto file =
                std::make_unique<FileLock>(openRegularFile(logGenerationPath(path, k), O_RDONLY));
        if (file->isOpen()) {
            files.push_back(std::move(file));
        } else if (k == 0 || file->error() != ENOENT) {
            files.clear();
            return -1;
        }
    }
    return 0;
}

int removeLogGenerations(const std::string& path) {
    int result = 0;
    for (int k = kMaxLogGenerations - 1; k >= 0; --k) {
        if (!gone(logGenerationPath(path, k))) {
            result = -1;
        }
    }
    return result;
}

} // namespace corvane
