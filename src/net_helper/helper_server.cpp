#include "net_helper/helper_server.h"

#include "platform/neighbour_entries.h"
#include "platform/net_helper_rules.h"
#include "platform/net_interfaces.h"
#include "platform/raw_igmp.h"

#include <linux/neighbour.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

std::vector<Ipv4Info> hostAddresses() {
    std::vector<LinkInfo> links;
    std::vector<Ipv4Info> addresses;
    systemInterfaces().readAddresses(links, addresses);
    return addresses;
}

// The kernel's entry for address on the adapter, if any.
std::optional<NeighbourEntry> entryOf(int interfaceIndex, uint32_t address) {
    std::vector<NeighbourEntry> all;
    readNeighbours(all);
    for (const NeighbourEntry& e : all) {
        if (e.interfaceIndex == interfaceIndex && e.address == address) {
            return e;
        }
    }
    return std::nullopt;
}

PassedSocket passedSocket(int fd) {
    PassedSocket s;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return s;
    }
    s.isSocket = true;
    socklen_t length = sizeof s.family;
    getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &s.family, &length);
    length = sizeof s.type;
    getsockopt(fd, SOL_SOCKET, SO_TYPE, &s.type, &length);
    return s;
}

// One message and the descriptors that came with it: the first is kept in
// fd, every further one closed. Returns the byte count, 0 at the end, -1 on
// an error (errno EINTR when a signal came).
ssize_t receiveRequest(int socket, uint8_t (&buffer)[64], int& fd, bool& cut) {
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    iovec v{buffer, sizeof buffer};
    msghdr m{};
    m.msg_iov = &v;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    fd = -1;
    const ssize_t n = ::recvmsg(socket, &m, MSG_CMSG_CLOEXEC);
    if (n < 0) {
        return -1;
    }
    cut = (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
            if (fd < 0) {
                fd = passed;
            } else {
                ::close(passed);
            }
        }
    }
    return n;
}

} // namespace

HelperServer::~HelperServer() {
    removeAll();
}

void HelperServer::serve(int socket, const std::atomic<bool>& stop) {
    while (!stop) {
        uint8_t buffer[64];
        int fd = -1;
        bool cut = false;
        const ssize_t n = receiveRequest(socket, buffer, fd, cut);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        std::optional<HelperRequest> request;
        if (!cut) {
            request = decodeHelperRequest(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
        }
        const HelperAnswerBytes answer = encodeHelperAnswer(handle(request, fd));
        if (::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL) < 0 && errno != EINTR) {
            return;
        }
    }
}

HelperAnswer HelperServer::handle(const std::optional<HelperRequest>& request, int passedFd) {
    HelperAnswer a;
    a.verdict = HelperVerdict::Malformed;
    if (!request) {
        if (passedFd >= 0) {
            ::close(passedFd);
        }
        return a;
    }
    a.kind = request->kind;
    if ((capabilities_ & capabilityFor(request->kind)) == 0) {
        a.verdict = HelperVerdict::NotPermitted;
        a.error = EPERM;
    } else if (request->kind == HelperRequestKind::ReceiveBuffer) {
        a.verdict = receiveBuffer(*request, passedFd, a.error);
    } else if (passedFd >= 0) {
        a.verdict = HelperVerdict::Malformed; // no other request carries one
    } else if (request->kind == HelperRequestKind::GroupReport) {
        a.verdict = groupReport(*request, a.error);
    } else if (request->kind == HelperRequestKind::AddNeighbour) {
        a.verdict = addNeighbour(*request, a.error);
    } else {
        a.verdict = removeNeighbour(*request, a.error);
    }
    if (passedFd >= 0) {
        ::close(passedFd);
    }
    return a;
}

HelperVerdict HelperServer::verdictOf(int error) const {
    if (error == 0) {
        return HelperVerdict::Done;
    }
    return error == EPERM || error == EACCES ? HelperVerdict::NotPermitted : HelperVerdict::Failed;
}

HelperVerdict HelperServer::groupReport(const HelperRequest& r, int& error) {
    const HelperVerdict v = judgeGroupReport(r, hostAddresses());
    if (v != HelperVerdict::Done) {
        return v;
    }
    error = sendIgmpReport(r.interfaceIndex, r.address, r.group);
    return verdictOf(error);
}

HelperVerdict HelperServer::addNeighbour(const HelperRequest& r, int& error) {
    const HelperVerdict v =
            judgeAddNeighbour(r, hostAddresses(), factsOf(r.interfaceIndex, r.address));
    if (v != HelperVerdict::Done) {
        return v;
    }
    error = addPermanentNeighbour(r.interfaceIndex, r.address, r.mac, kNeighbourTag);
    if (error == 0) {
        forget(r.interfaceIndex, r.address);
        Made m;
        m.interfaceIndex = r.interfaceIndex;
        m.address = r.address;
        std::memcpy(m.mac, r.mac, 6);
        made_.push_back(m);
    }
    return verdictOf(error);
}

HelperVerdict HelperServer::removeNeighbour(const HelperRequest& r, int& error) {
    const HelperVerdict v = judgeRemoveNeighbour(factsOf(r.interfaceIndex, r.address));
    // Gone, or someone else's now: either way no longer this helper's.
    forget(r.interfaceIndex, r.address);
    if (v != HelperVerdict::Done) {
        return v;
    }
    error = deleteNeighbour(r.interfaceIndex, r.address);
    return verdictOf(error);
}

HelperVerdict HelperServer::receiveBuffer(const HelperRequest& r, int fd, int& error) {
    const HelperVerdict v = judgeReceiveBuffer(passedSocket(fd), r.bytes);
    if (v != HelperVerdict::Done) {
        return v;
    }
    const int bytes = static_cast<int>(grantedReceiveBuffer(r.bytes));
    error = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0 ? 0 : errno;
    return verdictOf(error);
}

NeighbourFacts HelperServer::factsOf(int interfaceIndex, uint32_t address) {
    const std::optional<NeighbourEntry> now = entryOf(interfaceIndex, address);
    const Made* mine = findMade(interfaceIndex, address);
    NeighbourFacts facts;
    facts.exists = now.has_value();
    facts.permanent = now && (now->state & (NUD_PERMANENT | NUD_NOARP)) != 0;
    facts.ours = now && mine != nullptr && now->protocol == kNeighbourTag && now->hasMac &&
                 std::memcmp(now->mac, mine->mac, 6) == 0;
    return facts;
}

HelperServer::Made* HelperServer::findMade(int interfaceIndex, uint32_t address) {
    auto it = std::find_if(made_.begin(), made_.end(), [&](const Made& m) {
        return m.interfaceIndex == interfaceIndex && m.address == address;
    });
    return it == made_.end() ? nullptr : &*it;
}

void HelperServer::forget(int interfaceIndex, uint32_t address) {
    made_.erase(std::remove_if(made_.begin(), made_.end(),
                               [&](const Made& m) {
                                   return m.interfaceIndex == interfaceIndex &&
                                          m.address == address;
                               }),
                made_.end());
}

void HelperServer::removeAll() {
    while (!made_.empty()) {
        HelperRequest r;
        r.interfaceIndex = made_.back().interfaceIndex;
        r.address = made_.back().address;
        int error = 0;
        removeNeighbour(r, error);
    }
}

} // namespace corvane
