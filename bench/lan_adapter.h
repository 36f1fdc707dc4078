#pragma once

// The lab workstation's LAN adapter: its first one that is not loopback
// (the namespace has no other), and a socket out of it, for the benches'
// plain loops, which send and receive as the engine's sockets do.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

inline std::string firstLanAdapter() {
    std::string name;
    if (struct if_nameindex* list = if_nameindex()) {
        for (struct if_nameindex* i = list; i->if_index != 0; ++i) {
            if (std::string(i->if_name) != "lo") {
                name = i->if_name;
                break;
            }
        }
        if_freenameindex(list);
    }
    return name;
}

// A UDP socket on the wildcard address and this port, bound to the
// adapter, that sends broadcasts and multicasts out of it (its own
// multicasts are not looped back) with a receive buffer for a full burst.
inline int openLanSocket(uint16_t port, const std::string& device) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    int buffer = 4 << 20;
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                 static_cast<socklen_t>(device.size()));
    ip_mreqn out{};
    out.imr_ifindex = static_cast<int>(if_nametoindex(device.c_str()));
    ::setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
    unsigned char loop = 0;
    ::setsockopt(sock, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return sock;
}
