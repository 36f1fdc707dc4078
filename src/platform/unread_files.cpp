#include "platform/unread_files.h"

#include "platform/file_io.h"

#include <sys/stat.h>

namespace corvane {

namespace {

// "" when the file cannot be looked at (a folder without search permission).
std::string inodeKey(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string pathKey(const std::string& path) {
    return "path " + path;
}

} // namespace

void UnreadFiles::remember(const std::string& path) {
    const std::string inode = inodeKey(path);
    std::lock_guard<std::mutex> guard(mutex_);
    keys_.insert(pathKey(path));
    if (!inode.empty()) {
        keys_.insert(inode);
    }
}

void UnreadFiles::forget(const std::string& path) {
    const std::string inode = inodeKey(path);
    std::lock_guard<std::mutex> guard(mutex_);
    keys_.erase(pathKey(path));
    if (!inode.empty()) {
        keys_.erase(inode);
    }
}

bool UnreadFiles::contains(const std::string& path) const {
    const std::string inode = inodeKey(path);
    std::lock_guard<std::mutex> guard(mutex_);
    return keys_.count(pathKey(path)) != 0 || (!inode.empty() && keys_.count(inode) != 0);
}

UnreadFiles& unreadFiles() {
    static UnreadFiles files;
    return files;
}

std::string unreadFileText(const std::string& path, int error) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name + " could not be read:\n" + fileErrorText(error) + "\nThe file is kept as it is.";
}

} // namespace corvane
