#pragma once

// The device table as comma-separated values (RFC 4180): the columns' keys,
// then one line per row with the same cell texts as the text table and the
// JSON array. Lines end in CR LF.

#include "cli/table_output.h"

#include <string>

namespace corvane {

class DeviceTable;

std::string tableCsv(const DeviceTable& table);
// Any grid of cells the same way, its first line the keys.
std::string gridCsv(const TextGrid& grid);

// One field: control characters shown as "?" as in the text table (so no
// line break is left), a leading "'" before a text that starts with "=",
// "+", "-" or "@" (which a spreadsheet would run as a formula), then quoted
// when it holds a comma or a quote, with quotes doubled.
std::string csvField(const std::string& utf8);

} // namespace corvane
