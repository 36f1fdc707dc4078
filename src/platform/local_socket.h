#pragma once

// Unix-domain stream sockets for the one-instance rule: the first utility
// listens at a path in its private folder, a second start connects and
// writes one short message. Plain POSIX sockets, so that the window program
// needs no network library for a message of a few bytes. Every descriptor
// is close-on-exec; the caller closes what it gets.

#include <cstddef>
#include <string>

namespace corvane {

// A non-blocking listening socket bound at path (an old socket file there
// must have been removed), its file readable and writable by this user
// only. The descriptor, or -1 with the reason (a path too long for a
// socket address among them).
int listenLocal(const std::string& path, std::string& reason);

// The next waiting connection of a listening socket, non-blocking, or -1
// when none waits.
int acceptLocal(int listener);

// True when the peer of a connected socket runs as this process's user.
bool peerIsThisUser(int fd);

// A connected socket to path within timeoutMs, or -1.
int connectLocal(const std::string& path, int timeoutMs);

// Writes all of data within timeoutMs; false when the peer is gone or slow.
bool writeAllLocal(int fd, const char* data, size_t size, int timeoutMs);

} // namespace corvane
