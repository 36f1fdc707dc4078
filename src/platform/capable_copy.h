#pragma once

// The package installs each program twice: a plain one in bin/ that every
// user may run, and a copy in libexec/corvane-utility/ that holds
// CAP_NET_RAW and CAP_NET_ADMIN and only members of the group "corvane" may
// run. The plain program hands over to the copy when this user may run it,
// so operators get the raw group reports and neighbour entries and everyone
// else runs without them.

#include <string>

namespace corvane {

// programFolder/../libexec/corvane-utility/name; "" when either is empty.
std::string capableCopyPath(const std::string& programFolder, const std::string& name);

// Replaces this process by the capable copy of the running program, with
// the same arguments, when there is one that this (non-root) user may run.
// Returns when there is none or the exec fails; the program then goes on
// without the capabilities. In the copy itself (the kernel's secure-execution
// mode) it removes the environment variables that would make Qt or the GL
// loader load code from a folder the user chose, so the capabilities stay
// with the utility's own code.
void runCapableCopyIfPermitted(char** argv);

} // namespace corvane
