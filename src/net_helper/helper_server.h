#pragma once

// The requests of the one program that started this helper, read from the
// socket pair until it closes. Each is judged by the rules of
// platform/net_helper_rules.h on facts read just before (this host's
// addresses, the neighbour entry it would touch) and carried out only when
// they allow it. The entries it makes are remembered, so that only those are
// ever replaced or removed, and all of them go when the program goes.

#include "platform/net_helper_protocol.h"
#include "platform/net_helper_rules.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

class HelperServer {
public:
    // capabilities: kHelperNetRaw | kHelperNetAdmin as this process holds them.
    explicit HelperServer(uint8_t capabilities) : capabilities_(capabilities) {}
    ~HelperServer();
    HelperServer(const HelperServer&) = delete;
    HelperServer& operator=(const HelperServer&) = delete;

    // Answers the requests on socket until it closes, fails, or stop is set
    // (checked when a signal interrupts the wait).
    void serve(int socket, const std::atomic<bool>& stop);

    // One request (nothing: a message that is none) with the descriptor that
    // came with it, or -1; the descriptor is closed here.
    HelperAnswer handle(const std::optional<HelperRequest>& request, int passedFd);

    // Removes every entry this helper made that is still its own.
    void removeAll();

private:
    struct Made {
        int interfaceIndex = 0;
        uint32_t address = 0;
        uint8_t mac[6] = {};
    };

    HelperVerdict verdictOf(int error) const;
    HelperVerdict groupReport(const HelperRequest& r, int& error);
    HelperVerdict addNeighbour(const HelperRequest& r, int& error);
    HelperVerdict removeNeighbour(const HelperRequest& r, int& error);
    HelperVerdict receiveBuffer(const HelperRequest& r, int fd, int& error);
    NeighbourFacts factsOf(int interfaceIndex, uint32_t address);
    Made* findMade(int interfaceIndex, uint32_t address);
    void forget(int interfaceIndex, uint32_t address);

    uint8_t capabilities_;
    std::vector<Made> made_;
};

} // namespace corvane
