#include "app/inventory_file.h"

#include "app/output_text.h"
#include "dialogs/address_checks.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "protocol/switch_fields.h"

#include <nlohmann/json.hpp>

#include <cerrno>

namespace corvane {

namespace {

using Json = nlohmann::json; // objects keep their keys sorted

// The inventory is a few hundred switches; a file far larger is no inventory.
constexpr size_t kMaxInventoryBytes = 16 << 20;

// A dotted address as the table writes it, or "" for anything else.
std::string addressKeyOf(const std::string& text) {
    const uint32_t address = parseDottedAddress(text);
    if (address == 0) {
        return {};
    }
    char dotted[20];
    dottedText(address, dotted);
    return dotted;
}

Json entriesJson(const std::map<std::string, InventoryFields>& entries) {
    Json out = Json::object();
    for (const auto& [key, fields] : entries) {
        out[key] = fields;
    }
    return out;
}

bool readFields(const Json& value, const std::string& where, InventoryFields& fields,
                std::string& error) {
    if (!value.is_object()) {
        error = where + ": an object of fields expected";
        return false;
    }
    for (const auto& [key, text] : value.items()) {
        const SwitchField* f = fleetField(key);
        if (f == nullptr || f->fleetValue == nullptr) {
            error = where + "." + key + ": not a field of the inventory";
            return false;
        }
        if (!text.is_string()) {
            error = where + "." + key + ": a string expected";
            return false;
        }
        fields[key] = text.get<std::string>();
    }
    return true;
}

// One section: its entries under their keys, each key in the table's form.
bool readSection(const Json& doc, const char* name, bool byMac,
                 std::map<std::string, InventoryFields>& out, std::string& error) {
    const auto it = doc.find(name);
    if (it == doc.end()) {
        return true;
    }
    if (!it->is_object()) {
        error = std::string(name) + ": an object expected";
        return false;
    }
    for (const auto& [given, value] : it->items()) {
        const std::string key = byMac ? macKeyOf(given) : addressKeyOf(given);
        const std::string where = std::string(name) + "." + given;
        if (key.empty()) {
            error = where + (byMac ? ": not a MAC address" : ": not an IPv4 address");
            return false;
        }
        if (!readFields(value, where, out[key], error)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string inventoryJson(const Inventory& inventory) {
    Json doc = Json::object();
    doc["switches"] = entriesJson(inventory.byMac);
    doc["without_mac"] = entriesJson(inventory.withoutMac);
    return escapeHiddenControls(doc.dump(2, ' ', false, Json::error_handler_t::replace)) + '\n';
}

std::optional<Inventory> parseInventory(const std::string& text, std::string& error) {
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line L, column C: ..."
        const std::string what = e.what();
        const size_t at = what.find("parse error");
        error = at == std::string::npos ? what : what.substr(at);
        return std::nullopt;
    }
    if (!doc.is_object()) {
        error = "an object with \"switches\" expected";
        return std::nullopt;
    }
    for (const auto& [key, value] : doc.items()) {
        if (key != "switches" && key != "without_mac") {
            error = key + ": not a section of the inventory (switches, without_mac)";
            return std::nullopt;
        }
    }
    Inventory out;
    if (!readSection(doc, "switches", true, out.byMac, error) ||
        !readSection(doc, "without_mac", false, out.withoutMac, error)) {
        return std::nullopt;
    }
    return out;
}

int writeInventoryFile(const std::string& path, const Inventory& inventory, std::string& error) {
    if (replaceFileAtomically(path, inventoryJson(inventory), NewFileMode{}) != 0) {
        error = path + " could not be written: " + fileErrorText(errno);
        return -1;
    }
    return 0;
}

int readInventoryFile(const std::string& path, Inventory& inventory, std::string& error) {
    std::string bytes;
    if (readRegularFile(path, bytes, kMaxInventoryBytes) != 0) {
        error = path + " could not be read: " + fileErrorText(errno);
        return -1;
    }
    if (bytes.size() > kMaxInventoryBytes) {
        error = path + ": larger than 16 MiB, no inventory";
        return -1;
    }
    std::optional<Inventory> parsed = parseInventory(bytes, error);
    if (!parsed) {
        error = path + ": " + error;
        return -1;
    }
    inventory = std::move(*parsed);
    return 0;
}

} // namespace corvane
