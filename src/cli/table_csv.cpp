#include "cli/table_csv.h"

#include "cli/table_output.h"

#include <string_view>

namespace corvane {

std::string csvField(const std::string& utf8) {
    std::string text = printable(utf8);
    // A spreadsheet runs a cell that starts so as a formula; the quote makes
    // it text (and is not shown).
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos) {
        text.insert(text.begin(), '\'');
    }
    if (text.find_first_of(",\"") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + '"';
}

std::string tableCsv(const DeviceTable& table) {
    return gridCsv(tableKeyGrid(table));
}

std::string gridCsv(const TextGrid& grid) {
    std::string out;
    for (const auto& line : grid) {
        for (size_t c = 0; c < line.size(); ++c) {
            out += csvField(line[c]);
            out += c + 1 < line.size() ? "," : "\r\n";
        }
    }
    return out;
}

} // namespace corvane
