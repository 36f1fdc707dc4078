#pragma once

// A switch as its reply leaves it in the table, for the fleet's tests: at
// this address, MAC 02:00:00:00:00:NN and system name "sw-NN".

#include "protocol/device_record.h"

#include <cstdint>
#include <string>

namespace corvane::test {

inline DeviceRecord switchRecord(uint32_t ip, uint8_t macByte) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = ip;
    dottedText(ip, r.ipText);
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, macByte};
    macTextFromBytes(mac, r.macText);
    setText(r.systemName, "sw-" + std::to_string(macByte));
    return r;
}

} // namespace corvane::test
