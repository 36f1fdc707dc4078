#include "platform/host_probe.h"

#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace corvane {

namespace {

// <linux/if.h> has it, but clashes with <net/if.h>.
constexpr unsigned kLowerUp = 0x10000;

HostAdapter& adapterFor(std::vector<HostAdapter>& all, int index, const char* name) {
    for (HostAdapter& a : all) {
        if (a.index == index) {
            return a;
        }
    }
    all.emplace_back();
    all.back().index = index;
    all.back().name = name;
    return all.back();
}

uint32_t sockaddrV4(const sockaddr* sa) {
    if (sa == nullptr || sa->sa_family != AF_INET) {
        return 0;
    }
    sockaddr_in in;
    std::memcpy(&in, sa, sizeof in);
    return in.sin_addr.s_addr;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') {
            ++j;
        }
        if (j > i) {
            out.push_back(line.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

template <typename F>
void forEachLine(std::string_view text, F f) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        f(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

bool parseHex(std::string_view s, unsigned long long& v) {
    if (s.empty() || s.size() > 16) {
        return false;
    }
    v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) {
            return false;
        }
        v = v * 16 + static_cast<unsigned>(d);
    }
    return true;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string readLink(const std::string& path) {
    char buffer[4096];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Reads both pipes until they close (true) or the deadline passes.
bool collectOutput(int outFd, int errFd, ProgramResult& result, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    constexpr size_t kLimit = 64u << 20;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[8192];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0 && sinks[i]->size() < kLimit) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

} // namespace

int readHostAdapters(std::vector<HostAdapter>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return -1;
    }
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_name == nullptr) {
            continue;
        }
        const int index = static_cast<int>(::if_nametoindex(i->ifa_name));
        if (index == 0) {
            continue;
        }
        HostAdapter& a = adapterFor(out, index, i->ifa_name);
        a.up = a.up || (i->ifa_flags & IFF_UP) != 0;
        a.carrier = a.carrier || (i->ifa_flags & (kLowerUp | IFF_RUNNING)) != 0;
        a.loopback = a.loopback || (i->ifa_flags & IFF_LOOPBACK) != 0;
        if (i->ifa_addr->sa_family == AF_PACKET) {
            sockaddr_ll ll;
            std::memcpy(&ll, i->ifa_addr, sizeof ll);
            if (ll.sll_halen == 6) {
                std::memcpy(a.mac, ll.sll_addr, 6);
            }
        } else if (i->ifa_addr->sa_family == AF_INET) {
            a.ipv4.push_back({sockaddrV4(i->ifa_addr), sockaddrV4(i->ifa_netmask)});
        }
    }
    ::freeifaddrs(list);
    std::sort(out.begin(), out.end(),
              [](const HostAdapter& x, const HostAdapter& y) { return x.index < y.index; });
    return 0;
}

bool readTextFile(const std::string& path, std::string& out, size_t limit) {
    return readRegularFile(path, out, limit) == 0;
}

int readProcSysInt(const std::string& relativePath, long& value) {
    // Adapter names never hold a slash; refuse a path that climbs out.
    if (relativePath.find("..") != std::string::npos) {
        return -1;
    }
    std::string text;
    if (!readTextFile("/proc/sys/" + relativePath, text, 256)) {
        return -1;
    }
    return parseProcSysInt(text, value);
}

int parseProcSysInt(std::string_view bytes, long& value) {
    const std::string text(bytes); // strtol needs the terminator
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0) {
        return -1;
    }
    value = v;
    return 0;
}

std::vector<UdpBinding> parseProcNetUdp(std::string_view text) {
    std::vector<UdpBinding> out;
    forEachLine(text, [&out](std::string_view line) {
        std::vector<std::string_view> f = fields(line);
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        if (f.size() < 10 || f[0].empty() || f[0].back() != ':') {
            return;
        }
        size_t colon = f[1].find(':');
        unsigned long long address = 0, port = 0, inode = 0;
        if (colon == std::string_view::npos || !parseHex(f[1].substr(0, colon), address) ||
            !parseHex(f[1].substr(colon + 1), port) || port > 0xFFFF) {
            return;
        }
        std::string inodeText(f[9]);
        char* end = nullptr;
        inode = std::strtoull(inodeText.c_str(), &end, 10);
        if (end == inodeText.c_str() || *end != 0) {
            return;
        }
        // The kernel prints the address as the 32-bit word in host order,
        // which on this little-endian machine is the network-order word.
        out.push_back({static_cast<uint32_t>(address), static_cast<uint16_t>(port),
                       static_cast<unsigned long>(inode)});
    });
    return out;
}

bool findSocketOwner(unsigned long inode, SocketOwner& owner) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return false;
    }
    bool found = false;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != 0) {
            continue;
        }
        const std::string base = "/proc/" + std::string(e->d_name);
        DIR* fds = ::opendir((base + "/fd").c_str());
        if (fds == nullptr) {
            continue;
        }
        while (dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] != '.' && readLink(base + "/fd/" + fd->d_name) == wanted) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
        if (found) {
            owner.pid = static_cast<int>(pid);
            readTextFile(base + "/comm", owner.name, 64);
            while (!owner.name.empty() && owner.name.back() == '\n') {
                owner.name.pop_back();
            }
            owner.exe = baseName(readLink(base + "/exe"));
            // A replaced program file reads as "name (deleted)".
            if (size_t d = owner.exe.find(" (deleted)"); d != std::string::npos) {
                owner.exe.resize(d);
            }
            break;
        }
    }
    ::closedir(proc);
    return found;
}

std::vector<std::string> parseDefaultRouteDevices(std::string_view procNetRoute) {
    std::vector<std::string> out;
    forEachLine(procNetRoute, [&out](std::string_view line) {
        std::vector<std::string_view> f = fields(line);
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (f.size() < 8 || f[1] != "00000000" || f[7] != "00000000") {
            return;
        }
        std::string name(f[0]);
        if (std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(name);
        }
    });
    return out;
}

uint64_t parseEffectiveCapabilities(std::string_view status) {
    uint64_t caps = 0;
    forEachLine(status, [&caps](std::string_view line) {
        if (line.substr(0, 7) == "CapEff:") {
            std::vector<std::string_view> f = fields(line.substr(7));
            unsigned long long v = 0;
            if (!f.empty() && parseHex(f[0], v)) {
                caps = v;
            }
        }
    });
    return caps;
}

int runProgram(const std::vector<std::string>& argv, ProgramResult& result, int timeoutMs) {
    result = ProgramResult{};
    if (argv.empty()) {
        return -1;
    }
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        return -1;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        result.notFound = rc == ENOENT;
        return -1;
    }
    const bool ended = collectOutput(outPipe[0], errPipe[0], result, timeoutMs);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (!ended) {
        ::kill(pid, SIGKILL); // our own child, past its time
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (ended && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return 0;
}

} // namespace corvane
