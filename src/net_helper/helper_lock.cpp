#include "net_helper/helper_lock.h"

#include "platform/neighbour_entries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

namespace {

// A starting helper holds the lock exclusively for as long as its clean-up
// takes; one that starts meanwhile waits at most this long for its share.
constexpr auto kShareWait = std::chrono::seconds(2);
constexpr auto kShareRetry = std::chrono::milliseconds(20);

std::string lockPath() {
    struct stat ns {};
    if (::stat("/proc/self/ns/net", &ns) != 0) {
        return {};
    }
    // A bounded, checked print (the fortified snprintf): nothing in the
    // helper grows without a limit.
    char path[96];
    const int n = std::snprintf(path, sizeof path, "/run/lock/corvane-net-helper.%llu.lock",
                                static_cast<unsigned long long>(ns.st_ino));
    return n > 0 && static_cast<size_t>(n) < sizeof path ? std::string(path) : std::string();
}

// Another user's lock file in the sticky /run/lock cannot be opened with
// O_CREAT (fs.protected_regular), and a read-only descriptor takes flock
// as well; so an existing file is opened for reading, and a missing one is
// made without following any link.
int openLockFile(const std::string& path) {
    const int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0644);
        if (fd < 0 && errno == EEXIST) {
            fd = ::open(path.c_str(), O_RDONLY | flags);
        }
    }
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

HelperLock::~HelperLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

HelperLock::Claim HelperLock::claim() {
    const std::string path = lockPath();
    fd_ = path.empty() ? -1 : openLockFile(path);
    if (fd_ < 0) {
        return Claim::None;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        return Claim::Alone;
    }
    const auto until = std::chrono::steady_clock::now() + kShareWait;
    while (std::chrono::steady_clock::now() < until) {
        if (::flock(fd_, LOCK_SH | LOCK_NB) == 0) {
            return Claim::Shared;
        }
        std::this_thread::sleep_for(kShareRetry);
    }
    return Claim::None;
}

void HelperLock::share() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_SH);
    }
}

void removeStaleEntries() {
    std::vector<NeighbourEntry> all;
    if (readNeighbours(all) != 0) {
        return;
    }
    for (const NeighbourEntry& e : all) {
        if (e.protocol == kNeighbourTag) {
            deleteNeighbour(e.interfaceIndex, e.address);
        }
    }
}

} // namespace corvane
