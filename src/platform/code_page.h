#pragma once

// Conversions between the workstation's 8-bit code page (Windows-1252:
// Latin-1 plus the 0x80-0x9F table), UTF-8 and UTF-16. Records, datagrams
// and files hold 8-bit texts; the user interface works in UTF-16.

#include <string>
#include <string_view>

namespace corvane {

// Every byte becomes one UTF-16 unit; the five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the same-numbered C1 code.
std::u16string ansiToUtf16(std::string_view bytes);

// Every UTF-16 unit becomes one byte; characters the code page cannot hold
// (and unpaired surrogates) become '?'; a surrogate pair gives a single '?'.
std::string utf16ToAnsi(std::u16string_view text);

// The decoding used for names of switches that send UTF-8: the lead byte gives
// the sequence length (below 0xC0: 1, 0xC0-0xDF: 2, 0xE0-0xEF: 3, 0xF0-0xF7: 4,
// 0xF8-0xFB: 5, 0xFC and above: 6), the code point is assembled from the low
// bits, and its low 16 bits form one UTF-16 unit. Stops at a zero byte; a
// sequence cut short by the end of the input ends the text.
std::u16string switchUtf8ToUtf16(std::string_view bytes);

// Standard conversions (surrogate pairs handled); invalid input becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);

} // namespace corvane
