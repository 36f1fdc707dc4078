#include "platform/atomic_file.h"

#include "platform/file_io.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace corvane {

namespace {

// Links followed before giving up, as the kernel's own limit.
constexpr int kMaxLinks = 40;
// Tied to the %016llx in temporaryName: a name with another digit count is not taken for a
// temporary.
constexpr size_t kRandomDigits = 16;
constexpr std::string_view kTmpMarker = ".tmp.";

// A bare name lies in ".", and "/file" in "/", where cutting at the slash would leave an empty
// string.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The final name behind any symbolic links; a missing final name is fine
// (it is then created). -1 with errno set.
int resolveLinks(std::string path, std::string& out) {
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                return -1;
            }
            out = path;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            out = path;
            return 0;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        // readlink cuts a long target silently, so a result that fills the whole buffer is treated
        // as too long rather than followed in part.
        if (n < 0 || static_cast<size_t>(n) >= sizeof target) {
            errno = n < 0 ? errno : ENAMETOOLONG;
            return -1;
        }
        std::string next(target, static_cast<size_t>(n));
        // A relative target counts from the folder that holds the link, not the working folder:
        // /a/b pointing to ../c becomes /a/../c.
        path = next.front() == '/' ? next : folderOf(path) + "/" + next;
    }
    errno = ELOOP;
    return -1;
}

uint64_t randomValue() {
    uint64_t value = 0;
    // GRND_NONBLOCK makes the call fail instead of waiting when the kernel's random pool is not
    // ready yet.
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
        return value;
    }
    // Only uniqueness matters here: O_EXCL refuses a name already taken.
    static std::atomic<uint64_t> counter{0};
    // The seconds are shifted above the low 20 bits, so calls within one second differ through the
    // counter.
    return (static_cast<uint64_t>(std::time(nullptr)) << 20) ^ counter.fetch_add(1);
}

// Creates the temporary beside target; its descriptor, or -1.
int createTemporary(const std::string& target, std::string& tmpPath, mode_t mode) {
    const std::string folder = folderOf(target);
    const std::string name = nameOf(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        tmpPath = folder + "/" + temporaryName(name, ::getpid(), randomValue());
        const int fd =
                ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a taken name is worth another random value; any other error would come back on each
        // attempt, so it ends the loop with its errno intact.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Gives the temporary the replaced file's owner, group and mode, or the new
// file's mode. The owner first: chown clears the set-id bits.
int takeOverAttributes(int fd, const struct stat* old, NewFileMode newFile) {
    if (old == nullptr) {
        return newFile.exact ? ::fchmod(fd, newFile.bits & 07777) : 0;
    }
    mode_t mode = old->st_mode & 07777;
    if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
        ::fchown(fd, old->st_uid, old->st_gid) != 0) {
        // Not allowed without privilege; the file then becomes ours, as any
        // rewrite by its reader would make it, and no set-id bit of the old
        // owner's comes along.
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    return ::fchmod(fd, mode);
}

// The rename is durable only once the folder's entry is on disk too.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool allOf(std::string_view text, std::string_view set) {
    return !text.empty() && text.find_first_not_of(set) == std::string_view::npos;
}

// The process id of a temporary's name, or -1 when name is none.
long temporaryPid(std::string_view name) {
    if (name.size() < 2 || name.front() != '.') {
        return -1;
    }
    const size_t lastDot = name.rfind('.');
    if (lastDot == std::string_view::npos || name.size() - lastDot - 1 != kRandomDigits ||
        !allOf(name.substr(lastDot + 1), "0123456789abcdef")) {
        return -1;
    }
    const std::string_view head = name.substr(0, lastDot);
    const size_t pidDot = head.rfind('.');
    const std::string_view pid = head.substr(pidDot + 1);
    // Nine digits at most keep stol from overflowing. The position test demands the leading dot
    // and at least one character before the marker: in ".a.tmp.12" pidDot is 6, and 7 is just
    // enough.
    if (pidDot == std::string_view::npos || pid.size() > 9 || !allOf(pid, "0123456789") ||
        pidDot + 1 < kTmpMarker.size() + 2 ||
        head.substr(pidDot + 1 - kTmpMarker.size(), kTmpMarker.size()) != kTmpMarker) {
        return -1;
    }
    return std::stol(std::string(pid));
}

bool processAlive(long pid) {
    // Signal 0 delivers nothing and only tests for the process; EPERM means that it exists under
    // another user. Ids of 0 and below are excluded because kill would address process groups with
    // them.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

std::string temporaryName(std::string_view fileName, long pid, uint64_t random) {
    char tail[64];
    std::snprintf(tail, sizeof tail, ".tmp.%ld.%016llx", pid,
                  static_cast<unsigned long long>(random));
    std::string name = ".";
    name.append(fileName);
    name.append(tail);
    return name;
}

int replaceFileAtomically(const std::string& path, std::string_view bytes, NewFileMode newFile) {
    std::string target;
    if (resolveLinks(path, target) != 0) {
        return -1;
    }
    // A folder outside the configuration folder (a Save As elsewhere) has
    // no start-up sweep.
    sweepStaleTemporaries(folderOf(target), std::time(nullptr), nameOf(target));
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    std::string tmpPath;
    const int fd = createTemporary(target, tmpPath, exists ? 0600 : newFile.bits);
    if (fd < 0) {
        return -1;
    }
    int result = takeOverAttributes(fd, exists ? &old : nullptr, newFile) == 0 &&
                                 writeAllBytes(fd, bytes.data(), bytes.size()) == 0 &&
                                 ::fsync(fd) == 0
                         ? 0
                         : -1;
    if (::close(fd) != 0) {
        result = -1;
    }
    if (result == 0 && ::rename(tmpPath.c_str(), target.c_str()) == 0) {
        syncFolder(folderOf(target));
        return 0;
    }
    const int saved = errno;
    ::unlink(tmpPath.c_str());
    errno = saved;
    return -1;
}

int sweepStaleTemporaries(const std::string& folder, std::time_t now, std::string_view fileName) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return -1;
    }
    const std::string prefix =
            fileName.empty() ? std::string() : "." + std::string(fileName) + ".tmp.";
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).substr(0, prefix.size()) != prefix) {
            continue;
        }
        const long pid = temporaryPid(entry->d_name);
        struct stat st {};
        if (pid < 0 || ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
            continue;
        }
        const bool stale = !processAlive(pid) || now - st.st_mtime > kStaleTemporarySeconds;
        if (stale && ::unlinkat(dirFd, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

} // namespace corvane
