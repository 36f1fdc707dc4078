#include "doctor/bind_trial.h"

#include "protocol/interface_table.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

namespace {

// -1 and the errno in error when the bind fails; the descriptor otherwise.
int bindLikeTheUtility(uint32_t address, uint16_t port, bool broadcast, int& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (broadcast) {
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = address;
    at.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

} // namespace

std::vector<BindTrial> tryUtilityBinds(const std::vector<uint32_t>& addresses, uint16_t p) {
    struct Wanted {
        uint32_t address;
        uint16_t port;
        bool broadcast;
    };
    std::vector<Wanted> wanted;
    const uint16_t multicast = static_cast<uint16_t>(p + 6);
    for (uint32_t a : addresses) {
        wanted.push_back({a, static_cast<uint16_t>(p + 1), false});
        wanted.push_back({a, kTftpLocalPort, true});
        wanted.push_back({a, p, true});
        wanted.push_back({a, multicast, false});
    }
    wanted.push_back({0, p, false});
    wanted.push_back({0, multicast, false});
    std::vector<BindTrial> out;
    std::vector<int> open;
    for (const Wanted& w : wanted) {
        BindTrial t{w.address, w.port, 0};
        const int fd = bindLikeTheUtility(w.address, w.port, w.broadcast, t.error);
        if (fd >= 0) {
            open.push_back(fd);
        }
        out.push_back(t);
    }
    for (int fd : open) {
        ::close(fd);
    }
    return out;
}

} // namespace corvane
