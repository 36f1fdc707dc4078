#include "platform/user_folder.h"

#include "platform/program_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

std::string reasonFor(const std::string& path, const char* what) {
    return path + ": " + what;
}

// $HOME first, then the passwd entry's home: under sudo $HOME may still
// name the invoking user's home, which is not this user's to use.
std::vector<std::string> homeFolders() {
    std::vector<std::string> out;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        out.emplace_back(home);
    }
    const passwd* entry = getpwuid(geteuid());
    // A passwd home equal to $HOME is not listed twice, so the same folder is not tried again.
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/' &&
        (out.empty() || out.front() != entry->pw_dir)) {
        out.emplace_back(entry->pw_dir);
    }
    return out;
}

// A folder this user owns and nobody else may write (the parent of ours:
// whoever can write it can swap our folder for theirs).
bool ownedAndClosed(const std::string& path, mode_t forbidden) {
    // lstat does not follow a symlink, so a link to a suitable folder fails the S_ISDIR test.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & forbidden) == 0;
}

// ~/.cache may be a symbolic link (to a larger disk, say): then the link and
// the folder it leads to must both be this user's, and the folder closed.
bool ownedAndClosedBehindLink(const std::string& path, mode_t forbidden) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) {
        return false;
    }
    if (!S_ISLNK(link.st_mode)) {
        return ownedAndClosed(path, forbidden);
    }
    struct stat st {};
    return link.st_uid == geteuid() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & forbidden) == 0;
}

int inBase(const std::string& base, std::string& path, std::string& reason) {
    path = pathInFolder(base, kUserFolderName);
    return ensurePrivateFolder(path, reason);
}

} // namespace

int ensurePrivateFolder(const std::string& path, std::string& reason) {
    // An existing entry is no error yet; it has to pass the same checks as a new folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = reasonFor(path, std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        reason = reasonFor(path, std::strerror(errno));
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = reasonFor(path, "not a folder");
        return -1;
    }
    if (st.st_uid != geteuid()) {
        reason = reasonFor(path, "owned by another user");
        return -1;
    }
    // Any group or other bit refuses the folder: 0750 & 077 leaves 050. The mode is reported, not
    // changed.
    if ((st.st_mode & 077) != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "mode %04o; only its owner may use it (0700)",
                      static_cast<unsigned>(st.st_mode & 07777));
        reason = reasonFor(path, text);
        return -1;
    }
    return 0;
}

int userRuntimeFolder(std::string& path, std::string& reason) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && ownedAndClosed(runtime, 077) &&
        inBase(runtime, path, reason) == 0) {
        return 0;
    }
    reason = "no home folder for the utility's lock";
    for (const std::string& home : homeFolders()) {
        struct stat st {};
        if (::stat(home.c_str(), &st) != 0 || st.st_uid != geteuid()) {
            reason = reasonFor(home, "not this user's home folder");
            continue; // nothing is made in another user's home
        }
        const std::string cache = pathInFolder(home, ".cache");
        if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = reasonFor(cache, std::strerror(errno));
            continue;
        }
        if (!ownedAndClosedBehindLink(cache, 022)) {
            reason = reasonFor(cache, "not a folder of this user that only it can write");
            continue;
        }
        if (inBase(cache, path, reason) == 0) {
            return 0;
        }
    }
    return -1;
}

} // namespace corvane
