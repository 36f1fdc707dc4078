#pragma once

// Read-only looks at this workstation for a diagnosis: adapters with their
// link state, /proc/sys values, the UDP sockets bound in this network
// namespace and who holds them, the default routes, the process's
// capabilities, and a program run with an argument list (never a shell).
// The parsers take the file texts, so tests feed them fixtures.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct HostAddress {
    uint32_t address = 0; // network order
    uint32_t mask = 0;    // network order
};

struct HostAdapter {
    int index = 0;
    std::string name;
    uint8_t mac[6] = {};
    bool up = false;      // administratively up
    bool carrier = false; // lower layer up
    bool loopback = false;
    std::vector<HostAddress> ipv4;
};

// Every adapter of the current network namespace (loopback included, marked),
// in interface index order. 0 or -1.
int readHostAdapters(std::vector<HostAdapter>& out);

// The integer under /proc/sys/<relativePath> (e.g. "net/core/rmem_max").
// 0, or -1 when the file is missing or holds no number.
int readProcSysInt(const std::string& relativePath, long& value);
// The number at the start of such a file's text (leading blanks allowed);
// 0, or -1 when it holds none or one out of range.
int parseProcSysInt(std::string_view text, long& value);

// A whole text file (regular files only, so a FIFO cannot hold the read);
// false when it cannot be read.
bool readTextFile(const std::string& path, std::string& out, size_t limit = 1 << 20);

struct UdpBinding {
    uint32_t address = 0; // network order
    uint16_t port = 0;
    unsigned long inode = 0;
};

// The rows of /proc/net/udp.
std::vector<UdpBinding> parseProcNetUdp(std::string_view text);

struct SocketOwner {
    int pid = 0;
    std::string name; // /proc/PID/comm
    std::string exe;  // base name of /proc/PID/exe, when readable
};

// The first process holding the socket with this inode. False when none is
// visible (another user's process without the right to look).
bool findSocketOwner(unsigned long inode, SocketOwner& owner);

// The adapters that carry a default route, from the text of /proc/net/route.
std::vector<std::string> parseDefaultRouteDevices(std::string_view procNetRoute);

// The CapEff mask from the text of /proc/PID/status; 0 when absent.
uint64_t parseEffectiveCapabilities(std::string_view status);
inline constexpr int kCapNetAdmin = 12;
inline constexpr int kCapNetRaw = 13;

struct ProgramResult {
    bool notFound = false; // the program is not installed
    int exitCode = -1;     // -1: did not end normally
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH) with these arguments, its standard
// output and error captured, killed after timeoutMs. 0, or -1 when it could
// not be started (notFound set when it does not exist).
int runProgram(const std::vector<std::string>& argv, ProgramResult& result, int timeoutMs = 10000);

} // namespace corvane
