#pragma once

// The address conflicts as `corvane-cli discover --conflicts` prints them:
// one line per conflict under the titles "Conflict", "MACs", "Addresses"
// (the kind's name, then the MAC texts and addresses in the order heard,
// blank-separated), as aligned text or CSV; or a JSON array of one object
// per conflict with kind, macs, addresses and the conflict's text.

#include "app/address_conflicts.h"
#include "cli/table_output.h"

#include <string>
#include <vector>

namespace corvane {

TextGrid conflictGrid(const std::vector<AddressConflict>& conflicts);
std::string conflictsJson(const std::vector<AddressConflict>& conflicts);

} // namespace corvane
