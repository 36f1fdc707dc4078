#pragma once

// define.ecf: the utility's settings as text lines "key=value" separated by
// CR LF, every byte from 0x20 to 0x7F scrambled by an affine substitution,
// followed by a 2-byte trailer (the complement of the text's folded sum, then
// 0xFF). Values are found by the order of the "=" signs, not by key name;
// only the rewrite of the group report settings looks keys up by name.

#include "base/settings.h"
#include "platform/atomic_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class Operator;

// The scrambling: x -> ((x - 0x20) * m + a) mod 96 + 0x20 on 0x20..0x7F.
inline constexpr int kEcfMultiplier = 37; // prime to 96
inline constexpr int kEcfAddend = 53;
// The largest define.ecf that is read or written, trailer included.
inline constexpr size_t kEcfMaxFileSize = 1024;

inline constexpr const char* kEcfFileName = "define.ecf";
// A define.ecf that did not exist before: readable by everyone, less what
// the umask withholds.
inline constexpr NewFileMode kEcfNewFileMode{0644, false};
// Shown by the caller of readSettings when it fails, caption "Error".
inline constexpr const char* kSettingsFailedText = "It will cause the application \nfail\n ";

// The 16-bit wrapping byte sum folded twice into 0..0xFF.
uint8_t foldedSum(std::string_view bytes);
// The two trailer bytes for a text: ~foldedSum & 0xFF, 0xFF.
std::string ecfTrailer(std::string_view encodedText);
// A file is intact when the folded sum of all its bytes is 0xFF.
bool ecfIntact(std::string_view fileBytes);

// The inverse of value modulo modulus by the extended Euclidean algorithm,
// in 0..modulus-1; -1 when the two are not coprime.
int inverseModulo(int value, int modulus);

std::string encodeEcfText(std::string_view plain);
std::string decodeEcfText(std::string_view encoded);
// The complete file for a plain text: encoded text + trailer.
std::string buildEcfFile(std::string_view plain);

// Checks a plain text for the installed layout: nine "key=value" lines with
// the value widths the reader expects, the group report keys by name, and a
// file of at most kEcfMaxFileSize bytes. Returns "" or the first fault.
std::string checkSettingsText(std::string_view plain);

// Whether P+7, the highest port derived from the base port P, wraps past
// 65535 (the sums wrap at 16 bits, so the ports would run on at 0).
constexpr bool basePortWraps(uint16_t basePort) {
    return basePort > 0xFFFF - 7;
}
// For a text that checkSettingsText accepts: "" or why its base port is
// refused for a new file (it wraps).
std::string basePortWrapFault(std::string_view plain);

// Parses the bytes of a define.ecf. On a bad checksum (also a file shorter
// than the trailer or longer than kEcfMaxFileSize), and on a management group
// outside 224.0.0.0/4, shows "Define.ecf checksum error." ("file error") and
// returns -1 with settings unchanged. A missing "=" leaves that value and all
// later ones zero.
int readSettingsFromBytes(std::string_view fileBytes, Settings& settings, Operator& op);
// readSettingsFromBytes of folder/define.ecf; a missing or unreadable file is
// reported as a checksum error.
int readSettings(const std::string& folder, Settings& settings, Operator& op);

// The rewritten text of a decoded define.ecf: the digit after
// "multicast_timer_flag=" becomes flagDigit, the one after
// "strlen_multi_timer=" the length of intervalText, the digits after
// "multicast_timer=" intervalText. Returns -1 when a key is missing or the
// interval has more than 9 characters.
int rewriteGroupReportText(std::string& plain, std::string_view intervalText, char flagDigit);

// Rewrites the group report values of folder/define.ecf, replacing the file
// atomically. 0, or -1 after the message (caption "Corvane_newGUI"): "ECF File
// created fail" when the new file cannot be made, "open file fail" when it
// would exceed kEcfMaxFileSize, unreadFileText when the file is there but
// cannot be read; the old file then stays as it was.
int writeGroupReport(const std::string& folder, std::string_view intervalText, char flagDigit,
                     Operator& op);

} // namespace corvane
