#pragma once

// The state of one simulated switch: what it reports in every reply and what
// set requests change. Texts are byte strings as they go on the wire (UTF-8
// names included); addresses are host order.

#include <cstdint>
#include <span>
#include <string>

namespace corvane {

enum class ReplyMode {
    Unicast,   // to the request's source address and port
    Broadcast, // to 255.255.255.255, port P, out of the switch's own interface
    Multicast, // to the management group, port P + 6
};

struct SimSwitch {
    uint32_t ip = 0;
    uint32_t mask = 0xFFFFFF00;
    uint32_t gateway = 0;
    uint32_t trap = 0;
    uint8_t mac[6] = {};
    std::string product = "CS-2208G";
    std::string systemName;
    std::string location;
    std::string systemKey;
    std::string password;
    std::string firmware = "1.00.00";
    uint16_t protocolVersion = 2;
    uint16_t family = 1;
    uint16_t interfaceVersion = 2;
    // TLV 129 is sent only when the fleet gives the words.
    bool hasCapabilities = false;
    uint32_t capabilities[4] = {};
    // 0 off, 1 on, 2 not reported (the TLV is left out).
    uint16_t dhcp = 0;
    uint16_t lldp = 0;
    uint16_t snmp = 0;
    // -1: the TLV is not sent (see reportedNumbers).
    int32_t groupInterval = -1;
    int32_t initialWait = -1;
    int32_t totalWait = -1;
    uint16_t type21 = 0; // TLV 21's two bytes, big-endian on the wire
    // The system key is a secret: it goes into replies only when asked for.
    bool reportSystemKey = false;
    ReplyMode reply = ReplyMode::Unicast;
    uint16_t answer = 2; // discovery answer: 2, or 12 for the red mark
    bool silent = false;
    int forcedResult = -1; // result code of the next reply, -1 none
    int ifindex = 0;       // interface that carries ip; 0 when not local
};

// The numbers a switch reports as u32 TLVs, each only when its fleet entry
// gives it: the fleet file's key (also the key of the switch's state), the
// TLV type, the member (-1: not sent) and the largest value the fleet file
// accepts; in the order of their types. A number that the utility only
// shows is its member above and one line of this table.
struct ReportedNumber {
    const char* key;
    uint16_t tlvType;
    int32_t SimSwitch::*value;
    int64_t max;
};

std::span<const ReportedNumber> reportedNumbers();

} // namespace corvane
