#include "platform/code_page.h"

#include <cstdint>

namespace corvane {

namespace {

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves undefined
// keep their C1 code so that every byte survives a round trip.
constexpr char16_t kHighTable[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

constexpr char16_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The byte for one UTF-16 unit, or -1 when the code page has none.
int ansiByteFor(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        return unit;
    }
    for (int i = 0; i < 32; ++i) {
        if (kHighTable[i] == unit) {
            return 0x80 + i;
        }
    }
    return -1;
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void appendUtf8(std::string& out, char32_t cp) {
    auto put = [&out](char32_t b) { out.push_back(static_cast<char>(b)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

// Sequence length the switches' decoder gives a lead byte.
size_t switchSequenceLength(uint8_t lead) {
    if (lead < 0xC0) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    if (lead < 0xF0) {
        return 3;
    }
    if (lead < 0xF8) {
        return 4;
    }
    if (lead < 0xFC) {
        return 5;
    }
    return 6;
}

// Decodes one strict UTF-8 sequence at text[i]; returns its length, or 0 when
// the bytes there are no valid sequence (overlong, surrogate, above U+10FFFF,
// stray continuation, cut short).
size_t decodeStrictUtf8(std::string_view text, size_t i, char32_t& cp) {
    const auto byte = [&text](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i);
    size_t len = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < len) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || isHighSurrogate(cp) || isLowSurrogate(cp)) {
        return 0;
    }
    return len;
}

} // namespace

std::u16string ansiToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<uint8_t>(c);
        out.push_back(b >= 0x80 && b <= 0x9F ? kHighTable[b - 0x80] : char16_t{b});
    }
    return out;
}

std::string utf16ToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        // A surrogate pair is one character the code page cannot hold: one '?'.
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            ++i;
        }
        int b = ansiByteFor(unit);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::u16string switchUtf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    size_t i = 0;
    while (i < bytes.size() && bytes[i] != '\0') {
        auto lead = static_cast<uint8_t>(bytes[i]);
        size_t len = switchSequenceLength(lead);
        if (bytes.size() - i < len) {
            break;
        }
        // The lead keeps the bits below its length marker; a single byte is its own code.
        char32_t cp = len == 1 ? lead : lead & (0x7Fu >> len);
        for (size_t k = 1; k < len; ++k) {
            auto b = static_cast<uint8_t>(bytes[i + k]);
            if (b == 0) {
                return out;
            }
            cp = (cp << 6) | (b & 0x3Fu);
        }
        out.push_back(static_cast<char16_t>(cp & 0xFFFF));
        i += len;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            u = kReplacement;
        }
        appendUtf8(out, u);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        size_t len = decodeStrictUtf8(text, i, cp);
        if (len == 0) {
            out.push_back(kReplacement);
            ++i;
            // Skip the continuation bytes of the broken sequence so that it
            // yields one replacement, not one per byte.
            while (i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) {
                ++i;
            }
            continue;
        }
        appendUtf16(out, cp);
        i += len;
    }
    return out;
}

} // namespace corvane
