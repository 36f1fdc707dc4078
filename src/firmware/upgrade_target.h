#pragma once

// One queued switch of an upgrade, copied from its DeviceRecord when the
// dialog is created, so that table changes during the run cannot move it.

#include "protocol/device_record.h"
#include "protocol/switch_id.h"

#include <cstdint>

namespace corvane {

inline constexpr int kMaxUpgradeTargets = 512;
inline constexpr int kDefaultInitialWait = 10; // seconds before the search starts
inline constexpr int kDefaultTotalWait = 110;  // seconds bounding wait and search together

struct UpgradeTarget {
    uint32_t address = 0; // host order
    char addressText[21] = {};
    char macText[17] = {};                     // 12 hexadecimal digits, no separators
    uint16_t mark = 0;                         // kRedMark: the row is drawn red
    CurrentList list = CurrentList::Discovery; // Monitor: the trigger goes by unicast
    char productName[41] = {};
    char firmwareVersion[10] = {}; // cut to 9 characters
    uint16_t totalWaitOverride = 0;
    uint16_t initialWaitOverride = 0;
    uint32_t capabilities = 0; // capability word 0
};

UpgradeTarget makeUpgradeTarget(const DeviceRecord& record);

// Seconds, from the overrides when capability bits 26 / 27 ask for them.
int initialWaitOf(const UpgradeTarget& target);
int totalWaitOf(const UpgradeTarget& target);

} // namespace corvane
