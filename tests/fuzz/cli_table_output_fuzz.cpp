// Arbitrary records (340-byte images, so every text field holds whatever a
// switch or a monitor file could put there) in the device table, printed
// the ways corvane-cli prints it: CSV, JSON and aligned text. No output may
// carry a raw control character (C0 but the line ends, DEL, C1, the
// direction controls, the line and paragraph separators), no CSV cell may
// start as a spreadsheet formula, the CSV must split back into the table's
// rows and columns, and the JSON must parse into one object per row.
// Input: one byte of choices (display mode, JSON with the record's extras),
// then the records; a last part record is zero-filled.
#include "app/device_table.h"
#include "base/operator.h"
#include "base/settings.h"
#include "cli/table_csv.h"
#include "cli/table_output.h"
#include "fuzz_support.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace corvane;
using fuzz::require;
using fuzz::SilentOperator;

namespace {

// Nothing a terminal, an editor or a spreadsheet acts on, but the line ends.
void requireNoRawControls(const std::string& out, bool crlf) {
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\n' && (!crlf || (i > 0 && out[i - 1] == '\r'))) {
            continue;
        }
        if (crlf && out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
            continue;
        }
        require(hiddenControlLength(out, i) == 0);
    }
}

// RFC 4180 lines of fields; every field as it reads, quotes removed.
std::vector<std::vector<std::string>> splitCsv(const std::string& csv) {
    std::vector<std::vector<std::string>> lines(1);
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    for (size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted) {
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            require(field.empty() && !wasQuoted); // quotes only around a whole field
            quoted = wasQuoted = true;
        } else if (c == ',' || c == '\r') {
            lines.back().push_back(field);
            field.clear();
            wasQuoted = false;
            if (c == '\r') {
                require(i + 1 < csv.size() && csv[i + 1] == '\n');
                ++i;
                lines.emplace_back();
            }
        } else {
            require(!wasQuoted && c != '\n');
            field += c;
        }
    }
    require(!quoted && field.empty() && lines.back().empty());
    lines.pop_back();
    return lines;
}

void checkCsv(const DeviceTable& table) {
    const std::string csv = tableCsv(table);
    requireNoRawControls(csv, true);
    const auto lines = splitCsv(csv);
    require(lines.size() == static_cast<size_t>(table.rowCount()) + 1);
    for (const auto& line : lines) {
        require(line.size() == lines.front().size());
        for (const std::string& cell : line) {
            require(cell.empty() ||
                    std::string_view("=+-@").find(cell.front()) == std::string_view::npos);
        }
    }
}

void checkJson(const DeviceTable& table, bool withRecord) {
    const std::string out = tableJson(table, withRecord);
    requireNoRawControls(out, false);
    const nlohmann::json rows = nlohmann::json::parse(out, nullptr, false);
    require(!rows.is_discarded() && rows.is_array());
    require(rows.size() == static_cast<size_t>(table.rowCount()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8 * sizeof(DeviceRecord) + 1) {
        return 0;
    }
    const uint8_t choices = data[0];
    Settings settings;
    settings.displayMode = choices & 1;
    SilentOperator op;
    DeviceTable table(settings, op);
    {
        DeviceTable::Access access = table.access();
        int slot = 0;
        for (size_t at = 1; at < size; at += sizeof(DeviceRecord), ++slot) {
            DeviceRecord r = zeroRecord();
            std::memcpy(&r, data + at, std::min(sizeof r, size - at));
            r.listState = static_cast<ListState>(static_cast<uint32_t>(r.listState) % 3);
            access.slot(slot) = r;
            access.refreshRow(slot);
        }
    }
    checkCsv(table);
    checkJson(table, (choices & 2) != 0);
    requireNoRawControls(tableText(table), false);
    for (size_t i = 1; i < size; i += 61) {
        const std::string text(reinterpret_cast<const char*>(data) + i,
                               std::min<size_t>(60, size - i));
        const std::string field = csvField(text);
        requireNoRawControls(field, false);
        require(field.empty() ||
                std::string_view("=+-@").find(field.front()) == std::string_view::npos);
    }
    return 0;
}
