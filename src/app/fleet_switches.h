#pragma once

// The fleet as the fleet files and their outputs see it (the inventory and
// its diff, apply, backups): every switch once, named by its MAC text. A MAC
// that is in both lists (a reply its own sender did not back enters the
// Discovery List beside the Monitor List record) is the Monitor List record,
// as replies and targets are matched. A Monitor List switch added by address
// that has not answered yet has no MAC text: it is named by its address
// until it answers.

#include "protocol/device_record.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class DeviceTable;

struct FleetSwitch {
    std::string mac; // empty: added by address, not answered yet
    std::string ip;
    DeviceRecord record;
};

// The switches with a MAC text in ascending MAC order, then those without
// one in row order.
std::vector<FleetSwitch> fleetSwitches(const DeviceTable& table);

// A MAC as the table holds it (12 lowercase hexadecimal digits) from the
// table's form or with ":" or "-" between its pairs, in either case; "" for
// any other text.
std::string macKeyOf(std::string_view text);

// How every fleet output names a switch: "02c0f2000043 (10.9.0.43)", or
// "10.9.0.60 (no MAC yet)" for a switch that has not answered.
std::string switchLabel(std::string_view mac, std::string_view ip);

} // namespace corvane
