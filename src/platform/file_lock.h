#pragma once

// A file opened "without sharing": open(2) plus an exclusive, non-blocking
// flock(2). A lock held by anyone else (another program, or another open of
// the same file in this one) makes the open fail, as a sharing violation
// would. The descriptor and the lock go away together when the object dies.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace corvane {

class FileLock {
public:
    // flags as for open(2); O_CLOEXEC is always added.
    FileLock(const std::string& path, int flags, mode_t mode = 0644);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // errno of the failed open or lock; 0 when open.
    int error() const { return error_; }

    // Writes every byte (retrying short writes); 0 or -1.
    int writeAll(const void* bytes, size_t length);
    // Reads from the current position to the end, at most limit bytes, into
    // out; returns the byte count or -1. Reading stops at limit + 1 so that the
    // caller can tell "exactly limit" from "longer".
    long readAll(std::string& out, size_t limit);
    // Closes now and reports a failed close (data not written); 0 or -1.
    int close();

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace corvane
