#include "app/settings_file.h"

#include "base/operator.h"
#include "platform/file_io.h"
#include "platform/program_folder.h"
#include "platform/unread_files.h"
#include "protocol/codec.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <initializer_list>
#include <vector>

namespace corvane {

namespace {

constexpr int kRange = 96; // byte values 0x20..0x7F
constexpr int kFirst = 0x20;
constexpr const char* kOwnCaption = "Corvane_newGUI";
// A define.ecf is a few hundred bytes; anything past this is not read at all.
constexpr size_t kReadLimit = 1 << 20;

// CR, LF and bytes above 0x7F pass through both directions unchanged, so line breaks can be found
// in scrambled text.
bool scrambled(unsigned char b) {
    return b >= kFirst && b < kFirst + kRange;
}

// The % of C++ takes the sign of the dividend, and decoding goes below zero: -351 % 96 is -63, and
// adding 96 gives 33.
int positiveModulo(int value, int modulus) {
    return ((value % modulus) + modulus) % modulus;
}

// Encoding multiplies and then adds; decoding subtracts first and multiplies by the inverse. 'A'
// lies 33 above 0x20: 33 * 37 + 53 = 1274 leaves 26, which is ':'. Back again, (26 - 53) * 13 =
// -351 leaves 33.
std::string mapScrambled(std::string_view in, int multiplier, int before, int after) {
    std::string out(in);
    for (char& c : out) {
        auto b = static_cast<unsigned char>(c);
        if (scrambled(b)) {
            int x = positiveModulo((b - kFirst + before) * multiplier + after, kRange);
            c = static_cast<char>(x + kFirst);
        }
    }
    return out;
}

// Only whole CR LF pairs go; a lone CR or LF stays. Without the breaks each value runs straight
// into the next key, so the reader has to take values by width.
std::string removeCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Value n of the text starts behind its n-th "=".
class ValueWalker {
public:
    explicit ValueWalker(std::string_view text) : text_(text) {}
    // Moves behind the next "="; false when there is none.
    bool next() {
        size_t eq = text_.find('=', pos_);
        if (eq == std::string_view::npos) {
            return false;
        }
        pos_ = eq + 1;
        return true;
    }
    std::string_view take(size_t width) const { return text_.substr(pos_, width); }
    int digit() const {
        char c = pos_ < text_.size() ? text_[pos_] : '\0';
        return c >= '0' && c <= '9' ? c - '0' : 0;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Hexadecimal text of exactly 2 * size digits in network order, as a host
// number; zero for any other text.
uint32_t hexValue(std::string_view text, size_t size) {
    // size counts bytes, not digits, and may be at most 4. "2710" with size 2 gives 0x27 and 0x10,
    // so 0x2710 or 10000.
    uint8_t bytes[4] = {};
    if (text.size() != 2 * size || hexTextToBytes(text, bytes, size) != 0) {
        return 0;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) {
        v = (v << 8) | bytes[i];
    }
    return v;
}

uint32_t groupAddressOf(const char* groupText) {
    std::string dotted(groupText);
    dotted = dotted.substr(0, dotted.find(' '));
    in_addr a{};
    return inet_pton(AF_INET, dotted.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

int decimalPrefix(std::string_view text) {
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

// Takes the values in file order; stops at the first missing "=", leaving
// that value and the later ones at their start values.
Settings parseValues(std::string_view text) {
    Settings s;
    ValueWalker w(text);
    if (!w.next()) {
        return s;
    }
    s.protocolId = hexValue(w.take(8), 4);
    if (!w.next()) {
        return s;
    }
    s.basePort = static_cast<uint16_t>(hexValue(w.take(4), 2));
    if (!w.next()) {
        return s;
    }
    std::string_view group = w.take(15);
    if (!group.empty()) { // an empty view may hold a null pointer
        // memcpy adds no terminator and groupAddressOf reads up to a zero byte, so groupText must
        // already hold a zero behind the copied characters.
        std::memcpy(s.groupText, group.data(), group.size());
    }
    s.groupAddress = groupAddressOf(s.groupText);
    if (!w.next()) {
        return s;
    }
    s.reportFlag = w.digit();
    if (!w.next()) {
        return s;
    }
    const auto length = static_cast<size_t>(w.digit());
    if (!w.next()) {
        return s;
    }
    // The length digit decides how much of the number counts: after a 2, "300" reads as 30. As one
    // digit it also limits the number to nine places, which fit an int.
    s.reportInterval = decimalPrefix(w.take(length));
    for (int* value : {&s.displayMode, &s.acceptedFamily, &s.filterSwitch}) {
        if (!w.next()) {
            return s;
        }
        *value = w.digit();
    }
    return s;
}

// Replaces the byte run after key (digit run, or one byte) by value.
bool replaceAfter(std::string& text, std::string_view key, std::string_view value, bool digitRun) {
    // The first match counts. The callers pass the "=" with the key, so "multicast_timer=" does
    // not match inside "multicast_timer_flag=".
    size_t at = text.find(key);
    if (at == std::string::npos) {
        return false;
    }
    size_t start = at + key.size();
    size_t end = start;
    if (digitRun) {
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
    } else {
        end = start < text.size() ? start + 1 : start;
    }
    text.replace(start, end - start, value);
    return true;
}

} // namespace

uint8_t foldedSum(std::string_view bytes) {
    uint16_t sum = 0;
    for (char c : bytes) {
        sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(c));
    }
    // The first fold gives at most 0xFF + 0xFF = 0x1FE and the second at most 0xFF, so the cast
    // loses nothing. Multiples of 255 other than 0 fold to 0xFF.
    unsigned folded = (sum & 0xFFu) + (sum >> 8);
    folded = (folded & 0xFFu) + (folded >> 8);
    return static_cast<uint8_t>(folded);
}

std::string ecfTrailer(std::string_view encodedText) {
    // For the single encoded byte 0x3A the trailer is 0xC5 0xFF: the total of 0x1FE folds to 0xFF,
    // which is what ecfIntact asks for.
    std::string trailer(2, '\xFF');
    trailer[0] = static_cast<char>(~foldedSum(encodedText) & 0xFF);
    return trailer;
}

bool ecfIntact(std::string_view fileBytes) {
    // Empty input sums to 0 and so counts as damaged; writeGroupReport relies on this after a
    // failed read.
    return foldedSum(fileBytes) == 0xFF;
}

int inverseModulo(int value, int modulus) {
    if (modulus <= 1) {
        return -1;
    }
    // Extended Euclid: keeps r = s * value (mod modulus) for both rows.
    int r0 = modulus, r1 = positiveModulo(value, modulus);
    int s0 = 0, s1 = 1;
    while (r1 != 0) {
        // For 37 and 96 the remainders r2 run 22, 15, 7, 1, 0 and s2 runs -2, 3, -5, 13, -96. The
        // loop ends with r0 = 1 and s0 = 13, and 37 * 13 = 481 = 5 * 96 + 1.
        int q = r0 / r1;
        int r2 = r0 - q * r1;
        r0 = r1, r1 = r2;
        int s2 = s0 - q * s1;
        s0 = s1, s1 = s2;
    }
    return r0 == 1 ? positiveModulo(s0, modulus) : -1;
}

std::string encodeEcfText(std::string_view plain) {
    return mapScrambled(plain, kEcfMultiplier, 0, kEcfAddend);
}

std::string decodeEcfText(std::string_view encoded) {
    return mapScrambled(encoded, inverseModulo(kEcfMultiplier, kRange), -kEcfAddend, 0);
}

std::string buildEcfFile(std::string_view plain) {
    std::string file = encodeEcfText(plain);
    file += ecfTrailer(file);
    return file;
}

int readSettingsFromBytes(std::string_view fileBytes, Settings& settings, Operator& op) {
    Settings read;
    if (fileBytes.size() >= 2 && fileBytes.size() <= kEcfMaxFileSize && ecfIntact(fileBytes)) {
        read = parseValues(decodeEcfText(removeCrLf(fileBytes.substr(0, fileBytes.size() - 2))));
    }
    // A group outside 224.0.0.0/4 (a unicast address in a hand-edited file,
    // or none at all) would have the group reports and every multicast sent
    // to a host: such a file is as unusable as a damaged one.
    if ((read.groupAddress >> 28) != 0xE) {
        op.showMessageBox("Define.ecf checksum error.", "file error", kStyleError);
        return -1;
    }
    settings = read;
    return 0;
}

int readSettings(const std::string& folder, Settings& settings, Operator& op) {
    std::string bytes;
    if (readRegularFile(pathInFolder(folder, kEcfFileName), bytes, kEcfMaxFileSize) != 0) {
        bytes.clear(); // a missing file fails the checksum like a damaged one
    }
    return readSettingsFromBytes(bytes, settings, op);
}

int rewriteGroupReportText(std::string& plain, std::string_view intervalText, char flagDigit) {
    if (intervalText.size() > 9) {
        return -1;
    }
    // All three changes go into a copy, so plain stays untouched when a later key is missing.
    std::string text = plain;
    const std::string length(1, static_cast<char>('0' + intervalText.size()));
    if (!replaceAfter(text, "multicast_timer_flag=", std::string_view(&flagDigit, 1), false) ||
        !replaceAfter(text, "strlen_multi_timer=", length, false) ||
        !replaceAfter(text, "multicast_timer=", intervalText, true)) {
        return -1;
    }
    plain = std::move(text);
    return 0;
}

int writeGroupReport(const std::string& folder, std::string_view intervalText, char flagDigit,
                     Operator& op) {
    const std::string path = pathInFolder(folder, kEcfFileName);
    std::string file;
    if (readRegularFile(path, file, kReadLimit) != 0) {
        // One that is there but cannot be read is never replaced: all but
        // the three values would be lost. A missing one fails the checksum,
        // and its missing keys end the rewrite below.
        if (errno != ENOENT) {
            op.showMessageBox(unreadFileText(path, errno), kOwnCaption, kStyleWarning);
            return -1;
        }
        file.clear();
    }
    if (!ecfIntact(file)) {
        op.showMessageBox("define.ecf checksum error", kOwnCaption, kStyleWarning);
    }
    std::string text = decodeEcfText(file.substr(0, file.size() >= 2 ? file.size() - 2 : 0));
    // Without its keys there is nothing to rewrite, and the utility never
    // makes a first define.ecf of its own.
    if (rewriteGroupReportText(text, intervalText, flagDigit) != 0) {
        op.showMessageBox("ECF File created fail", kOwnCaption, kStyleWarning);
        return -1;
    }
    const std::string rewritten = buildEcfFile(text);
    // The sum wraps at 16 bits; when the trailer itself carries it past a
    // multiple of 65,536 the file would fail its own check at the next start.
    if (rewritten.size() > kEcfMaxFileSize || !ecfIntact(rewritten)) {
        op.showMessageBox("open file fail", kOwnCaption, kStyleWarning);
        return -1;
    }
    if (replaceFileAtomically(path, rewritten, kEcfNewFileMode) != 0) {
        op.showMessageBox("ECF File created fail", kOwnCaption, kStyleWarning);
        return -1;
    }
    return 0;
}

namespace {

// What each of the nine lines must hold. An empty key may be any name.
struct LineRule {
    const char* key;
    const char* what;
    bool (*valid)(std::string_view value);
};

bool allOf(std::string_view v, size_t width, const char* set) {
    return v.size() == width && v.find_first_not_of(set) == std::string_view::npos;
}
bool lowerHex8(std::string_view v) {
    return allOf(v, 8, "0123456789abcdef");
}
bool lowerHex4(std::string_view v) {
    return allOf(v, 4, "0123456789abcdef");
}
bool oneDigit(std::string_view v) {
    return allOf(v, 1, "0123456789");
}
bool zeroOrOne(std::string_view v) {
    return allOf(v, 1, "01");
}
// Empty too: an empty Group Interval is written as "strlen_multi_timer=0" and
// an empty value, which reads as 0 (disabled).
bool digits(std::string_view v) {
    return allOf(v, v.size(), "0123456789");
}

bool multicastGroup(std::string_view v) {
    if (v.size() != 15) {
        return false;
    }
    std::string text(v);
    uint32_t a = groupAddressOf(text.c_str());
    size_t blank = text.find(' ');
    bool blanksOnly =
            blank == std::string::npos || text.find_first_not_of(' ', blank) == std::string::npos;
    return blanksOnly && (a >> 28) == 0xE;
}

// Entry n belongs to line n + 1, in the order in which parseValues takes the values.
// checkSettingsText also picks entries 3 to 5 by index.
constexpr LineRule kLineRules[9] = {
        {"", "8 lowercase hexadecimal digits", lowerHex8},
        {"", "4 lowercase hexadecimal digits", lowerHex4},
        {"", "a multicast IPv4 address filled with blanks to 15 characters", multicastGroup},
        {"multicast_timer_flag", "one digit 0 or 1", zeroOrOne},
        {"strlen_multi_timer", "one digit, the length of the next value", oneDigit},
        {"multicast_timer", "decimal digits", digits},
        {"", "one digit 0 or 1", zeroOrOne},
        {"allowproducte", "one digit", oneDigit},
        {"", "one digit 0 or 1", zeroOrOne},
};

// A CR LF at the very end adds an empty last line, so nine lines with a closing line break count
// as ten. The views point into text, and checkSettingsText computes offsets from them.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::string checkLine(size_t n, std::string_view line) {
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return where + "only printable ASCII characters are allowed";
        }
    }
    size_t eq = line.find('=');
    // The reader counts "=" signs, so a second one in a line would shift the values behind it.
    if (eq == std::string_view::npos || line.find('=', eq + 1) != std::string_view::npos) {
        return where + "expected exactly one \"=\"";
    }
    const LineRule& rule = kLineRules[n];
    std::string_view key = line.substr(0, eq);
    if (key.empty() || (*rule.key != '\0' && key != rule.key)) {
        return where + "expected the key \"" + (*rule.key ? rule.key : "<name>") + "=\"";
    }
    if (!rule.valid(line.substr(eq + 1))) {
        return where + "the value must be " + rule.what;
    }
    return {};
}

} // namespace

std::string checkSettingsText(std::string_view plain) {
    std::vector<std::string_view> lines = splitLines(plain);
    if (lines.size() != 9) {
        return "expected 9 lines, found " + std::to_string(lines.size());
    }
    for (size_t n = 0; n < lines.size(); ++n) {
        std::string fault = checkLine(n, lines[n]);
        if (!fault.empty()) {
            return fault;
        }
    }
    std::string_view interval = lines[5].substr(lines[5].find('=') + 1);
    if (static_cast<size_t>(lines[4].back() - '0') != interval.size()) {
        return "line 5: the length digit must equal the length of the value on line 6";
    }
    // The rewrite finds its keys by their first occurrence in the text.
    for (size_t n : {3u, 4u, 5u}) {
        std::string key = std::string(kLineRules[n].key) + "=";
        if (plain.find(key) != static_cast<size_t>(lines[n].data() - plain.data())) {
            return "line " + std::to_string(n + 1) + ": \"" + key + "\" occurs earlier";
        }
    }
    const std::string file = buildEcfFile(plain);
    if (file.size() > kEcfMaxFileSize) {
        return "the file would be longer than " + std::to_string(kEcfMaxFileSize) + " bytes";
    }
    // With a text sum of 65,400 the fold is 0x78 and the trailer adds 0x87 + 0xFF = 390. The
    // 16-bit sum wraps to 254, and the check fails.
    if (!ecfIntact(file)) {
        return "the trailer cannot make this text's checksum 0xFF; lengthen or shorten a key";
    }
    return {};
}

std::string basePortWrapFault(std::string_view plain) {
    const std::vector<std::string_view> lines = splitLines(plain);
    if (lines.size() < 2 || lines[1].find('=') == std::string_view::npos) {
        return {};
    }
    const std::string value(lines[1].substr(lines[1].find('=') + 1));
    const unsigned long port = std::strtoul(value.c_str(), nullptr, 16);
    if (port > 0xFFFF || !basePortWraps(static_cast<uint16_t>(port))) {
        return {};
    }
    return "line 2: base port " + value + " (" + std::to_string(port) +
           ") is so high that P+7 wraps past 65535; the highest base port is fff8 (65528)";
}

} // namespace corvane
