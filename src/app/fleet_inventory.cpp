#include "app/fleet_inventory.h"

#include "app/device_table.h"
#include "protocol/switch_fields.h"

#include <algorithm>

namespace corvane {

namespace {

using Entries = std::map<std::string, InventoryFields>;

std::string ipOf(const InventoryFields& fields) {
    const auto it = fields.find("ip");
    return it == fields.end() ? std::string() : it->second;
}

std::vector<FieldChange> changesBetween(const InventoryFields& from, const InventoryFields& to) {
    std::vector<FieldChange> out;
    auto a = from.begin();
    auto b = to.begin();
    while (a != from.end() || b != to.end()) {
        if (b == to.end() || (a != from.end() && a->first < b->first)) {
            out.push_back({a->first, a->second, ""});
            ++a;
        } else if (a == from.end() || b->first < a->first) {
            out.push_back({b->first, "", b->second});
            ++b;
        } else {
            if (a->second != b->second) {
                out.push_back({a->first, a->second, b->second});
            }
            ++a;
            ++b;
        }
    }
    return out;
}

// One side of the diff: the switches by key (a MAC, or an address), named
// by mac, or by address for those listed so.
void diffEntries(const Entries& baseline, const Entries& now, bool byMac, InventoryDiff& out) {
    auto name = [byMac](const std::string& key, const InventoryFields& fields) {
        return InventorySwitch{byMac ? key : std::string(), byMac ? ipOf(fields) : key};
    };
    for (const auto& [key, fields] : now) {
        const auto was = baseline.find(key);
        if (was == baseline.end()) {
            out.added.push_back(name(key, fields));
            continue;
        }
        std::vector<FieldChange> changes = changesBetween(was->second, fields);
        if (!changes.empty()) {
            out.changed.push_back({name(key, fields), std::move(changes)});
        }
    }
    for (const auto& [key, fields] : baseline) {
        if (!now.contains(key)) {
            out.missing.push_back(name(key, fields));
        }
    }
}

} // namespace

InventoryFields inventoryFieldsOf(const DeviceRecord& record) {
    InventoryFields fields;
    for (const SwitchField* f : fleetFields(true)) {
        fields[f->fleetKey] = f->fleetValue(record);
    }
    return fields;
}

Inventory inventoryOf(const DeviceTable& table) {
    Inventory out;
    for (const FleetSwitch& s : fleetSwitches(table)) {
        if (s.mac.empty()) {
            out.withoutMac[s.ip] = {{"ip", s.ip}};
        } else if (table.heardInRound(s.mac)) {
            out.byMac[s.mac] = inventoryFieldsOf(s.record);
        }
    }
    return out;
}

InventoryDiff diffInventories(const Inventory& baseline, const Inventory& now) {
    InventoryDiff out;
    diffEntries(baseline.byMac, now.byMac, true, out);
    diffEntries(baseline.withoutMac, now.withoutMac, false, out);
    // A switch added by address that has answered since is the one added
    // at its address, not one gone.
    std::erase_if(out.missing, [&out](const InventorySwitch& gone) {
        return gone.mac.empty() &&
               std::any_of(out.added.begin(), out.added.end(),
                           [&gone](const InventorySwitch& s) { return s.ip == gone.ip; });
    });
    return out;
}

} // namespace corvane
