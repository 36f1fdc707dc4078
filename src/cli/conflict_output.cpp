#include "cli/conflict_output.h"

#include <nlohmann/json.hpp>

namespace corvane {

TextGrid conflictGrid(const std::vector<AddressConflict>& conflicts) {
    TextGrid grid{{"Conflict", "MACs", "Addresses"}};
    for (const AddressConflict& c : conflicts) {
        grid.push_back({conflictKindName(c.kind), joined(c.macs, " "), joined(c.addresses, " ")});
    }
    return grid;
}

std::string conflictsJson(const std::vector<AddressConflict>& conflicts) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const AddressConflict& c : conflicts) {
        out.push_back({{"kind", conflictKindName(c.kind)},
                       {"macs", c.macs},
                       {"addresses", c.addresses},
                       {"text", conflictText(c)}});
    }
    return out.dump(2) + '\n';
}

} // namespace corvane
