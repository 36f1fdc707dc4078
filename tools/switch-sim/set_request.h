#pragma once

// A set request (3, 7, 14) as one switch judges it: the password first, then
// every value it carries; nothing is applied unless all of them are good.

#include "protocol/codec.h"
#include "sim_switch.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct SetChanges {
    std::optional<std::string> systemName, location, newPassword, systemKey;
    std::optional<uint32_t> ip, mask, gateway, trap;
    std::optional<uint16_t> dhcp, lldp, snmp, initialWait, totalWait;
    std::optional<int32_t> groupInterval;
};

// Reads the TLVs of the datagram (offset 40 on) for sw. Returns the result
// code; changes is complete only for result::Ok. A DHCP refresh (header
// product family 1 and interface version 4) fails with result::DhcpRefresh on
// a switch whose DHCP is not on.
uint16_t judgeSetRequest(const SimSwitch& sw, const uint8_t* datagram, size_t length,
                         bool dhcpRefresh, SetChanges& changes);

void applySetChanges(SimSwitch& sw, const SetChanges& changes);

struct TlvView {
    uint16_t type;
    uint16_t length; // the whole TLV, as its length field says
    const uint8_t* value;
    size_t valueSize;
};

// The TLVs behind the header, in order; ends at a TLV shorter than 4 bytes or
// reaching past the datagram.
std::vector<TlvView> splitTlvs(const uint8_t* datagram, size_t length);

} // namespace corvane
