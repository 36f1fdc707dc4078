#include "cli/diff_output.h"

#include "cli/table_output.h"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

std::string label(const InventorySwitch& s) {
    return printable(switchLabel(s.mac, s.ip));
}

Json switchJson(const InventorySwitch& s) {
    return Json{{"mac", s.mac}, {"ip", s.ip}};
}

} // namespace

std::string diffText(const InventoryDiff& diff) {
    std::string out;
    for (const InventorySwitch& s : diff.added) {
        out += "added " + label(s) + "\n";
    }
    for (const InventorySwitch& s : diff.missing) {
        out += "missing " + label(s) + "\n";
    }
    for (const InventoryDiff::Changed& c : diff.changed) {
        for (const FieldChange& f : c.fields) {
            out += "changed " + label(c.which) + " " + f.key + ": " + quotedPrintable(f.from) +
                   " -> " + quotedPrintable(f.to) + "\n";
        }
    }
    return out;
}

std::string diffJson(const InventoryDiff& diff) {
    Json doc{{"added", Json::array()}, {"missing", Json::array()}, {"changed", Json::array()}};
    for (const InventorySwitch& s : diff.added) {
        doc["added"].push_back(switchJson(s));
    }
    for (const InventorySwitch& s : diff.missing) {
        doc["missing"].push_back(switchJson(s));
    }
    for (const InventoryDiff::Changed& c : diff.changed) {
        Json entry = switchJson(c.which);
        entry["fields"] = Json::array();
        for (const FieldChange& f : c.fields) {
            entry["fields"].push_back({{"key", f.key}, {"from", f.from}, {"to", f.to}});
        }
        doc["changed"].push_back(std::move(entry));
    }
    return escapeHiddenControls(doc.dump(2, ' ', false, Json::error_handler_t::replace)) + '\n';
}

} // namespace corvane
