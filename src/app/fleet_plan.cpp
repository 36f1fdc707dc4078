#include "app/fleet_plan.h"

#include "dialogs/address_checks.h"

#include <algorithm>

namespace corvane {

namespace {

bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leading zeros say nothing of a number; an empty field counts as 0, as the
// dialog reads it.
std::string numberText(const std::string& text) {
    if (!allDigits(text)) {
        return text.empty() ? "0" : text;
    }
    const size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

} // namespace

std::string reportedValue(const SwitchField& field, const DeviceRecord& record) {
    if (field.fleetValue != nullptr) {
        return field.fleetValue(record);
    }
    return field.field == Field::SystemKey ? std::string(fieldText(record.systemKey)) : "";
}

bool sameFleetValue(const SwitchField& field, const std::string& a, const std::string& b) {
    if (field.setKind == SetKind::Address) {
        return parseDottedAddress(a) == parseDottedAddress(b);
    }
    if (field.field == Field::GroupInterval) {
        return numberText(a) == numberText(b);
    }
    return a == b;
}

std::vector<FieldChange> fleetChanges(const InventoryFields& wanted, const DeviceRecord& record) {
    std::vector<FieldChange> out;
    for (const SwitchField* f : fleetFields(false)) {
        const auto it = wanted.find(f->fleetKey);
        if (f->setKind == SetKind::None || it == wanted.end()) {
            continue;
        }
        const std::string now = reportedValue(*f, record);
        if (!sameFleetValue(*f, now, it->second)) {
            out.push_back({f->fleetKey, now, it->second});
        }
    }
    return out;
}

} // namespace corvane
