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

// readAllBytes of a regular file at path; 0, or -1 with errno set when it
// cannot be opened (ENOENT: missing; EINVAL: not a regular file) or read.
int readRegularFile(const std::string& path, std::string& out, size_t limit);

// Whether something of ours may take the place of what is at path: nothing
// is there, or a regular file whose first bytes this process can read. What
// cannot be read may hold what nobody has seen yet.
bool mayReplace(const std::string& path);

// Why a file could not be opened, read or written, for the operator:
// strerror's text, except EINVAL, which openRegularFile and the atomic
// replace give for an object that is not a regular file.
std::string fileErrorText(int error);

} // namespace corvane
