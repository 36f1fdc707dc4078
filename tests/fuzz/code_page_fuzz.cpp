// Arbitrary bytes through every code-page conversion: as 8-bit code-page
// text, as a switch's UTF-8, as UTF-8 of the file system or the command
// line, and as UTF-16 of the window. Every byte of the code page survives
// its round trip, UTF-8 out is always well formed, well-formed UTF-8 and
// UTF-16 survive theirs, and nothing grows past what its input allows.
#include "fuzz_support.h"
#include "platform/code_page.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace corvane;
using fuzz::require;

namespace {

// Well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool wellFormedUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = b < 0x80                 ? 1
                         : b >= 0xC2 && b <= 0xDF ? 2
                         : (b & 0xF0) == 0xE0     ? 3
                         : b >= 0xF0 && b <= 0xF4 ? 4
                                                  : 0;
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n;
    }
    return true;
}

// UTF-16 without an unpaired surrogate.
bool wellFormedUtf16(std::u16string_view u) {
    for (size_t i = 0; i < u.size(); ++i) {
        if (u[i] >= 0xD800 && u[i] <= 0xDBFF) {
            if (i + 1 == u.size() || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (u[i] >= 0xDC00 && u[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::u16string wide = ansiToUtf16(bytes);
    require(wide.size() == bytes.size());
    require(utf16ToAnsi(wide) == bytes);

    require(switchUtf8ToUtf16(bytes).size() <= bytes.size());

    const std::u16string fromUtf8 = utf8ToUtf16(bytes);
    require(fromUtf8.size() <= bytes.size());
    require(wellFormedUtf16(fromUtf8));
    if (wellFormedUtf8(bytes)) {
        require(utf16ToUtf8(fromUtf8) == bytes);
    }

    // The same bytes as UTF-16 units, as the window would hand them over.
    std::u16string units(size / 2, u'\0');
    if (!units.empty()) {
        std::memcpy(units.data(), data, units.size() * 2);
    }
    const std::string utf8 = utf16ToUtf8(units);
    require(wellFormedUtf8(utf8));
    if (wellFormedUtf16(units)) {
        require(utf8ToUtf16(utf8) == units);
    }
    require(utf16ToAnsi(units).size() <= units.size());
    return 0;
}
