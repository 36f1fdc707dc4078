#include "cli/table_output.h"

#include "app/device_rows.h"
#include "app/device_table.h"
#include "platform/code_page.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace corvane {

namespace {

using Grid = TextGrid;

// Code points, which is what a terminal advances by for these texts.
size_t displayWidth(const std::string& utf8) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" (C3 A9) has width
    // 1.
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

} // namespace

namespace {

// What corvane-cli prints for a column: the list view's cell, or the field's
// own output text where the cell has none to show (the list state, an icon
// in the window).
std::string outputCell(const DeviceTable& table, int r, Field f) {
    const SwitchField& field = switchField(f);
    if (field.outputText) {
        return field.outputText(table.record(r));
    }
    return utf16ToUtf8(table.rows().cell(r, f));
}

enum class Head { Titles, Keys };

Grid gridOf(const DeviceTable& table, Head head) {
    const DeviceRows& rows = table.rows();
    std::vector<Field> fields;
    std::vector<std::string> first;
    for (const ColumnInfo& c : rows.columns()) {
        const char* key = switchField(c.field).key;
        if (head == Head::Titles) {
            first.push_back(utf16ToUtf8(c.title));
        } else if (key) {
            first.push_back(key);
        } else {
            continue; // a column without a key stays out of JSON and CSV
        }
        fields.push_back(c.field);
    }
    Grid grid;
    grid.push_back(std::move(first));
    for (int r = 0; r < rows.count(); ++r) {
        std::vector<std::string> line;
        for (Field f : fields) {
            line.push_back(outputCell(table, r, f));
        }
        grid.push_back(std::move(line));
    }
    return grid;
}

} // namespace

Grid tableGrid(const DeviceTable& table) {
    return gridOf(table, Head::Titles);
}

Grid tableKeyGrid(const DeviceTable& table) {
    return gridOf(table, Head::Keys);
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : separator) + item;
    }
    return out;
}

std::string quotedPrintable(const std::string& utf8) {
    return "\"" + printable(utf8) + "\"";
}

std::string tableText(const DeviceTable& table) {
    return alignedText(tableGrid(table));
}

std::string alignedText(TextGrid grid) {
    // The first line sets the number of columns: the grid must not be empty, and no line may have
    // more cells than the first.
    std::vector<size_t> widths(grid.front().size(), 0);
    for (auto& line : grid) {
        for (size_t c = 0; c < line.size(); ++c) {
            line[c] = printable(line[c]);
            widths[c] = std::max(widths[c], displayWidth(line[c]));
        }
    }
    std::string out;
    for (const auto& line : grid) {
        std::string text;
        for (size_t c = 0; c < line.size(); ++c) {
            text += line[c];
            if (c + 1 < line.size()) {
                // In a column 9 wide, a cell of 4 gets 7 blanks. The last cell gets none, so lines
                // have no padding at their end.
                text.append(widths[c] - displayWidth(line[c]) + 2, ' ');
            }
        }
        out += text + '\n';
    }
    return out;
}

std::string tableJson(const DeviceTable& table, bool withRecord) {
    const Grid grid = tableKeyGrid(table);
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (size_t r = 1; r < grid.size(); ++r) {
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        for (size_t c = 0; c < grid[r].size(); ++c) {
            row[grid.front()[c]] = grid[r][c];
        }
        if (withRecord) {
            const int slot = static_cast<int>(r - 1);
            row["red"] = table.rows().row(slot).red;
            const DeviceRecord rec = table.record(slot);
            for (uint32_t word : rec.capabilities) {
                char hex[11];
                std::snprintf(hex, sizeof hex, "0x%08x", word);
                row["capabilities"].push_back(hex);
            }
        }
        rows.push_back(std::move(row));
    }
    // The dump escapes C0 controls itself; what else a terminal or an editor
    // acts on is escaped after it. Outside the strings there is only ASCII.
    return escapeHiddenControls(
                   rows.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) +
           '\n';
}

} // namespace corvane
