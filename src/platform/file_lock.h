#pragma once

// A file opened "without sharing": open(2) plus an exclusive, non-blocking
// flock(2). A lock held by anyone else (another program, or another open of
// the same file in this one) makes the open fail, as a sharing violation
// would. The descriptor and the lock go away together when the object dies.

#include <sys/types.h>

#include <string>

namespace corvane {

class FileLock {
public:
    // flags as for open(2); O_CLOEXEC is always added.
    FileLock(const std::string& path, int flags, mode_t mode = 0644);
    // Takes over an open descriptor (or the -1 of a failed open, errno
    // still set) and locks it.
    explicit FileLock(int fd);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // errno of the failed open or lock; 0 when open.
    int error() const { return error_; }

    // Closes now and reports a failed close (data not written); 0 or -1.
    int close();

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace corvane
