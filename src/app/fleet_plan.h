#pragma once

// What `corvane-cli apply` would change on one switch: for every field the
// file gives that `set` may send, the value the switch reports and the
// file's, when they differ as values of their kind (addresses as addresses,
// a group interval as a number, everything else as its text). Fields the
// file gives that are only reported (product, firmware, interface version:
// an inventory holds them) are no part of a plan. Plain data.

#include "app/fleet_inventory.h"
#include "protocol/switch_fields.h"

#include <string>
#include <vector>

namespace corvane {

// The value the switch reports under the field's fleet key. The system key
// is in no file, but a switch that reports it can be compared with it.
std::string reportedValue(const SwitchField& field, const DeviceRecord& record);

bool sameFleetValue(const SwitchField& field, const std::string& a, const std::string& b);

// In the table's order; from: reported, to: the file's.
std::vector<FieldChange> fleetChanges(const InventoryFields& wanted, const DeviceRecord& record);

} // namespace corvane
