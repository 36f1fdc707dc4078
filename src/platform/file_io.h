#pragma once

// The utility's reads and writes of whole files. Configuration files are
// opened without blocking and only when they are regular files: a FIFO would
// hold the open (or the first read) until some other program writes to it,
// and a device is no file of ours. A symbolic link to a regular file is fine.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace corvane {

// Writes every byte to fd (retrying short writes and EINTR); 0 or -1.
int writeAllBytes(int fd, const void* bytes, size_t length);

// Reads fd to its end, but no more than limit + 1 bytes, into out; returns
// the byte count or -1. The extra byte tells "exactly limit" from "longer".
long readAllBytes(int fd, std::string& out, size_t limit);

// open(2) with O_NONBLOCK and O_CLOEXEC added, kept only when the opened
// object is a regular file (O_NONBLOCK is then cleared again). -1 with errno
// set; EINVAL for anything that is not a regular file.
int openRegularFile(const std::string& path, int flags, mode_t mode = 0644);

// readAllBytes of a regular file at path; 0, or -1 when it cannot be opened
// (missing, not a regular file) or read.
int readRegularFile(const std::string& path, std::string& out, size_t limit);

} // namespace corvane
