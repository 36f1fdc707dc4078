#include "platform/raw_igmp.h"

#include "platform/igmp_report.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

int bindToAdapter(int s, int interfaceIndex, uint32_t source) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = source;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        return errno;
    }
    // Leave through this adapter, whatever the routes say.
    ip_mreqn m{};
    m.imr_address.s_addr = source;
    m.imr_ifindex = interfaceIndex;
    return setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof m) == 0 ? 0 : errno;
}

} // namespace

int sendIgmpReport(int interfaceIndex, uint32_t source, uint32_t group) {
    int s = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_IGMP);
    if (s < 0) {
        return errno;
    }
    // Our own report looped back would only reach the kernel's IGMP code.
    int off = 0;
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off);
    int rc = source != 0 ? bindToAdapter(s, interfaceIndex, source) : 0;
    if (rc == 0) {
        const GroupReport report = buildGroupReport(ntohl(group));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = group;
        rc = ::sendto(s, report.data(), report.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to) < 0
                     ? errno
                     : 0;
    }
    ::close(s);
    return rc;
}

} // namespace corvane
