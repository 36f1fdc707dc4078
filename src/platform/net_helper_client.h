#pragma once

// The privileged steps of the utility, done by corvane-net-helper: the one
// program with CAP_NET_RAW and CAP_NET_ADMIN, which checks every request
// itself. A process starts it once, over a socket pair, and keeps it for its
// lifetime; when the socket closes (also when this process is killed) the
// helper removes the neighbour entries it made and ends.
//
// The helper is corvane-net-helper beside the program (a build folder), else
// ../libexec/corvane-utility/ of the program's folder (the package). When it
// cannot be started (not a member of its group, no file capabilities, a
// build folder run as an ordinary user) every step is skipped as when not
// permitted, and the notice sink hears once which steps and how to fix it.
//
// All functions may be called from any thread; a step waits for its answer.

#include "platform/net_helper_notices.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

// At the very start of main, before any other thread exists and before any
// outside input is looked at: a process that holds capabilities (root, or
// ambient ones from a service unit) starts the helper now and passes them
// on, then drops every capability of its own. A process without any starts
// the helper at its first privileged step instead. Either way no capability
// is left in this process; when one would be, it ends with exit code 1.
void startNetHelperAndDropCapabilities();

// The steps. Addresses in network order. 0 when done, -1 when skipped or
// refused (the helper's checks, the kernel, or no helper).
int helperGroupReport(int interfaceIndex, uint32_t source, uint32_t group);
int helperAddNeighbour(int interfaceIndex, uint32_t address, const uint8_t mac[6]);
int helperRemoveNeighbour(int interfaceIndex, uint32_t address);
// Raises the socket's receive buffer past net.core.rmem_max (at most 4 MiB).
int helperRaiseReceiveBuffer(int socket, int bytes);

// The capabilities the helper holds (kHelperNetRaw | kHelperNetAdmin), 0
// when it cannot be started. Starts it when it has not been.
uint8_t netHelperCapabilities();

// What starting the helper found (its path, the error, the group, the
// capabilities), for a diagnosis; skippedStepsNotice() of it says what is
// skipped and the fix. Starts it when it has not been.
HelperStartFacts netHelperStartFacts();

// Where the notices go, one line each without a line break, on the thread of
// the step: the skipped steps with their fix (once), and each neighbour
// entry of an administrator that was kept (once per entry). Unset, they go
// to standard error after the program's name.
void setNetHelperNoticeSink(std::function<void(const std::string&)> sink);

// Where the helper is looked for, in order, for a program in this folder.
std::vector<std::string> netHelperCandidates(const std::string& programFolder);

} // namespace corvane
