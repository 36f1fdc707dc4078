#pragma once

// The binds the utility makes, tried for real: who else holds a port says
// little on its own, since a holder with address reuse, or one bound to
// another address (127.0.0.1), leaves the utility's bind free to succeed,
// while a dual-stack IPv6 socket on "::" blocks it. Each trial opens the
// socket as the utility does (address reuse, broadcast where it sends
// broadcasts), binds it, and closes every socket once all are tried.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct BindTrial {
    uint32_t address = 0; // network order; 0 the wildcard
    uint16_t port = 0;
    int error = 0; // errno of the failed bind; 0 when it succeeded
};

// The sockets of each local address (P, P+1, P+6 and the TFTP port) and the
// two fixed ones on the wildcard address (P and P+6).
std::vector<BindTrial> tryUtilityBinds(const std::vector<uint32_t>& addresses, uint16_t basePort);

} // namespace corvane
