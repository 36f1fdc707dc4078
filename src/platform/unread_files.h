#pragma once

// Files that are there but could not be read (no permission, an I/O error,
// no regular file): what they hold is unknown to this process, so nothing it
// writes may take their place until a later read of the same file succeeds.
// A missing file is no such file: it reads as empty. The set is kept for the
// whole process and names a file both by the path it was read under and by
// its device and inode, so another name of the same file is known too.

#include <mutex>
#include <set>
#include <string>

namespace corvane {

class UnreadFiles {
public:
    void remember(const std::string& path);
    void forget(const std::string& path);
    bool contains(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> keys_;
};

// The process's one set.
UnreadFiles& unreadFiles();

// "NAME could not be read:\nREASON\nThe file is kept as it is." with the
// last part of path as NAME: a message box has room for a name, not a path.
std::string unreadFileText(const std::string& path, int error);

} // namespace corvane
