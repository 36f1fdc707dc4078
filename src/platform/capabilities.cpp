#include "platform/capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane {

namespace {

// Version 3 of the interface: two 32-bit words per set.
struct RawSets {
    __user_cap_data_struct words[_LINUX_CAPABILITY_U32S_3] = {};
};

uint64_t join(uint32_t low, uint32_t high) {
    return static_cast<uint64_t>(high) << 32 | low;
}

int capget(RawSets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return static_cast<int>(::syscall(SYS_capget, &header, sets.words));
}

int capset(const CapabilitySets& s) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    RawSets raw;
    raw.words[0] = {static_cast<uint32_t>(s.effective), static_cast<uint32_t>(s.permitted),
                    static_cast<uint32_t>(s.inheritable)};
    raw.words[1] = {static_cast<uint32_t>(s.effective >> 32),
                    static_cast<uint32_t>(s.permitted >> 32),
                    static_cast<uint32_t>(s.inheritable >> 32)};
    return static_cast<int>(::syscall(SYS_capset, &header, raw.words));
}

} // namespace

uint64_t capabilityBit(int capability) {
    return uint64_t{1} << capability;
}

uint64_t networkCapabilities() {
    return capabilityBit(CAP_NET_RAW) | capabilityBit(CAP_NET_ADMIN);
}

std::optional<CapabilitySets> readCapabilities() {
    RawSets raw;
    if (capget(raw) != 0) {
        return std::nullopt;
    }
    CapabilitySets s;
    s.effective = join(raw.words[0].effective, raw.words[1].effective);
    s.permitted = join(raw.words[0].permitted, raw.words[1].permitted);
    s.inheritable = join(raw.words[0].inheritable, raw.words[1].inheritable);
    return s;
}

int keepOnlyCapabilities(uint64_t keep) {
    std::optional<CapabilitySets> now = readCapabilities();
    if (!now) {
        return -1;
    }
    // The ambient set goes first: it may only hold what stays permitted
    // and inheritable.
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) {
        return -1;
    }
    CapabilitySets next;
    next.permitted = now->permitted & keep;
    next.effective = next.permitted;
    return capset(next) == 0 ? 0 : -1;
}

int passCapabilitiesOn(uint64_t pass) {
    std::optional<CapabilitySets> now = readCapabilities();
    if (!now) {
        return -1;
    }
    CapabilitySets next = *now;
    next.inheritable |= now->permitted & pass;
    if (capset(next) != 0) {
        return -1;
    }
    for (int cap = 0; cap < 64; ++cap) {
        if ((next.inheritable & pass & capabilityBit(cap)) != 0 &&
            ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, cap, 0, 0) != 0) {
            return -1;
        }
    }
    return 0;
}

} // namespace corvane
