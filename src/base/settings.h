#pragma once

// The settings read from define.ecf. All zero until the file has been read,
// except the group report interval, which starts at 120 s.

#include <cstdint>

namespace corvane {

struct Settings {
    uint32_t protocolId = 0;   // host order
    uint16_t basePort = 0;     // P; the sockets use P, P+1, P+2, P+6, P+7
    char groupText[16] = {};   // management group, dotted text (15 characters in the file)
    uint32_t groupAddress = 0; // host order, parsed from groupText up to the first blank
    int reportFlag = 0;        // periodic group reports on (1) or off (0)
    int reportInterval = 120;  // seconds
    int displayMode = 0;       // 0 or 1
    int acceptedFamily = 0;    // product family the display-mode-1 filter accepts
    int filterSwitch = 0;      // 1 = that filter is on
};

} // namespace corvane
