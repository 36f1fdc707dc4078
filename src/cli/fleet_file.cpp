#include "cli/fleet_file.h"

#include "app/inventory_file.h"
#include "cli/set_assignments.h"
#include "cli/switch_request.h"
#include "platform/file_io.h"

#include <cerrno>
#include <set>

namespace corvane {

namespace {

constexpr size_t kMaxFleetFileBytes = 16 << 20;

constexpr const char* kNoPasswordsText =
        "passwords never go in this file; give them with --password-stdin, --password-file or "
        "--secrets";

struct Cell {
    std::string text;
    int line = 0;
};
using CsvLine = std::vector<Cell>;

// RFC 4180 records: a quoted field may hold commas, doubled quotes and line
// breaks; each cell keeps the line it starts on.
bool splitCsv(const std::string& text, std::vector<CsvLine>& out, std::string& error) {
    int line = 1;
    CsvLine record;
    Cell cell{{}, line};
    bool quoted = false, wasQuoted = false;
    auto endCell = [&] {
        record.push_back(std::move(cell));
        cell = Cell{{}, line};
        wasQuoted = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell.text += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                line += c == '\n' ? 1 : 0;
                cell.text += c;
            }
        } else if (c == '"' && cell.text.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            endCell();
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            i += c == '\r' ? 1 : 0;
            endCell();
            out.push_back(std::move(record));
            record.clear();
            cell.line = ++line;
        } else if (wasQuoted || c == '"') {
            error = std::to_string(line) + ": a quote inside a cell that is not quoted whole";
            return false;
        } else {
            cell.text += c;
        }
    }
    if (quoted) {
        error = std::to_string(cell.line) + ": a quoted cell is not closed";
        return false;
    }
    if (!cell.text.empty() || !record.empty() || wasQuoted) {
        endCell();
        out.push_back(std::move(record));
    }
    return true;
}

std::string where(const Cell& cell, size_t column, const std::string& key) {
    return std::to_string(cell.line) + ": column " + std::to_string(column + 1) +
           (key.empty() ? "" : " (" + key + ")") + ": ";
}

bool readHeader(const CsvLine& header, std::vector<std::string>& keys, size_t& macColumn,
                std::string& error) {
    macColumn = header.size();
    for (size_t c = 0; c < header.size(); ++c) {
        const std::string& key = header[c].text;
        if (key == "password") {
            error = where(header[c], c, key) + kNoPasswordsText;
            return false;
        }
        if (key != "mac" && !isSettableKey(key)) {
            error = where(header[c], c, key) + "not mac nor one of " + settableKeys();
            return false;
        }
        for (const std::string& seen : keys) {
            if (seen == key) {
                error = where(header[c], c, key) + "given twice";
                return false;
            }
        }
        macColumn = key == "mac" ? c : macColumn;
        keys.push_back(key);
    }
    if (macColumn == header.size()) {
        error = "1: no mac column";
        return false;
    }
    return true;
}

bool readCsvRow(const CsvLine& cells, const std::vector<std::string>& keys, size_t macColumn,
                FleetRow& row, std::string& error) {
    row.line = cells.front().line;
    if (cells.size() != keys.size()) {
        error = std::to_string(row.line) + ": " + std::to_string(cells.size()) + " cells, but " +
                std::to_string(keys.size()) + " keys in the first line";
        return false;
    }
    bool isIp = false;
    row.mac = targetKey(cells[macColumn].text, isIp);
    if (row.mac.empty() || isIp) {
        error = where(cells[macColumn], macColumn, "mac") + "not a MAC address";
        return false;
    }
    for (size_t c = 0; c < cells.size(); ++c) {
        if (c == macColumn || cells[c].text.empty()) {
            continue;
        }
        Assignment a;
        std::string why;
        if (!parseAssignment(keys[c], cells[c].text, a, why)) {
            error = where(cells[c], c, keys[c]) + why;
            return false;
        }
        row.fields[keys[c]] = cells[c].text;
    }
    return true;
}

std::optional<std::vector<FleetRow>> parseCsv(const std::string& text, std::string& error) {
    std::vector<CsvLine> lines;
    if (!splitCsv(text, lines, error)) {
        return std::nullopt;
    }
    std::erase_if(lines, [](const CsvLine& l) { return l.size() == 1 && l[0].text.empty(); });
    if (lines.empty()) {
        error = "1: empty, no keys";
        return std::nullopt;
    }
    std::vector<std::string> keys;
    size_t macColumn = 0;
    if (!readHeader(lines.front(), keys, macColumn, error)) {
        return std::nullopt;
    }
    std::vector<FleetRow> rows;
    std::set<std::string> macs;
    for (size_t i = 1; i < lines.size(); ++i) {
        FleetRow row;
        if (!readCsvRow(lines[i], keys, macColumn, row, error)) {
            return std::nullopt;
        }
        if (!macs.insert(row.mac).second) {
            error = where(lines[i][macColumn], macColumn, "mac") + row.mac + " is given twice";
            return std::nullopt;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The fields set may send, each in its key's form.
bool settableFields(const InventoryFields& all, const std::string& path, InventoryFields& out,
                    std::string& error) {
    for (const auto& [key, value] : all) {
        const SwitchField* f = fleetField(key);
        if (f == nullptr || f->setKind == SetKind::None || value.empty()) {
            continue;
        }
        Assignment a;
        std::string why;
        if (!parseAssignment(key, value, a, why)) {
            error = path + "." + key + ": " + why;
            return false;
        }
        out[key] = value;
    }
    return true;
}

std::optional<std::vector<FleetRow>> parseJson(const std::string& text, std::string& error) {
    const std::optional<Inventory> inventory = parseInventory(text, error);
    if (!inventory) {
        error = " " + error;
        return std::nullopt;
    }
    std::vector<FleetRow> rows;
    for (const auto& [mac, fields] : inventory->byMac) {
        FleetRow row;
        row.mac = mac;
        if (!settableFields(fields, " switches." + mac, row.fields, error)) {
            return std::nullopt;
        }
        const auto ip = fields.find("ip");
        row.ip = ip == fields.end() ? std::string() : ip->second;
        rows.push_back(std::move(row));
    }
    for (const auto& [ip, fields] : inventory->withoutMac) {
        rows.push_back(FleetRow{"", ip, {}, 0});
    }
    return rows;
}

} // namespace

std::optional<std::vector<FleetRow>> parseFleetFile(const std::string& text, std::string& error) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] == '{') {
        return parseJson(text, error);
    }
    return parseCsv(text, error);
}

std::optional<std::vector<FleetRow>> readFleetFile(const std::string& path, std::string& error) {
    std::string bytes;
    if (readRegularFile(path, bytes, kMaxFleetFileBytes) != 0) {
        error = path + " could not be read: " + fileErrorText(errno);
        return std::nullopt;
    }
    if (bytes.size() > kMaxFleetFileBytes) {
        error = path + ": larger than 16 MiB";
        return std::nullopt;
    }
    std::optional<std::vector<FleetRow>> rows = parseFleetFile(bytes, error);
    if (!rows) {
        error = path + ":" + error;
    }
    return rows;
}

} // namespace corvane
