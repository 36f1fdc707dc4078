/*
 * Parses dotted addresses and judges them by pure bit tests on host-order values, with no state
 * kept between calls. The message-returning checks combine the three yes/no tests and stop at the
 * first failure, so their order decides which text the operator sees. The returned views point at
 * string literals and stay valid.
 */
#include "dialogs/address_checks.h"

#include <charconv>

namespace corvane {

namespace {

constexpr uint32_t firstOctet(uint32_t a) {
    return a >> 24;
}

constexpr uint32_t lastOctet(uint32_t a) {
    return a & 0xFFu;
}

constexpr std::string_view kInvalidIp = "Invalid IP address.";
constexpr std::string_view kInvalidMask = "Invalid subnet mask.";

} // namespace

uint32_t parseDottedAddress(std::string_view text) {
    uint32_t address = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') {
                return 0;
            }
            ++p;
        }
        unsigned octet = 0;
        auto [next, ec] = std::from_chars(p, end, octet);
        if (ec != std::errc{} || next == p || next - p > 3 || octet > 255) {
            return 0;
        }
        address = (address << 8) | octet;
        p = next;
    }
    return p == end ? address : 0;
}

bool isPlainHostAddress(uint32_t a) {
    return firstOctet(a) >= 1 && firstOctet(a) <= 222 && lastOctet(a) != 0;
}

bool isClassfulHostAddress(uint32_t a) {
    if ((a & 0x80000000u) == 0) {
        uint32_t host = a & 0x00FFFFFFu;
        return firstOctet(a) != 0 && firstOctet(a) != 127 && host != 0 && host != 0x00FFFFFFu;
    }
    if ((a & 0xC0000000u) == 0x80000000u) {
        uint32_t host = a & 0x0000FFFFu;
        return (a & 0x3FFF0000u) != 0 && host != 0 && host != 0x0000FFFFu;
    }
    if ((a & 0xE0000000u) == 0xC0000000u) {
        return (a & 0x1FFFFF00u) != 0 && lastOctet(a) != 0 && lastOctet(a) != 0xFFu;
    }
    return false;
}

bool isContiguousMask(uint32_t mask) {
    // Inverted, a contiguous mask is a run of low one bits: adding 1 carries
    // through all of them and leaves no bit in common.
    uint32_t hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;
}

std::string_view checkIpAddress(uint32_t ip) {
    return isPlainHostAddress(ip) ? std::string_view{} : kInvalidIp;
}

std::string_view checkMaskAndGateway(uint32_t ip, uint32_t mask, uint32_t gateway) {
    if (firstOctet(mask) == 0 || lastOctet(mask) == 0xFFu) {
        return kInvalidMask;
    }
    if (!isPlainHostAddress(gateway)) {
        return "Invalid gateway IP address.";
    }
    if (gateway == ip) {
        return "Device IP can't same as\nGateway IP.";
    }
    uint32_t host = ip & ~mask;
    if (host == 0 || host == ~mask) {
        return kInvalidMask;
    }
    if ((ip & mask) != (gateway & mask)) {
        return "Gateway and IP addresses are \n not in the same subnet.";
    }
    if (!isContiguousMask(mask)) {
        return kInvalidMask;
    }
    return {};
}

std::string_view checkTrapAddress(uint32_t trap) {
    if (trap == 0) {
        return {};
    }
    if (!isPlainHostAddress(trap)) {
        return "Invalid trap IP address.";
    }
    if (!isClassfulHostAddress(trap)) {
        return "Error Trap IP";
    }
    return {};
}

std::string_view checkRemoteAddress(uint32_t address) {
    return address != 0 && isClassfulHostAddress(address) ? std::string_view{} : kInvalidIp;
}

} // namespace corvane
