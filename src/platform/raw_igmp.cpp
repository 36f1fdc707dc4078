#include "platform/raw_igmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

int sendRawIgmp(uint32_t bindAddress, uint16_t port, uint32_t destination, const uint8_t* data,
                size_t length) {
    int s = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_IGMP);
    if (s < 0) {
        return -1;
    }
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Our own report looped back would only reach the kernel's IGMP code.
    int off = 0;
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    int rc = 0;
    if (bindAddress != 0) {
        sa.sin_addr.s_addr = bindAddress;
        sa.sin_port = htons(port);
        rc = ::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        // Leave through the adapter that owns the address, whatever the routes say.
        in_addr local{bindAddress};
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
    }
    if (rc == 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;
        rc = ::sendto(s, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0
                     ? -1
                     : 0;
    }
    ::close(s);
    return rc;
}

} // namespace corvane
