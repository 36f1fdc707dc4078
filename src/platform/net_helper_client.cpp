#include "platform/net_helper_client.h"

#include "platform/capabilities.h"
#include "platform/net_helper_notices.h"
#include "platform/net_helper_protocol.h"
#include "platform/program_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

extern "C" char* program_invocation_short_name;

namespace corvane {

namespace {

constexpr const char* kHelperName = "corvane-net-helper";
// The helper answers at once; only a hung one takes this long, and is then
// given up like one that ended.
constexpr int kAnswerWaitMs = 5000;

bool inGroup(gid_t gid) {
    if (::getegid() == gid) {
        return true;
    }
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    return n > 0 && std::find(groups, groups + n, gid) != groups + n;
}

std::string groupName(gid_t gid) {
    char buffer[1024];
    group entry{};
    group* found = nullptr;
    return ::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
                   ? std::string(found->gr_name)
                   : std::string();
}

std::string adapterName(int index) {
    char name[IF_NAMESIZE] = {};
    return ::if_indextoname(static_cast<unsigned>(index), name) != nullptr
                   ? std::string(name)
                   : "adapter " + std::to_string(index);
}

// Waits for one message of exactly size bytes; false when none came.
bool receiveExactly(int fd, uint8_t* into, size_t size) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, kAnswerWaitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return false;
    }
    uint8_t buffer[64];
    ssize_t n;
    do {
        n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(size)) {
        return false;
    }
    std::memcpy(into, buffer, size);
    return true;
}

// One request, with the descriptor as SCM_RIGHTS when passFd >= 0.
bool sendRequest(int fd, const HelperRequestBytes& bytes, int passFd) {
    iovec v{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    msghdr m{};
    m.msg_iov = &v;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passFd >= 0) {
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passFd, sizeof passFd);
    }
    ssize_t n;
    do {
        n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes.size());
}

class Helper {
public:
    static Helper& instance() {
        static Helper helper;
        return helper;
    }

    // The answer to one request; a Done-less NotPermitted when there is no helper.
    HelperAnswer ask(const HelperRequest& r, int passFd = -1) {
        std::unique_lock<std::mutex> guard(lock_);
        startLocked();
        HelperAnswer a;
        a.kind = r.kind;
        a.verdict = HelperVerdict::NotPermitted;
        if (state_ == State::Running && !exchange(encodeHelperRequest(r), passFd, a)) {
            endLocked();
            a.verdict = HelperVerdict::NotPermitted;
        }
        std::string notice = noticeFor(r, a);
        auto sink = sink_;
        guard.unlock();
        if (!notice.empty()) {
            tell(sink, notice);
        }
        return a;
    }

    void start() {
        std::lock_guard<std::mutex> guard(lock_);
        startLocked();
    }

    HelperStartFacts facts() {
        std::lock_guard<std::mutex> guard(lock_);
        startLocked();
        return factsLocked();
    }

    void setSink(std::function<void(const std::string&)> sink) {
        std::lock_guard<std::mutex> guard(lock_);
        sink_ = std::move(sink);
    }

private:
    enum class State { NotStarted, Running, Gone };

    void startLocked() {
        if (state_ != State::NotStarted) {
            return;
        }
        state_ = State::Gone;
        const std::string folder = programFolder();
        for (const std::string& candidate : netHelperCandidates(folder)) {
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0) {
                facts_.path = candidate;
                facts_.group = groupName(st.st_gid);
                facts_.memberOfGroup = inGroup(st.st_gid);
                break;
            }
        }
        if (facts_.path.empty()) {
            return;
        }
        facts_.startError = spawn();
        HelperAnswerBytes hello{};
        std::optional<HelperAnswer> greeting;
        if (facts_.startError == 0 && receiveExactly(fd_, hello.data(), hello.size())) {
            greeting = decodeHelperAnswer(hello);
        }
        if (!greeting || greeting->kind != HelperRequestKind::Hello) {
            if (facts_.startError == 0) {
                facts_.ended = true;
                endLocked();
            }
            return;
        }
        facts_.capabilities = greeting->capabilities;
        state_ = State::Running;
    }

    // fork/exec of the helper with its end of the pair as kHelperSocketFd,
    // nothing of this process's environment, and a process group of its
    // own, so that a Ctrl-C meant for the program does not end the helper
    // before the program has removed its entries. 0 or the errno value.
    int spawn() {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            return errno;
        }
        // Above the helper's descriptor, so that the dup2 of the spawn
        // really makes a copy without close-on-exec.
        const int child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kHelperSocketFd + 1);
        ::close(pair[1]);
        if (child < 0) {
            ::close(pair[0]);
            return errno;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, child, kHelperSocketFd);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
        std::string path = facts_.path;
        char* argv[] = {path.data(), nullptr};
        char* envp[] = {nullptr};
        const int rc = ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, envp);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(child);
        if (rc != 0) {
            ::close(pair[0]);
            pid_ = -1;
            return rc;
        }
        fd_ = pair[0];
        return 0;
    }

    bool exchange(const HelperRequestBytes& request, int passFd, HelperAnswer& out) {
        HelperAnswerBytes bytes{};
        if (!sendRequest(fd_, request, passFd) ||
            !receiveExactly(fd_, bytes.data(), bytes.size())) {
            return false;
        }
        std::optional<HelperAnswer> a = decodeHelperAnswer(bytes);
        if (!a || static_cast<uint8_t>(a->kind) != request[1]) {
            return false;
        }
        out = *a;
        return true;
    }

    // The helper went away or broke the protocol: closing our end makes a
    // live one remove its entries and end.
    void endLocked() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, WNOHANG);
            pid_ = -1;
        }
        if (state_ == State::Running) {
            facts_.ended = true;
        }
        state_ = State::Gone;
    }

    // A helper that is gone holds nothing.
    HelperStartFacts factsLocked() const {
        HelperStartFacts f = facts_;
        f.capabilities = state_ == State::Running ? facts_.capabilities : 0;
        return f;
    }

    std::string noticeFor(const HelperRequest& r, const HelperAnswer& a) {
        if (a.verdict == HelperVerdict::NotPermitted && !skipNoticed_) {
            skipNoticed_ = true;
            const std::string text = skippedStepsNotice(factsLocked());
            // A helper that holds both and was refused by the kernel anyway
            // (a user namespace, a security module) still says so.
            return text.empty() ? "the network helper was not permitted a step: " +
                                          std::string(std::strerror(a.error))
                                : text;
        }
        if (a.verdict == HelperVerdict::ForeignEntry &&
            kept_.insert({r.interfaceIndex, r.address}).second) {
            return keptEntryNotice(r.address, adapterName(r.interfaceIndex));
        }
        return {};
    }

    static void tell(const std::function<void(const std::string&)>& sink, const std::string& text) {
        if (sink) {
            sink(text);
        } else {
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
        }
    }

    std::mutex lock_;
    State state_ = State::NotStarted;
    int fd_ = -1;
    pid_t pid_ = -1;
    HelperStartFacts facts_;
    bool skipNoticed_ = false;
    std::set<std::pair<int, uint32_t>> kept_;
    std::function<void(const std::string&)> sink_;
};

int verdictResult(const HelperAnswer& a) {
    return a.verdict == HelperVerdict::Done ? 0 : -1;
}

} // namespace

std::vector<std::string> netHelperCandidates(const std::string& programFolder) {
    if (programFolder.empty()) {
        return {};
    }
    const std::filesystem::path packaged = std::filesystem::path(programFolder) / ".." / "libexec" /
                                           "corvane-utility" / kHelperName;
    return {pathInFolder(programFolder, kHelperName), packaged.lexically_normal().string()};
}

void startNetHelperAndDropCapabilities() {
    std::optional<CapabilitySets> now = readCapabilities();
    if (now && (now->permitted & networkCapabilities()) != 0) {
        passCapabilitiesOn(networkCapabilities());
        Helper::instance().start();
    }
    dropAllCapabilities();
    now = readCapabilities();
    if (!now || now->permitted != 0 || now->effective != 0) {
        std::fprintf(stderr, "%s: cannot drop the capabilities of this process\n",
                     program_invocation_short_name);
        std::exit(1);
    }
}

int helperGroupReport(int interfaceIndex, uint32_t source, uint32_t group) {
    HelperRequest r;
    r.kind = HelperRequestKind::GroupReport;
    r.interfaceIndex = interfaceIndex;
    r.address = source;
    r.group = group;
    return verdictResult(Helper::instance().ask(r));
}

int helperAddNeighbour(int interfaceIndex, uint32_t address, const uint8_t mac[6]) {
    HelperRequest r;
    r.kind = HelperRequestKind::AddNeighbour;
    r.interfaceIndex = interfaceIndex;
    r.address = address;
    std::memcpy(r.mac, mac, 6);
    return verdictResult(Helper::instance().ask(r));
}

int helperRemoveNeighbour(int interfaceIndex, uint32_t address) {
    HelperRequest r;
    r.kind = HelperRequestKind::RemoveNeighbour;
    r.interfaceIndex = interfaceIndex;
    r.address = address;
    return verdictResult(Helper::instance().ask(r));
}

int helperRaiseReceiveBuffer(int socket, int bytes) {
    if (socket < 0 || bytes <= 0) {
        return -1;
    }
    HelperRequest r;
    r.kind = HelperRequestKind::ReceiveBuffer;
    r.bytes = static_cast<uint32_t>(bytes);
    return verdictResult(Helper::instance().ask(r, socket));
}

uint8_t netHelperCapabilities() {
    return Helper::instance().facts().capabilities;
}

HelperStartFacts netHelperStartFacts() {
    return Helper::instance().facts();
}

void setNetHelperNoticeSink(std::function<void(const std::string&)> sink) {
    Helper::instance().setSink(std::move(sink));
}

} // namespace corvane
