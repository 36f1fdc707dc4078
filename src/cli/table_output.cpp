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
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

} // namespace

Grid tableGrid(const DeviceTable& table) {
    const DeviceRows& rows = table.rows();
    Grid grid;
    std::vector<std::string> titles;
    for (const ColumnInfo& c : rows.columns()) {
        titles.push_back(utf16ToUtf8(c.title));
    }
    grid.push_back(std::move(titles));
    for (int r = 0; r < rows.count(); ++r) {
        std::vector<std::string> line;
        for (const ColumnInfo& c : rows.columns()) {
            line.push_back(c.field == Field::Monitor ? listStateName(table.record(r).listState)
                                                     : utf16ToUtf8(rows.cell(r, c.field)));
        }
        grid.push_back(std::move(line));
    }
    return grid;
}

const char* listStateName(int listState) {
    switch (listState) {
    case Monitored:
        return "Monitored";
    case NotAlive:
        return "NotAlive";
    default:
        return "Discovered";
    }
}

std::string printable(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const bool c1 = b == 0xC2 && i + 1 < utf8.size() &&
                        static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
        if (b < 0x20 || b == 0x7F) {
            out += '?';
        } else if (c1) {
            out += '?';
            ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

std::string tableText(const DeviceTable& table) {
    return alignedText(tableGrid(table));
}

std::string alignedText(TextGrid grid) {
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
                text.append(widths[c] - displayWidth(line[c]) + 2, ' ');
            }
        }
        out += text + '\n';
    }
    return out;
}

std::string tableJson(const DeviceTable& table, bool withRecord) {
    const Grid grid = tableGrid(table);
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
    return rows.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

} // namespace corvane
