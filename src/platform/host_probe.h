#pragma once

// Read-only looks at this workstation: adapters with their link state,
// /proc/sys values, whole text files, which process holds a socket, and a
// program run with an argument list (never a shell). What the diagnosis
// makes of the kernel's texts is in doctor/proc_texts.

#include <cstdint>
#include <optional>
#include <string>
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

// The integer under /proc/sys/<relativePath> (e.g. "net/core/rmem_max");
// nullopt when the file is missing or holds no number.
std::optional<long> readProcSysInt(const std::string& relativePath);
// The number at the start of such a file's text (leading blanks allowed);
// nullopt when it holds none or one out of range.
std::optional<long> parseProcSysInt(std::string_view text);

// A whole text file (regular files only, so a FIFO cannot hold the read);
// false when it cannot be read.
bool readTextFile(const std::string& path, std::string& out, size_t limit = 1 << 20);

struct SocketOwner {
    int pid = 0;
    std::string name; // /proc/PID/comm
    std::string exe;  // base name of /proc/PID/exe, when readable
};

// The first process holding the socket with this inode; nullopt when none
// is visible (another user's process without the right to look).
std::optional<SocketOwner> findSocketOwner(unsigned long inode);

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
