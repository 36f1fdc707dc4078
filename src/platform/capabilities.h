#pragma once

// The capability sets of the calling thread, read and written with the
// capget/capset system calls directly: the network helper links nothing but
// the C and C++ runtimes, so libcap is not an option there, and the few
// calls needed here do not warrant it elsewhere. Bits are 1 << CAP_xxx.
// Changing the sets of a process is only sound while it has one thread.

#include <cstdint>
#include <optional>

namespace corvane {

struct CapabilitySets {
    uint64_t effective = 0;
    uint64_t permitted = 0;
    uint64_t inheritable = 0;
};

uint64_t capabilityBit(int capability);
// CAP_NET_RAW | CAP_NET_ADMIN, the two the utility's privileged steps need.
uint64_t networkCapabilities();

std::optional<CapabilitySets> readCapabilities();

// Keeps `keep` in the effective and permitted sets as far as they hold it
// now, and empties the inheritable and ambient sets. 0 or -1.
int keepOnlyCapabilities(uint64_t keep);

// Raises `pass` (as far as permitted holds it) into the inheritable and
// ambient sets, so that a program this process starts next holds them even
// without file capabilities of its own. 0 or -1.
int passCapabilitiesOn(uint64_t pass);

// Empties the effective, permitted, inheritable and ambient sets. 0 or -1.
inline int dropAllCapabilities() {
    return keepOnlyCapabilities(0);
}

} // namespace corvane
