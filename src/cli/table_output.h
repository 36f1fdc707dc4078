#pragma once

// The device table as corvane-cli prints it: every row in row order under
// the column titles of the configured display mode, with the cell texts the
// list view shows. The "Monitor" column shows no text in the window (an
// icon does); here it holds the list state's name.

#include <string>
#include <vector>

namespace corvane {

class DeviceTable;

// "Monitored", "Discovered", "NotAlive".
const char* listStateName(int listState);

// Lines of cells, UTF-8.
using TextGrid = std::vector<std::vector<std::string>>;

// The column titles, then one line per row with the list view's cell texts.
TextGrid tableGrid(const DeviceTable& table);

// Aligned columns, two blanks apart, every cell made printable.
std::string alignedText(TextGrid grid);

// Aligned columns, two blanks apart, one line per row after the titles.
// Control characters of switch texts are shown as "?", so that no name can
// move the cursor or recolour the terminal.
std::string tableText(const DeviceTable& table);

// A JSON array of one object per row, keys the column titles in column order.
// withRecord adds what no column shows: "red" (the row is drawn red) and
// "capabilities" (the four capability words, "0x%08x").
std::string tableJson(const DeviceTable& table, bool withRecord = false);

// UTF-8 text with C0, DEL and C1 control characters replaced by "?".
std::string printable(const std::string& utf8);

} // namespace corvane
