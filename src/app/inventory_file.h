#pragma once

// The inventory as a file: one JSON object with sorted keys,
//   {"switches": {"<MAC>": {"<key>": "<value>", ...}, ...},
//    "without_mac": {"<address>": {"ip": "<address>"}, ...}}
// every value a string in the form `corvane-cli set` takes it. Written
// atomically (the old file or the new one, never a part). On reading, a MAC
// may have colons or dashes between its pairs and either case; anything
// else that is not the shape above is refused with where it is: the line
// and column of a syntax error, the path of a key or value ("switches.
// 02c0f2000043.colour").

#include "app/fleet_inventory.h"

#include <optional>
#include <string>

namespace corvane {

std::string inventoryJson(const Inventory& inventory);
std::optional<Inventory> parseInventory(const std::string& text, std::string& error);

// 0, or -1 with the reason (the file's name and why).
int writeInventoryFile(const std::string& path, const Inventory& inventory, std::string& error);
int readInventoryFile(const std::string& path, Inventory& inventory, std::string& error);

} // namespace corvane
