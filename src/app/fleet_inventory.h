#pragma once

// The inventory: what a discovery saw, keyed by MAC, each switch with the
// fields the switch-field table gives a fleet key and a value (address,
// mask, gateway, DHCP, name, location, trap receiver, group interval, LLDP,
// SNMP, product, firmware, interface version), in the form `corvane-cli set`
// takes them. A Monitor List switch added by address that has not answered
// has no MAC yet: it is listed by its address, with that address only. The
// diff of two inventories says which switches were added, which are missing
// and, per switch, which fields changed from what to what. Plain data; the
// command line writes and reads it as JSON.

#include "app/fleet_switches.h"

#include <map>
#include <string>
#include <vector>

namespace corvane {

class DeviceTable;

using InventoryFields = std::map<std::string, std::string>; // fleet key -> value

struct Inventory {
    std::map<std::string, InventoryFields> byMac;      // MAC text -> its fields
    std::map<std::string, InventoryFields> withoutMac; // address -> {"ip": address}

    bool operator==(const Inventory&) const = default;
};

// The fields of a switch's record.
InventoryFields inventoryFieldsOf(const DeviceRecord& record);

// What the last discovery round saw: the switches it heard, and the Monitor
// List switches without a MAC.
Inventory inventoryOf(const DeviceTable& table);

struct FieldChange {
    std::string key, from, to;
    bool operator==(const FieldChange&) const = default;
};

// A switch named as the fleet outputs name it: its MAC ("" for one listed
// by address) and the address it has (now, or in the baseline when missing).
struct InventorySwitch {
    std::string mac, ip;
    bool operator==(const InventorySwitch&) const = default;
};

struct InventoryDiff {
    std::vector<InventorySwitch> added;   // in now, not in the baseline
    std::vector<InventorySwitch> missing; // in the baseline, not in now
    struct Changed {
        InventorySwitch which;
        std::vector<FieldChange> fields; // in key order
        bool operator==(const Changed&) const = default;
    };
    std::vector<Changed> changed; // by MAC; then those listed by address
    bool empty() const { return added.empty() && missing.empty() && changed.empty(); }
};

// A key that only one side has counts as changed from or to "".
InventoryDiff diffInventories(const Inventory& baseline, const Inventory& now);

} // namespace corvane
