#pragma once

// Runs a piece of a test where file modes hold: root reads and writes every
// file whatever its mode, so as root the piece runs in a child process that
// has taken the ids of "nobody" first (folders it must reach have to be
// given to unprivilegedUid()). Not as root, the child keeps its ids.

#include <sys/types.h>

#include <functional>

namespace corvane::test {

uid_t unprivilegedUid();
gid_t unprivilegedGid();

// body's result (0..255) as the child's exit code; -1 when the child could
// not be started, could not drop its ids, or did not end by exit.
int inUnprivilegedChild(const std::function<int()>& body);

} // namespace corvane::test
