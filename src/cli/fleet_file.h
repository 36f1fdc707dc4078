#pragma once

// The file `corvane-cli apply` puts the fleet into its state from: either
//  - CSV (RFC 4180; LF or CR LF; the first line the keys): a column `mac`
//    and any of `set`'s keys, one line per switch; an empty cell leaves
//    that field as it is; or
//  - the inventory's JSON (inventory_file.h): its fields that `set` may
//    send; an empty value leaves the field as it is, the others are
//    compared only. Its switches without a MAC are rows without one.
// Every value has its key's form, every MAC its table form (colons or
// dashes allowed) and appears once; a password never stands in it. A file
// that breaks any of these is refused whole, with where: the line and the
// column (its number and key) of a CSV cell, the line and column of a JSON
// syntax error, the path of a JSON value.

#include "app/fleet_inventory.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct FleetRow {
    std::string mac;        // "" for a switch the file names by its address only
    std::string ip;         // that address
    InventoryFields fields; // what set may send, validated; nothing empty
    int line = 0;           // its line in a CSV file
};

// The rows in the file's order (an inventory's by MAC), or nullopt with the
// error, which begins with the place ("4: column 3 (name): ...").
std::optional<std::vector<FleetRow>> parseFleetFile(const std::string& text, std::string& error);
std::optional<std::vector<FleetRow>> readFleetFile(const std::string& path, std::string& error);

} // namespace corvane
