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

extern char** environ;

namespace corvane {

namespace {

// <linux/if.h> has it, but clashes with <net/if.h>.
constexpr unsigned kLowerUp = 0x10000;

// Finds the entry for this index or appends a new one, so the several getifaddrs entries of one
// adapter merge into a single record. The reference points into the vector and holds only until
// the next append.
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

// Gives 0 for a null or non-IPv4 address, so an absent netmask becomes mask 0. The copy avoids
// reading a sockaddr_in through a pointer of another type.
uint32_t sockaddrV4(const sockaddr* sa) {
    if (sa == nullptr || sa->sa_family != AF_INET) {
        return 0;
    }
    sockaddr_in in;
    std::memcpy(&in, sa, sizeof in);
    return in.sin_addr.s_addr;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// readlink writes no terminator, so the string is built from the returned length. A failure gives
// "", which callers treat as no match or no name.
std::string readLink(const std::string& path) {
    char buffer[4096];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Reads both pipes until they close (true) or the deadline passes.
bool collectOutput(int outFd, int errFd, ProgramResult& result, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Kept per stream, 64 MiB. The size is tested before an append, so a sink may pass the limit
    // by less than one read buffer.
    constexpr size_t kLimit = 64u << 20;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        // Recomputed each round, so a program that keeps writing cannot stretch the deadline. The
        // cast drops fractions: less than 1 ms left counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a closed write end may show up as
            // POLLHUP alone, and it is the read returning 0 that ends the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[8192];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // Past the limit the bytes are still read but dropped; if they stayed in the pipe, the
            // child would block on a full one.
            if (n > 0 && sinks[i]->size() < kLimit) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                // poll ignores a negative descriptor, so the finished stream drops out while the
                // other goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

} // namespace

// Makes one pass over the getifaddrs list, which has a separate entry per address, and folds the
// entries of an adapter together by index. On -1 the output is empty.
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
        // The lookup happens after the snapshot, so an adapter removed in between gives 0 and is
        // skipped.
        const int index = static_cast<int>(::if_nametoindex(i->ifa_name));
        if (index == 0) {
            continue;
        }
        HostAdapter& a = adapterFor(out, index, i->ifa_name);
        a.up = a.up || (i->ifa_flags & IFF_UP) != 0;
        // Either flag counts as carrier, and the OR with the old value keeps what an earlier entry
        // of the same adapter has set.
        a.carrier = a.carrier || (i->ifa_flags & (kLowerUp | IFF_RUNNING)) != 0;
        a.loopback = a.loopback || (i->ifa_flags & IFF_LOOPBACK) != 0;
        if (i->ifa_addr->sa_family == AF_PACKET) {
            sockaddr_ll ll;
            std::memcpy(&ll, i->ifa_addr, sizeof ll);
            // Other hardware address lengths leave the MAC as zeros.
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

std::optional<long> readProcSysInt(const std::string& relativePath) {
    // Adapter names never hold a slash; refuse a path that climbs out.
    if (relativePath.find("..") != std::string::npos) {
        return std::nullopt;
    }
    std::string text;
    if (!readTextFile("/proc/sys/" + relativePath, text, 256)) {
        return std::nullopt;
    }
    return parseProcSysInt(text);
}

std::optional<long> parseProcSysInt(std::string_view bytes) {
    const std::string text(bytes); // strtol needs the terminator
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0) {
        return std::nullopt;
    }
    return v;
}

std::optional<SocketOwner> findSocketOwner(unsigned long inode) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return std::nullopt;
    }
    SocketOwner owner;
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
    return found ? std::optional<SocketOwner>(owner) : std::nullopt;
}

// Returns 0 once the program was started, even if it was killed at the deadline or by a signal;
// exitCode is then still -1, so callers must look at both.
int runProgram(const std::vector<std::string>& argv, ProgramResult& result, int timeoutMs) {
    result = ProgramResult{};
    if (argv.empty()) {
        return -1;
    }
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the new program. The dup2 copies on 1 and
    // 2 don't carry the flag and stay open there.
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
    // A program that reads its input gets end of file at once instead of waiting on our terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent must also give up its write ends before reading, or the pipes would never report
    // end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        // posix_spawnp returns the error number itself rather than setting errno.
        result.notFound = rc == ENOENT;
        return -1;
    }
    const bool ended = collectOutput(outPipe[0], errPipe[0], result, timeoutMs);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (!ended) {
        ::kill(pid, SIGKILL); // our own child, past its time
    }
    // Reaps the child in both cases, so no zombie is left behind; a wait broken by a signal is
    // repeated.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (ended && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return 0;
}

} // namespace corvane
