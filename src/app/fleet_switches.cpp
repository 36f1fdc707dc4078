#include "app/fleet_switches.h"

#include "app/device_table.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace corvane {

std::vector<FleetSwitch> fleetSwitches(const DeviceTable& table) {
    std::map<std::string, FleetSwitch> byMac;
    std::vector<FleetSwitch> withoutMac;
    const int rows = table.rowCount();
    for (int slot = 0; slot < rows; ++slot) {
        const DeviceRecord rec = table.record(slot);
        FleetSwitch s{std::string(fieldText(rec.macText)), std::string(fieldText(rec.ipText)), rec};
        if (s.mac.empty()) {
            withoutMac.push_back(std::move(s));
            continue;
        }
        const auto it = byMac.find(s.mac);
        if (it == byMac.end()) {
            byMac.emplace(s.mac, std::move(s));
        } else if (it->second.record.listState == Discovered && rec.listState != Discovered) {
            it->second = std::move(s);
        }
    }
    std::vector<FleetSwitch> out;
    out.reserve(byMac.size() + withoutMac.size());
    for (auto& [mac, s] : byMac) {
        out.push_back(std::move(s));
    }
    std::move(withoutMac.begin(), withoutMac.end(), std::back_inserter(out));
    return out;
}

std::string macKeyOf(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c == ':' || c == '-') && i % 3 == 2) {
            continue;
        }
        if (!std::isxdigit(c)) {
            return {};
        }
        out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out.size() == 12 ? out : std::string();
}

std::string switchLabel(std::string_view mac, std::string_view ip) {
    if (mac.empty()) {
        return std::string(ip) + " (no MAC yet)";
    }
    return std::string(mac) + " (" + std::string(ip) + ")";
}

} // namespace corvane
