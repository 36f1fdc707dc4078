#pragma once

// What the diagnosis reads out of the kernel's texts: the UDP sockets bound
// in this network namespace (/proc/net/udp and udp6), the adapters that carry a
// default route (/proc/net/route) and the process's effective capabilities
// (/proc/PID/status). The parsers take the texts, so tests feed them
// fixtures; reading the files is platform/host_probe's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct UdpBinding {
    uint32_t address = 0; // network order; an IPv6 row's mapped IPv4 address, or 0
    uint16_t port = 0;
    unsigned long inode = 0;
    bool ipv6 = false;
    std::string addressText; // "0.0.0.0", "127.0.0.1", "::", "::ffff:10.9.0.1"
};

// The rows of /proc/net/udp or /proc/net/udp6. A socket of the family
// IPv6 bound to "::" without IPV6_V6ONLY holds the IPv4 port as well.
std::vector<UdpBinding> parseProcNetUdp(std::string_view text);

// The adapters that carry a default route, from the text of /proc/net/route.
std::vector<std::string> parseDefaultRouteDevices(std::string_view procNetRoute);

// The CapEff mask from the text of /proc/PID/status; 0 when absent.
uint64_t parseEffectiveCapabilities(std::string_view status);
inline constexpr int kCapNetAdmin = 12;
inline constexpr int kCapNetRaw = 13;

} // namespace corvane
