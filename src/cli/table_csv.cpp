#include "cli/table_csv.h"

#include "cli/table_output.h"

namespace corvane {

std::string csvField(const std::string& utf8) {
    const std::string text = printable(utf8);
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
    std::string out;
    for (const auto& line : tableGrid(table)) {
        for (size_t c = 0; c < line.size(); ++c) {
            out += csvField(line[c]);
            out += c + 1 < line.size() ? "," : "\r\n";
        }
    }
    return out;
}

} // namespace corvane
