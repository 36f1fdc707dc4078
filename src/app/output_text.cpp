#include "app/output_text.h"

#include "platform/code_page.h"

#include <cstdio>

namespace corvane {

int hiddenControlLength(const std::string& utf8, size_t i) {
    const auto at = [&utf8](size_t k) {
        return k < utf8.size() ? static_cast<unsigned char>(utf8[k]) : 0;
    };
    const unsigned char b = at(i);
    if (b < 0x20 || b == 0x7F) {
        return 1;
    }
    if (b == 0xC2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) {
        return 2; // C1: U+0080..U+009F
    }
    if (b == 0xE2 && at(i + 1) == 0x80 && at(i + 2) >= 0xA8 && at(i + 2) <= 0xAE) {
        return 3; // U+2028, U+2029 and the embeddings and overrides U+202A..U+202E
    }
    if (b == 0xE2 && at(i + 1) == 0x81 && at(i + 2) >= 0xA6 && at(i + 2) <= 0xA9) {
        return 3; // the isolates U+2066..U+2069
    }
    return 0;
}

std::string printable(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        if (const int n = hiddenControlLength(utf8, i); n > 0) {
            out += '?';
            i += static_cast<size_t>(n);
        } else {
            out += utf8[i++];
        }
    }
    return out;
}

std::string escapeHiddenControls(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size();) {
        // C0 bytes are the writer's own line breaks; inside strings it has
        // escaped them all.
        const bool c0 = static_cast<unsigned char>(json[i]) < 0x20;
        const int n = c0 ? 0 : hiddenControlLength(json, i);
        if (n == 0) {
            out += json[i++];
            continue;
        }
        const std::u16string unit = utf8ToUtf16(json.substr(i, static_cast<size_t>(n)));
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x",
                      unit.empty() ? 0xFFFDu : static_cast<unsigned>(unit.front()));
        out += escaped;
        i += static_cast<size_t>(n);
    }
    return out;
}

} // namespace corvane
