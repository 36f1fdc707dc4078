#pragma once

// The device table as corvane-cli prints it: every row in row order under
// the column titles (text) or the keys (JSON, CSV) of the configured display
// mode, with the cell texts the list view shows; the columns, titles, keys
// and texts are those of the switch-field table (protocol/switch_fields.h).
// The "Monitor" column shows no text in the window (an icon does); here it
// holds the list state's name.

#include "app/output_text.h"

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {

class DeviceTable;

// Lines of cells, UTF-8.
using TextGrid = std::vector<std::vector<std::string>>;

// The column titles, then one line per row with the list view's cell texts.
TextGrid tableGrid(const DeviceTable& table);
// The same with the JSON and CSV keys as the first line; a column whose
// field has no key is left out.
TextGrid tableKeyGrid(const DeviceTable& table);

// Aligned columns, two blanks apart, every cell made printable.
std::string alignedText(TextGrid grid);

// Aligned columns, two blanks apart, one line per row after the titles.
// Control characters of switch texts are shown as "?", so that no name can
// move the cursor or recolour the terminal.
std::string tableText(const DeviceTable& table);

// A JSON array of one object per row, the columns' keys in column order.
// withRecord adds what no column shows: "red" (the row is drawn red) and
// "capabilities" (the four capability words, "0x%08x").
std::string tableJson(const DeviceTable& table, bool withRecord = false);

// printable() in double quotes: a field's value in a line of text.
std::string quotedPrintable(const std::string& utf8);
// The items with the separator between them.
std::string joined(const std::vector<std::string>& items, const char* separator);

} // namespace corvane
