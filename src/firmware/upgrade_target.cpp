#include "firmware/upgrade_target.h"

namespace corvane {

UpgradeTarget makeUpgradeTarget(const DeviceRecord& record) {
    UpgradeTarget t;
    t.address = record.ipAddress;
    setText(t.addressText, fieldText(record.ipText));
    setText(t.macText, fieldText(record.macText));
    t.mark = record.mark == kRedMark ? kRedMark : 0;
    t.list = record.listState == Discovered ? CurrentList::Discovery : CurrentList::Monitor;
    setText(t.productName, fieldText(record.productName));
    setText(t.firmwareVersion, fieldText(record.firmwareVersion));
    t.totalWaitOverride = record.totalWait;
    t.initialWaitOverride = record.initialWait;
    t.capabilities = record.capabilities[0];
    return t;
}

int initialWaitOf(const UpgradeTarget& target) {
    // The capability bit alone decides: with it set, an override of 0 means 0 seconds, not the
    // default 10.
    return (target.capabilities & cap::InitialWait) ? target.initialWaitOverride
                                                    : kDefaultInitialWait;
}

int totalWaitOf(const UpgradeTarget& target) {
    return (target.capabilities & cap::TotalWait) ? target.totalWaitOverride : kDefaultTotalWait;
}

} // namespace corvane
