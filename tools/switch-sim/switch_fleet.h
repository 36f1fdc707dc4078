#pragma once

// The switches of the simulator and how they answer: one received datagram
// in, the replies of every switch it concerns out, all built before any is
// sent so that a fleet answers a discovery as one burst.

#include "protocol/codec.h"
#include "sim_switch.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace corvane {

struct SimConfig {
    uint32_t protocolId = 0;
    uint16_t basePort = 0;     // P: requests arrive on P + 2
    uint32_t groupAddress = 0; // host order
};

// A received datagram with where it came from and where it was sent to
// (host order; dstAddr is the header's destination, broadcast or group included).
struct Inbound {
    const uint8_t* data = nullptr;
    size_t length = 0;
    uint32_t srcAddr = 0;
    uint16_t srcPort = 0;
    uint32_t dstAddr = 0;
    int ifindex = 0;
};

struct Outbound {
    uint8_t bytes[kDatagramMax];
    size_t length = 0;
    uint32_t fromAddr = 0; // the switch's own address
    int ifindex = 0;       // its interface, 0 to let routing choose
    uint32_t toAddr = 0;
    uint16_t toPort = 0;
};

// What a request looked like, for the request log.
struct RequestSummary {
    ReplyHeader header;
    uint8_t senderMac[6] = {};
    std::vector<uint16_t> tlvTypes;
    bool wrongProtocol = false;
    size_t replies = 0;
};

class SwitchFleet {
public:
    SwitchFleet(std::vector<SimSwitch> switches, const SimConfig& config);

    // Judges a firmware trigger (command 10) to sw: the reply's result code.
    // Unset, triggers are logged and left unanswered.
    using TriggerHook = std::function<uint16_t(SimSwitch&, const Inbound&)>;
    void setTriggerHook(TriggerHook hook) { triggerHook_ = std::move(hook); }

    // Clears out, then appends one reply per switch that answers.
    void handleDatagram(const Inbound& in, std::vector<Outbound>& out, RequestSummary& seen);

    // A trap of sw to dest:port: command 9, result 0, then the switch's
    // address (network order), the text and a zero byte. Returns -1 when the
    // text does not fit one datagram.
    int buildTrap(const SimSwitch& sw, std::string_view text, uint32_t dest, uint16_t port,
                  Outbound& out) const;

    SimSwitch* find(uint32_t ip);
    std::vector<SimSwitch>& switches() { return switches_; }
    const SimConfig& config() const { return config_; }

private:
    bool addressed(const SimSwitch& sw, const Inbound& in) const;
    void answer(SimSwitch& sw, const Inbound& in, const ReplyHeader& h, std::vector<Outbound>& out);
    uint16_t takeResult(SimSwitch& sw, uint16_t otherwise) const;
    void addReply(const SimSwitch& sw, const Inbound& in, uint16_t command, uint16_t result,
                  uint16_t sequence, std::vector<Outbound>& out) const;
    size_t writeState(const SimSwitch& sw, uint8_t* out, size_t capacity) const;

    std::vector<SimSwitch> switches_;
    SimConfig config_;
    TriggerHook triggerHook_;
};

} // namespace corvane
