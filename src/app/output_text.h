#pragma once

// Switch texts made safe to show: every output of the utility that a
// terminal, an editor or a diff shows (tables, JSON, fleet files and
// reports) passes its switch texts through these.

#include <cstddef>
#include <string>

namespace corvane {

// The length in bytes of the control character that starts at utf8[i]: C0,
// DEL, C1, the direction controls U+202A..U+202E and U+2066..U+2069, and the
// line and paragraph separators U+2028 and U+2029; 0 for anything else.
// They move a terminal's cursor, start its commands or make a text read in
// another order than it is stored.
int hiddenControlLength(const std::string& utf8, size_t i);

// UTF-8 text with those control characters replaced by "?".
std::string printable(const std::string& utf8);

// JSON text with those control characters outside C0 written as \uXXXX
// (the JSON writer has escaped C0 already).
std::string escapeHiddenControls(const std::string& json);

} // namespace corvane
