#include "platform/igmp_report.h"

namespace corvane {

uint16_t internetChecksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<uint32_t>(data[length - 1] << 8);
    }
    while (sum > 0xFFFF) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

GroupReport buildGroupReport(uint32_t groupHostOrder) {
    GroupReport r{0x12,
                  0,
                  0,
                  0,
                  static_cast<uint8_t>(groupHostOrder >> 24),
                  static_cast<uint8_t>(groupHostOrder >> 16),
                  static_cast<uint8_t>(groupHostOrder >> 8),
                  static_cast<uint8_t>(groupHostOrder)};
    uint16_t sum = internetChecksum(r.data(), r.size());
    r[2] = static_cast<uint8_t>(sum >> 8);
    r[3] = static_cast<uint8_t>(sum);
    return r;
}

} // namespace corvane
