#pragma once

// What the diagnosis reads out of the kernel's texts: the UDP sockets bound
// in this network namespace (/proc/net/udp), the adapters that carry a
// default route (/proc/net/route) and the process's effective capabilities
// (/proc/PID/status). The parsers take the texts, so tests feed them
// fixtures; reading the files is platform/host_probe's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct UdpBinding {
    uint32_t address = 0; // network order
    uint16_t port = 0;
    unsigned long inode = 0;
};

// The rows of /proc/net/udp.
std::vector<UdpBinding> parseProcNetUdp(std::string_view text);

// The adapters that carry a default route, from the text of /proc/net/route.
std::vector<std::string> parseDefaultRouteDevices(std::string_view procNetRoute);

// The CapEff mask from the text of /proc/PID/status; 0 when absent.
uint64_t parseEffectiveCapabilities(std::string_view status);
inline constexpr int kCapNetAdmin = 12;
inline constexpr int kCapNetRaw = 13;

} // namespace corvane
